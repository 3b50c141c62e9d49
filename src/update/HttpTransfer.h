#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QTemporaryFile>

#include <atomic>
#include <memory>

// An HTTP request that runs on the transfer engine's worker (libcurl) and reports its progress
// as numbered states, delivered in order as events on the thread that owns the object:
//   1 resolving, 2 resolved, 3 connecting, 4 connected, 5 sending the request, 6 request sent,
//   7 receiving the response, 8 response received, 9 disconnecting, 10 disconnected, 11 error,
//   12 response complete.
// The body is kept in a temporary file and read afterwards in chunks.
class HttpTransfer : public QObject {
    Q_OBJECT
public:
    explicit HttpTransfer(QObject* parent = nullptr);
    ~HttpTransfer() override;

    void execute(const QString& url);
    // A response header by name, or an empty text.
    QString header(const QString& name) const;
    // The next part of the body, at most maxBytes; empty when the body is exhausted.
    QByteArray chunk(int maxBytes);
    // Ends the transfer at once; no further state is reported.
    void cancel();

    QString errorText() const;

Q_SIGNALS:
    void stateChanged(int state);

private:
    void finish(int code);
    void report(int state);
    void reach(int state);

    friend struct HttpTransferCallbacks;
    void* m_curl = nullptr;
    struct curl_slist* m_requestHeaders = nullptr;
    QByteArray m_url;
    std::atomic<bool> m_running{false};
    QSemaphore m_finished;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_complete{false};
    int m_lastPhase = 0;
    mutable QMutex m_mutex;
    QHash<QString, QString> m_headers;
    QString m_error;
    std::unique_ptr<QTemporaryFile> m_body;
    int m_status = 0;
};
