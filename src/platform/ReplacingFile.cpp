#include "ReplacingFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using namespace Qt::StringLiterals;

namespace {

// Bytes reach the file in blocks of this size.
constexpr qsizetype kBlock = 256 * 1024;

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

Outcome writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Failure{lastError()};
        }
        data += written;
        size -= written;
    }
    return {};
}

} // namespace

ReplacingFile::ReplacingFile(QString target)
    : m_target(std::move(target))
{
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

Outcome ReplacingFile::open()
{
    discard();
    const QFileInfo target(m_target);
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_temporary = target.absolutePath() + u"/."_s + target.fileName() + u'.'
            + QString::number(QRandomGenerator::global()->generate64(), 36) + u".part"_s;
        m_fd = ::open(QFile::encodeName(m_temporary).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0 || errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        const QString why = lastError();
        m_temporary.clear();
        return Failure{why};
    }
    m_writtenBack = 0;
    m_buffer.reserve(kBlock);
    return {};
}

Outcome ReplacingFile::write(const char* data, qint64 size)
{
    if (m_buffer.size() + size > kBlock) {
        if (Outcome flushed = flush(); !flushed)
            return flushed;
    }
    if (size >= kBlock)
        return writeAll(m_fd, data, size);
    m_buffer.append(data, size);
    return {};
}

Outcome ReplacingFile::flush()
{
    const Outcome written = writeAll(m_fd, m_buffer.constData(), m_buffer.size());
    m_buffer.clear();
    return written;
}

void ReplacingFile::startWriteback()
{
    if (!flush())
        return;
    const qint64 end = size();
    if (end > m_writtenBack) {
        ::sync_file_range(m_fd, m_writtenBack, end - m_writtenBack, SYNC_FILE_RANGE_WRITE);
        m_writtenBack = end;
    }
}

Outcome ReplacingFile::truncate(qint64 length)
{
    if (Outcome flushed = flush(); !flushed)
        return flushed;
    if (::ftruncate(m_fd, length) != 0)
        return Failure{lastError()};
    return {};
}

qint64 ReplacingFile::size() const
{
    struct stat info { };
    return (m_fd >= 0 && ::fstat(m_fd, &info) == 0 ? qint64(info.st_size) : 0) + m_buffer.size();
}

Outcome ReplacingFile::commit(Sync sync)
{
    if (m_fd < 0)
        return Failure{u"the file is not open"_s};
    if (Outcome flushed = flush(); !flushed) {
        discard();
        return flushed;
    }
    if (sync == Sync::Data && ::fdatasync(m_fd) != 0) {
        const Failure failure{lastError()};
        discard();
        return failure;
    }
    ::close(m_fd);
    m_fd = -1;
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0) {
        const Failure failure{lastError()};
        discard();
        return failure;
    }
    m_temporary.clear();
    return {};
}

void ReplacingFile::discard()
{
    m_buffer.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
}

} // namespace platform
