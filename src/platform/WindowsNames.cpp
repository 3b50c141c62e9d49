/*
 * Applies the lock scheme's name rules to Linux paths. resolve rewrites a path once, and each of
 * the other functions resolves its argument before it touches the file system. Listing, existence
 * tests and renames then use plain POSIX and Qt calls on the rewritten path.
 */
#include "WindowsNames.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace winfs {

using namespace Qt::StringLiterals;

namespace {

// Drops trailing dots but stops at "." or "..": "Reports.." becomes "Reports", and "..." becomes
// "..".
QString withoutTrailingDots(QString name)
{
    while (name.endsWith(u'.') && name != u"." && name != u"..")
        name.chop(1);
    return name;
}

} // namespace

QString resolve(const QString& path)
{
    // Example: "a/N../Reports." resolves to "a/N./Reports", and an inner "x..." loses one dot to
    // become "x..". Empty components from doubled or trailing slashes are kept, so the separators
    // stay where they were.
    QStringList components = path.split(u'/');
    for (int i = 0; i < components.size(); ++i) {
        QString& c = components[i];
        // "." and ".." are left for the file system to follow.
        if (c == u"." || c == u"..")
            continue;
        if (i == components.size() - 1)
            c = withoutTrailingDots(c);
        else if (c.endsWith(u".."_s))
            c.chop(1);
    }
    return components.join(u'/');
}

QList<FoundEntry> findEntriesWithoutExtension(const QString& folder)
{
    const QDir dir(resolve(folder));
    if (!dir.exists())
        return {};
    QList<FoundEntry> found;
    // Hidden and System add dot files and special files. "." and ".." come with AllEntries because
    // NoDotAndDotDot is not given.
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        // Trailing dots go before the test, so "notes." has no extension and "notes.txt." does.
        // "." and ".." strip to empty and match, while ".bashrc" does not.
        QString stem = name;
        while (stem.endsWith(u'.'))
            stem.chop(1);
        if (!stem.contains(u'.'))
            found.append({name, QString()});
    }
    return found;
}

bool pathExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat info { };
    // lstat does not follow a final symbolic link, so a link counts as existing even when its
    // target is gone.
    return ::lstat(QFile::encodeName(resolve(path)).constData(), &info) == 0;
}

bool moveFile(const QString& existing, const QString& target)
{
    const QByteArray from = QFile::encodeName(resolve(existing));
    const QByteArray to = QFile::encodeName(resolve(target));
    // RENAME_NOREPLACE makes the kernel refuse an existing target within the rename itself.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS means the flag or the call is unsupported. Any other error, EEXIST
    // included, is a refusal.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without no-replace renames: test, then rename.
    struct stat info { };
    // An existing target, even a dangling link, refuses the move.
    if (::lstat(to.constData(), &info) == 0)
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace winfs
