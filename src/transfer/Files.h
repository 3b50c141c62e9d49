#pragma once

#include "account/qjhs.h"
#include "catalogue/Recordset.h"
#include "platform/Result.h"

#include <QList>
#include <QString>

class QFileInfo;

#include <optional>

namespace wl {
class FtpChannel;
}

// The file entries of the catalogue (table lbname) and the files they name on the FTP store:
// listing, search, store, download, delete and sharing. The catalogue must be open.
namespace files {

// One row as the file list shows it.
struct Entry {
    QString name;
    QString size;
    QString date;
    QString remark;
};

// The user's rows whose lx contains the node text, as a folder click lists them.
Result<QList<Entry>> inFolder(qjhs::Session& session, const QString& nodeText);
// Public files of every user whose stored name contains the keyword.
Result<QList<Entry>> search(qjhs::Session& session, const QString& keyword);
// Whether the user may download that stored name: a row of the user's own (stored or received)
// or a public file names it.
Result<bool> mayDownload(qjhs::Session& session, const QString& storedName);
// The signed-in user's own row of that stored name, if there is one.
Result<std::optional<Entry>> ownEntry(qjhs::Session& session, const QString& storedName);

struct StoreRequest {
    QString localPath;
    // The last component of the local path.
    QString fileName;
    qint64 size = 0;
    // Seconds since the command started: the stored name's prefix, counted on while in use.
    int seconds = 0;
    // The folder the row is filed under (node text followed by its path).
    QString lx;
    QString remark;
};
// Why a local file cannot be stored, before anything is sent: not a plain visible file, too
// large, or a name the server's encoding cannot carry. Nothing when it can.
std::optional<QString> refusedForStore(const QFileInfo& file, const wl::FtpChannel& channel);

struct Stored {
    int seconds = 0;
    QString name;
};
struct StoreFailure {
    enum class Step { Upload, Row } step;
    QString reason;
};
// Uploads the file, gives it a stored name that no catalogue row and no server file carries and
// adds the user's row (a batch of one, see StoreBatch). Nothing is left behind when a step fails.
// On a fresh connection of the channel, released afterwards.
Result<Stored, StoreFailure> store(qjhs::Session& session, wl::FtpChannel& channel, const StoreRequest& request);
// The same on the channel's open connection, which stays open for the next file.
Result<Stored, StoreFailure> storeOn(qjhs::Session& session, wl::FtpChannel& channel, const StoreRequest& request);

// Fetches a stored file to a local path, on a fresh connection of the channel.
Outcome fetch(wl::FtpChannel& channel, const QString& storedName, const QString& localPath);
// The same on the channel's open connection, which stays open for the next file.
Outcome fetchOn(wl::FtpChannel& channel, const QString& storedName, const QString& localPath);

// A delete the user may make: the user's own row, found and kept for the delete.
struct PendingDelete {
    QString name;
    catalogue::Recordset ownRow;
    // Rows of any user that name the same server file (shared copies among them).
    int rowsNamingTheFile = 0;
};
// Nothing when the user may not delete it: no row of the user, a received copy, or (when asked)
// a file that is public. The toolbar asks about public files first, the menu does not.
Result<std::optional<PendingDelete>> mayDelete(
    qjhs::Session& session, const QString& storedName, bool refusePublicFiles);
struct DeleteFailure {
    enum class Step { Server, Row } step;
    QString reason;
};
// Removes the server file (unless a shared copy still names it), then the user's row.
Result<void, DeleteFailure> remove(PendingDelete& pending, wl::FtpChannel& channel);

struct ShareFailure {
    enum class Step { Row, Level } step;
    QString reason;
};
enum class PublicShare { Shared, AlreadyPublic, NotTheUsersFile };
// Makes the user's row public (lx "共享", today's date) and raises the level by 3. A name the
// user holds no row of is not the user's to share.
Result<PublicShare, ShareFailure> sharePublicly(qjhs::Session& session, const QString& storedName);
enum class UserShare { Shared, NotTheUsersFile, NoSuchUser, ToOneself };
// Hands the recipient a copy of the user's row (lx "分享") and raises the level by 1. A copy for
// a name that no account has would reach nobody, and one for the user would earn levels for
// nothing: nothing is written then.
Result<UserShare, ShareFailure> shareWith(qjhs::Session& session, const QString& storedName, const QString& recipient);

} // namespace files
