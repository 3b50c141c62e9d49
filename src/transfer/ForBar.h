#pragma once

#include "TransferRate.h"
#include "toolkit/Windows.h"

#include <QElapsedTimer>

#include <functional>
#include <vector>

class QLabel;

namespace transfer {
class TransferProgress;
}
class QProgressBar;

// The progress window of the store and download commands. During a transfer its bar runs from 0
// to the file's size as the bytes move, and the line under it tells bytes, speed and time left.
class ForBar : public toolkit::Form {
    Q_OBJECT
public:
    ForBar();

    // A transfer of that many bytes begins. While it runs, closing the window asks whether to
    // cancel it, and a Yes calls cancel.
    void beginTransfer(qint64 total, std::function<void()> cancel);
    void showProgress(qint64 done, qint64 total);
    // The connection was cut: the line says which attempt comes, until bytes move again.
    void showRetry(int attempt, int of);
    // The transfer has ended: closing the window no longer asks.
    void endTransfer();
    // Put before the line, for a transfer among several ("第 2/5 个  ").
    void setLinePrefix(const QString& prefix) { m_prefix = prefix; }
    // The transfer moves on several sessions at once, each reporting the file it moves from 0:
    // the bar counts the bytes of all.
    void followSessions(const std::vector<const transfer::TransferProgress*>& sessions);

    QProgressBar* ProgressBar1;
    QLabel* Label1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setTotal(qint64 total);

    std::function<void()> m_cancel;
    QString m_prefix;
    transfer::TransferRate m_rate;
    QElapsedTimer m_clock;
    qint64 m_total = 0;
    // Bytes a step of the bar stands for: the bar counts in int.
    qint64 m_unit = 1;
    // Where the bytes stood when the connection was cut, while a retry is shown; -1 otherwise.
    qint64 m_retryingFrom = -1;
};
