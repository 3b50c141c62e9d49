#include "TransferProgress.h"

namespace transfer {

namespace {
// A window shows no more than this many reports a second of any transfer.
constexpr qint64 kReportInterval = 50;
} // namespace

TransferProgress::TransferProgress(QObject* parent)
    : QObject(parent)
{
}

void TransferProgress::restart()
{
    m_sinceReport.invalidate();
    m_lastDone = -1;
}

bool TransferProgress::report(qint64 done, qint64 total)
{
    if (m_cancelled)
        return false;
    const bool finished = total > 0 && done >= total;
    if (done != m_lastDone && (!m_sinceReport.isValid() || m_sinceReport.elapsed() >= kReportInterval || finished)) {
        m_lastDone = done;
        m_sinceReport.start();
        Q_EMIT progressed(done, total);
    }
    return true;
}

} // namespace transfer
