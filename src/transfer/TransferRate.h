#pragma once

#include <QList>
#include <QString>

namespace transfer {

// The line under a transfer's progress bar: "已传送 12.5M / 200.0M  3.2M/秒  剩余约 58 秒". Sizes are
// megabytes with one decimal; the speed is averaged over the last few seconds and the time left
// rounded to the second. Before the first second only the bytes are known.
class TransferRate {
public:
    // Bytes moved by then, at that many milliseconds after the transfer started.
    void add(qint64 elapsedMs, qint64 bytes);
    QString text(qint64 total) const;

    // Bytes per second over the last few seconds; 0 before the first second.
    double bytesPerSecond() const;

private:
    struct Sample {
        qint64 elapsedMs;
        qint64 bytes;
    };
    QList<Sample> m_samples;
};

// Megabytes with one decimal: "12.5M".
QString megabytes(qint64 bytes);

} // namespace transfer
