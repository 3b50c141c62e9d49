/*
 * Writes a file under a random temporary name in the target's folder, and on commit renames it
 * over the target in one step. open creates the temporary file exclusively. write gathers small
 * pieces in a buffer of kBlock bytes and hands large ones straight to the descriptor. flush,
 * truncate, startWriteback and commit each empty the buffer first, so bytes reach the file in the
 * order given. commit can sync the data, then closes, renames and syncs the folder, and discards
 * the temporary file on any failure. discard also runs from open and from the destructor.
 */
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

// Call right after the failing call, before anything else can change errno.
QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Loops because write may take fewer bytes than asked. A call interrupted by a signal is retried;
// any other failure stores errno in error, for writeError(), and returns its text.
Outcome writeAll(int fd, const char* data, qint64 size, int& error)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return Failure{lastError()};
        }
        data += written;
        size -= written;
    }
    return {};
}

// A temporary name beside the target: a dot, the target's name, a random part and ".part", the
// target's name shortened where the whole would pass the folder's longest name.
QString temporaryName(const QFileInfo& target)
{
    // The random part is a 64-bit number in base 36, at most 13 characters, so two writers of one
    // target rarely pick the same name.
    const QString random = u'.' + QString::number(QRandomGenerator::global()->generate64(), 36) + u".part"_s;
    // pathconf gives the folder's longest name in bytes. When it fails or reports no limit, 255 is
    // assumed.
    long longest = ::pathconf(QFile::encodeName(target.absolutePath()).constData(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = 255;
    QString name = target.fileName();
    // Chops the target's name from its end until the encoded whole fits. A low surrogate takes its
    // high surrogate with it, so no character is cut in half. Example: with a 255-byte limit and a
    // 19-character random part, the name keeps at most 235 bytes.
    while (!name.isEmpty() && QFile::encodeName(u'.' + name + random).size() > longest)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return u'.' + name + random;
}

// EINTR counts as closed, because Linux releases the descriptor even then.
Outcome closeChecked(int fd)
{
    // A file system that writes late (NFS) reports a failed write here.
    if (::close(fd) != 0 && errno != EINTR)
        return Failure{lastError()};
    return {};
}

// The folder's own entry of the rename reaches the disk too, or a power cut can undo it.
Outcome syncFolder(const QString& folder)
{
    // O_DIRECTORY fails unless the path is a folder; the descriptor is opened only to fsync it.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Failure{lastError()};
    const bool synced = ::fsync(fd) == 0;
    // The error text is taken before close, so close cannot change errno first.
    const Failure failure{synced ? QString() : lastError()};
    ::close(fd);
    if (!synced)
        return failure;
    return {};
}

} // namespace

ReplacingFile::ReplacingFile(QString target)
    : m_target(std::move(target))
{
}

ReplacingFile::~ReplacingFile()
{
    // An object dropped before commit removes its temporary file and leaves the target as it was.
    discard();
}

Outcome ReplacingFile::open()
{
    // Any earlier temporary file is dropped first, so only one is held at a time.
    discard();
    const QFileInfo target(m_target);
    // O_EXCL refuses a name that already exists. On such a clash a new random name is tried, three
    // times in all; any other error ends the loop at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_temporary = target.absolutePath() + u'/' + temporaryName(target);
        m_fd = ::open(QFile::encodeName(m_temporary).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0 || errno != EEXIST)
            break;
    }
    // Clearing the path keeps discard from unlinking a file this object did not create, such as
    // the clashing name of the last attempt.
    if (m_fd < 0) {
        const QString why = lastError();
        m_temporary.clear();
        return Failure{why};
    }
    m_writtenBack = 0;
    m_lastError = 0;
    m_buffer.reserve(kBlock);
    return {};
}

Outcome ReplacingFile::write(const char* data, qint64 size)
{
    // A piece that would overfill the buffer empties it first. Example: 200 KiB buffered plus 100
    // KiB more passes 256 KiB, so the 200 KiB are written and then the 100 KiB are buffered.
    if (m_buffer.size() + size > kBlock) {
        if (Outcome flushed = flush(); !flushed)
            return flushed;
    }
    // A whole block or more bypasses the buffer, which is always empty by this point.
    if (size >= kBlock)
        return writeAll(m_fd, data, size, m_lastError);
    m_buffer.append(data, size);
    return {};
}

Outcome ReplacingFile::flush()
{
    const Outcome written = writeAll(m_fd, m_buffer.constData(), m_buffer.size(), m_lastError);
    // The buffer is emptied whether or not the write succeeded.
    m_buffer.clear();
    return written;
}

void ReplacingFile::startWriteback()
{
    if (!flush())
        return;
    // The buffer was just flushed, so size() is the file's own length. m_writtenBack marks where
    // the next call starts: calls at 8 MiB and then 12 MiB cover bytes 0–8 MiB and then 8–12 MiB,
    // without waiting for either.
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
    // ftruncate leaves the offset where it was. The lseek moves it to the new end; without it the
    // next write would land past the cut and leave a hole.
    if (::ftruncate(m_fd, length) != 0 || ::lseek(m_fd, length, SEEK_SET) < 0)
        return Failure{lastError()};
    return {};
}

qint64 ReplacingFile::size() const
{
    struct stat info { };
    // fstat counts only bytes handed to the file, so the buffered ones are added. A closed file
    // counts only its buffer.
    return (m_fd >= 0 && ::fstat(m_fd, &info) == 0 ? qint64(info.st_size) : 0) + m_buffer.size();
}

Outcome ReplacingFile::commit(Sync sync)
{
    // After a commit or discard m_fd is -1, so a second commit fails here.
    if (m_fd < 0)
        return Failure{u"the file is not open"_s};
    if (Outcome flushed = flush(); !flushed) {
        discard();
        return flushed;
    }
    // The data is synced before the rename, so the new name never points at bytes that are only in
    // memory.
    if (sync == Sync::Data && ::fdatasync(m_fd) != 0) {
        const Failure failure{lastError()};
        discard();
        return failure;
    }
    // m_fd becomes -1 before the close result is checked, so discard never closes the descriptor
    // twice.
    const Outcome closed = closeChecked(std::exchange(m_fd, -1));
    if (!closed) {
        discard();
        return closed;
    }
    // rename replaces an existing target in one step: a reader sees the old file or the new one.
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0) {
        const Failure failure{lastError()};
        discard();
        return failure;
    }
    // Cleared once renamed, so a later discard does not unlink the file now under the target's
    // name.
    m_temporary.clear();
    // A failed folder sync is reported even though the target has already been replaced.
    if (sync == Sync::Data)
        return syncFolder(QFileInfo(m_target).absolutePath());
    return {};
}

void ReplacingFile::discard()
{
    m_buffer.clear();
    // Each step checks what is left, so repeated calls do nothing more.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
}

} // namespace platform
