#pragma once

#include "account/qjhs.h"
#include "platform/Result.h"

#include <QList>
#include <QString>
#include <QVariant>

// The signed-in user's folders (table fwjj). The catalogue must be open.
namespace folders {

struct FolderRow {
    // The folder's own number (iad) as text.
    QString number;
    // The parent's number (ind): 0 for a top-level folder, NULL when the row names none.
    QVariant parent;
    QString name;
};

// Every folder of the user, in the order the catalogue returns them.
Result<QList<FolderRow>> tree(qjhs::Session& session);

Outcome createTopLevel(qjhs::Session& session, const QString& name);

enum class SubFolder { Created, NoParentRow };
// Adds a folder under the folder with that number; nothing when that folder has no row.
Result<SubFolder> createSub(qjhs::Session& session, const QString& parentNumber, const QString& name);

enum class Removal { Removed, NotEmpty };
// Deletes the folder with that number, unless sub-folders or files (rows whose lx is filedUnder)
// would be stranded without it. A row already gone counts as removed.
Result<Removal> remove(qjhs::Session& session, const QString& number, const QString& filedUnder);

} // namespace folders
