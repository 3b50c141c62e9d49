#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

namespace platform {

// A file written beside its target under a temporary name, which replaces the target only when
// committed: a failure, a cancel or a crash never touches an earlier file of that name. The
// temporary file is created as a plain file would be, so it gets the mode the umask gives.
class ReplacingFile {
public:
    explicit ReplacingFile(QString target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    Outcome open();
    bool isOpen() const { return m_fd >= 0; }
    // Written bytes collect in a buffer and reach the file in large blocks (a TLS download hands
    // them over in pieces of 16 KiB). From any one thread at a time.
    Outcome write(const char* data, qint64 size);
    Outcome flush();
    // Starts writing back what has been written so far, so that a sync at the end is short.
    void startWriteback();
    // Cuts the file to its first bytes; what is written next follows them.
    Outcome truncate(qint64 size);
    // errno of the last write that failed, 0 when none did.
    int writeError() const { return m_lastError; }
    // Bytes written so far, buffered ones included.
    qint64 size() const;

    enum class Sync { None, Data };
    // Puts the file in place of the target; with Sync::Data its bytes reach the disk first, so a
    // power cut never leaves a torn file under the target's name.
    Outcome commit(Sync sync);
    // Removes the temporary file; the target stays as it was.
    void discard();

    QString target() const { return m_target; }
    QString temporaryPath() const { return m_temporary; }

private:
    QString m_target;
    QString m_temporary;
    int m_fd = -1;
    QByteArray m_buffer;
    qint64 m_writtenBack = 0;
    int m_lastError = 0;
};

} // namespace platform
