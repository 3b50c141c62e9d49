#include "TransferRate.h"

#include <cmath>

namespace transfer {

using namespace Qt::StringLiterals;

namespace {
// The speed follows the last seconds, not the whole transfer, so that it answers a change of pace.
constexpr qint64 kWindowMs = 3000;
} // namespace

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + u'M';
}

void TransferRate::add(qint64 elapsedMs, qint64 bytes)
{
    m_samples.append({elapsedMs, bytes});
    // Keep one sample older than the window, as the start of the span the speed is taken over.
    while (m_samples.size() > 2 && m_samples.at(1).elapsedMs <= elapsedMs - kWindowMs)
        m_samples.removeFirst();
}

double TransferRate::bytesPerSecond() const
{
    if (m_samples.isEmpty() || m_samples.last().elapsedMs < 1000)
        return 0;
    const Sample& first = m_samples.first();
    const Sample& last = m_samples.last();
    const qint64 span = last.elapsedMs - first.elapsedMs;
    return span > 0 ? double(last.bytes - first.bytes) * 1000.0 / double(span) : 0;
}

QString TransferRate::text(qint64 total) const
{
    const qint64 done = m_samples.isEmpty() ? 0 : m_samples.last().bytes;
    QString line = u"已传送 %1 / %2"_s.arg(megabytes(done), megabytes(total));
    if (m_samples.isEmpty() || m_samples.last().elapsedMs < 1000)
        return line;
    const double speed = bytesPerSecond();
    line += u"  %1/秒"_s.arg(megabytes(qint64(speed)));
    if (speed > 0 && total >= done)
        line += u"  剩余约 %1 秒"_s.arg(std::llround(double(total - done) / speed));
    return line;
}

} // namespace transfer
