#pragma once

#include <QString>

// The arithmetic of the update window's save loop, chunk by chunk.
namespace update {

constexpr int kChunkSize = 512;

struct ChunkProgress {
    // Bytes counted as received, never more than the archive's length.
    qint64 received;
    int percent;
    // "已下载 1024 字节 (66%)"
    QString text;
};

// What the window shows after the chunk with that number (counted from 1) of an archive of
// that length in bytes.
ChunkProgress afterChunk(qint32 chunks, qint32 length);

// Whether the loop reads another chunk after that many.
inline bool moreChunks(qint32 chunks, qint32 length)
{
    return qint64(chunks) * kChunkSize < length;
}

} // namespace update
