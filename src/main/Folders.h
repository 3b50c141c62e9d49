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

// What the tree shows of a folder and what names it in file rows: the first four characters of
// its name. A click on the folder lists the user's files whose lx contains it.
QString nodeText(const QString& folderName);
// What a file stored into a folder carries in lx: its node text, then the account and the node
// texts from the top level down to it, joined by "\".
QString filedUnder(const QString& user, const QStringList& nodeTexts);

Outcome createTopLevel(qjhs::Session& session, const QString& name);

enum class SubFolder { Created, NoParentRow };
// Adds a folder under the folder with that number; nothing when that folder has no row.
Result<SubFolder> createSub(qjhs::Session& session, const QString& parentNumber, const QString& name);

enum class Removal { Removed, NotEmpty };
// Deletes the folder with that number, unless sub-folders or files (rows whose lx is filedUnder)
// would be stranded without it. A row already gone counts as removed.
Result<Removal> remove(qjhs::Session& session, const QString& number, const QString& filedUnder);

} // namespace folders
