/*
 * Turns a stored file's catalogue rows into who may read it, and writes that as the file's POSIX
 * access ACL. accessFor decides from the rows alone. apply reads the file's mode only to keep the
 * owner's own bits; the group, other, named-user and mask entries come entirely from the Access
 * given.
 */
#include "StoreAccess.h"

#include <QFile>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace storesync {

namespace {

// The two filing values a row's lx is compared with, after surrounding spaces are trimmed.
const QString kPublic = u"共享"_s;
const QString kGiven = u"分享"_s;

QString bits(mode_t mode)
{
    // The owner's read, write and execute bits as ACL text; for example, mode 0640 gives "rw-".
    return QString(mode & S_IRUSR ? u'r' : u'-') + (mode & S_IWUSR ? u'w' : u'-') + (mode & S_IXUSR ? u'x' : u'-');
}

} // namespace

Access accessFor(uid_t owner, const std::vector<Row>& rows)
{
    Access access;
    // An owner row has the file owner's uid and a filing other than kGiven. A row with no uid is
    // never an owner row.
    const auto owners = [owner](const Row& row) { return row.uid == owner && row.lx.trimmed() != kGiven; };
    // Without an owner row nobody else gets access, even through kGiven rows of other accounts.
    if (!std::any_of(rows.begin(), rows.end(), owners))
        return access;
    for (const Row& row : rows) {
        if (owners(row) && row.lx.trimmed() == kPublic)
            access.everyone = true;
        // A kGiven row of another account that has a Unix user makes that user a reader. Rows
        // without a uid are skipped, and a user named twice is kept once by the set.
        if (row.uid && *row.uid != owner && row.lx.trimmed() == kGiven)
            access.readers.insert(*row.uid);
    }
    return access;
}

bool apply(const QString& path, const Access& access, QString& why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status { };
    // lstat, so a symbolic link is refused rather than followed, as is a folder or a special file.
    if (lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        why = u"not a plain file"_s;
        return false;
    }
    // Every account's files share one group on the store: a public file is the group's to read as
    // well as everyone else's.
    const QString everyone = access.everyone ? u"r--"_s : u"---"_s;
    // Example: owner bits rw-, public, readers 1001 and 1002 give
    // "u::rw-,g::r--,o::r--,u:1001:r--,u:1002:r--,m::r--".
    QString text = u"u::"_s + bits(status.st_mode) + u",g::"_s + everyone + u",o::"_s + everyone;
    for (uid_t reader : access.readers)
        text += u",u:"_s + QString::number(reader) + u":r--"_s;
    // Named-user entries need a mask; r-- caps the named users and the group at reading.
    if (!access.readers.empty())
        text += u",m::r--"_s;
    // The text holds only ASCII letters, digits and punctuation, so Latin-1 keeps it whole.
    acl_t acl = acl_from_text(text.toLatin1().constData());
    if (!acl) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool set = acl_set_file(name.constData(), ACL_TYPE_ACCESS, acl) == 0;
    if (!set)
        why = QString::fromLocal8Bit(std::strerror(errno));
    // The ACL is freed whether or not it was set.
    acl_free(acl);
    return set;
}

} // namespace storesync
