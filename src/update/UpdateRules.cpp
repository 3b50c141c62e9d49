/*
 * Turns a chunk count into bytes received (capped at the length), a percentage and text. For
 * example, 2 chunks of a 1536-byte archive give 1024 bytes and 66%.
 */
#include "UpdateRules.h"

namespace update {

using namespace Qt::StringLiterals;

ChunkProgress afterChunk(qint32 chunks, qint32 length)
{
    const qint64 received = qMin<qint64>(qint64(chunks) * kChunkSize, length);
    const int percent = length > 0 ? int(received * 100 / length) : 0;
    return {received, percent, u"已下载 %1 字节 (%2%)"_s.arg(received).arg(percent)};
}

} // namespace update
