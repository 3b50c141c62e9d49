/*
 * Reads and changes the signed-in user's folder rows through Recordset cursors. Each function
 * opens its own recordsets on session.Conn(), so the catalogue must already be open. tree reads
 * every row by column position. createTopLevel and createSub both append through addRow and differ
 * only in the parent number stored in ind. remove looks for sub-folders and filed files before it
 * deletes the row by key. Failures come back as the Result's failure, taken from the recordset's
 * status or from the update's outcome.
 */
#include "Folders.h"

#include "catalogue/Recordset.h"
#include "catalogue/Statements.h"

namespace folders {

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using catalogue::Recordset;

namespace {

// Opens the full folder query with an optimistic lock so that a new row can be appended. ind gets
// 0 for a top-level folder, or the parent's iad as read from the parent's row.
Outcome addRow(qjhs::Session& session, const QString& name, const QVariant& parent)
{
    Recordset rs;
    rs.open(statements::allFolders(), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    rs.addNew();
    rs.setField(u"us"_s, session.UserName);
    rs.setField(u"wjj"_s, name);
    rs.setField(u"ind"_s, parent);
    return rs.update();
}

} // namespace

Result<QList<FolderRow>> tree(qjhs::Session& session)
{
    Recordset rs;
    rs.open(statements::folderTree(session.UserName), session.Conn(), CursorType::Dynamic, LockType::Pessimistic);
    QList<FolderRow> rows;
    // The tree reads the first three columns by position: iad, ind, wjj.
    for (; !rs.eof(); rs.moveNext())
        rows.append({rs.field(0).toString(), rs.field(1), rs.field(2).toString()});
    // Status is checked after the loop, so a failed open or read returns the failure rather than
    // the rows gathered so far.
    if (Outcome read = rs.status(); !read)
        return read.failure();
    return rows;
}

Outcome createTopLevel(qjhs::Session& session, const QString& name)
{
    return addRow(session, name, 0);
}

Result<SubFolder> createSub(qjhs::Session& session, const QString& parentNumber, const QString& name)
{
    Recordset parent;
    parent.open(statements::folderByKey(session.UserName, parentNumber), session.Conn(), CursorType::Keyset,
        LockType::ReadOnly);
    // A read-only lookup with no row means this user has no folder with that number. The caller
    // shows that as a request to choose a parent.
    if (parent.eof())
        return SubFolder::NoParentRow;
    // The child's ind is the parent row's own iad field, not the parentNumber text passed in.
    if (Outcome added = addRow(session, name, parent.field(u"iad"_s)); !added)
        return added.failure();
    return SubFolder::Created;
}

QString nodeText(const QString& folderName)
{
    // Names of four characters or fewer come back whole; "Photographs" becomes "Phot".
    return folderName.left(4);
}

QString filedUnder(const QString& user, const QStringList& nodeTexts)
{
    // With user "ann" and node texts {"Work", "Docs"}, this gives "Docsann\Work\Docs": the last
    // text, the account, then every text joined by backslashes.
    return nodeTexts.last() + user + u'\\' + nodeTexts.join(u'\\');
}

Result<Removal> remove(qjhs::Session& session, const QString& number, const QString& filedUnder)
{
    Recordset children;
    children.open(
        statements::subFolders(session.UserName, number), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    Recordset files;
    files.open(statements::filesFiledUnder(session.UserName, filedUnder), session.Conn(), CursorType::Keyset,
        LockType::ReadOnly);
    // Both lookups are opened before either status is read, and emptiness needs both to be at end.
    const bool empty = children.eof() && files.eof();
    for (Recordset* lookup : {&children, &files}) {
        if (Outcome read = lookup->status(); !read)
            return read.failure();
    }
    // A folder that still has sub-folders or filed files is left untouched.
    if (!empty)
        return Removal::NotEmpty;

    Recordset rs;
    rs.open(
        statements::folderByKey(session.UserName, number), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    // A row already gone (another client deleted it) leaves nothing to do.
    if (!rs.eof()) {
        if (Outcome deleted = rs.deleteCurrent(); !deleted)
            return deleted.failure();
    }
    // Checked after the delete attempt, so a failed open of the key lookup is still reported.
    if (Outcome read = rs.status(); !read)
        return read.failure();
    return Removal::Removed;
}

} // namespace folders
