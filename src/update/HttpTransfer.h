#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTemporaryFile>

#include <atomic>
#include <memory>

class QThread;

// An HTTP request that runs outside the user-interface thread (libcurl) and reports its progress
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
    void run(const QByteArray& url);
    void report(int state);
    void reach(int state);

    friend struct HttpTransferCallbacks;
    QThread* m_thread = nullptr;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_complete{false};
    int m_lastPhase = 0;
    mutable QMutex m_mutex;
    QHash<QString, QString> m_headers;
    QString m_error;
    std::unique_ptr<QTemporaryFile> m_body;
    int m_status = 0;
};
