#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <atomic>

namespace transfer {

// What a running transfer tells its window, and the one way to stop it. The transfer reports from
// the worker thread; the signals reach receivers in their own threads as queued events.
class TransferProgress : public QObject {
    Q_OBJECT
public:
    explicit TransferProgress(QObject* parent = nullptr);

    // Asks the transfer to stop; it stops at its next report (libcurl reports at least once a
    // second, also when nothing moves).
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

    // For the transfer, on the worker: bytes moved of the total (0 when unknown). Returns false
    // when the transfer must stop.
    bool report(qint64 done, qint64 total);
    // A new transfer starts: its first report goes out at once.
    void restart();
    // The connection was cut; the next attempt of that many begins after a pause.
    void reportRetry(int attempt, int of) { Q_EMIT retrying(attempt, of); }

Q_SIGNALS:
    void progressed(qint64 done, qint64 total);
    void retrying(int attempt, int of);

private:
    std::atomic<bool> m_cancelled{false};
    QElapsedTimer m_sinceReport;
    qint64 m_lastDone = -1;
};

} // namespace transfer
