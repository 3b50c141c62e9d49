#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QString>

#include <atomic>
#include <memory>

class QAbstractEventDispatcher;
namespace transfer {
class TransferEngine;
}
namespace platform {
class ReplacingFile;
}

// An HTTP request that runs on the transfer engine's worker (libcurl) and reports its progress
// as numbered states, delivered in order as events on the thread that started it:
//   1 resolving, 2 resolved, 3 connecting, 4 connected, 5 sending the request, 6 request sent,
//   7 receiving the response, 8 response received, 9 disconnecting, 10 disconnected, 11 error,
//   12 response complete.
// The body is written once, as it arrives, into the file given (or kept in memory when it is
// small and there is none); the caller follows it with received() and waitForBody().
class HttpTransfer : public QObject {
    Q_OBJECT
public:
    explicit HttpTransfer(QObject* parent = nullptr);
    ~HttpTransfer() override;

    // Bodies kept in memory stop the transfer when they grow beyond this.
    static constexpr qint64 kLargestKeptBody = 64 * 1024;

    void execute(const QString& url, platform::ReplacingFile* sink = nullptr);
    // A response header by name, or an empty text.
    QString header(const QString& name) const;
    // Body bytes received so far.
    qint64 received() const { return m_received; }
    // Whether the transfer has ended, and whether it ended with the whole response.
    bool ended() const { return m_ended; }
    bool succeeded() const { return m_ended && m_succeeded; }
    // Lets the caller's events run until at least that many body bytes are in, or the end.
    void waitForBody(qint64 bytes);
    // The body when it was kept in memory.
    QByteArray body() const;
    // Ends the transfer at once; no further state is reported.
    void cancel();

    QString errorText() const;
    // Why the body could not be written, empty when it could.
    QString sinkError() const;

Q_SIGNALS:
    void stateChanged(int state);

private:
    void finish(int code);
    void report(int state);
    void reach(int state);
    void wake();

    friend struct HttpTransferCallbacks;
    // The download's own: on the program's engine it would stand still while a store there reads
    // its last FTP replies.
    std::unique_ptr<transfer::TransferEngine> m_engine;
    void* m_curl = nullptr;
    // The transfer running on m_curl, 0 when none was started since the last cancel().
    quint64 m_transfer = 0;
    struct curl_slist* m_requestHeaders = nullptr;
    QByteArray m_url;
    platform::ReplacingFile* m_sink = nullptr;
    QAbstractEventDispatcher* m_caller = nullptr;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_succeeded{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<qint64> m_received{0};
    QSemaphore m_finished;
    int m_lastPhase = 0;
    int m_status = 0;
    mutable QMutex m_mutex;
    QHash<QString, QString> m_headers;
    QByteArray m_body;
    QString m_error;
    QString m_sinkError;
};
