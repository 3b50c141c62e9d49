/*
 * Builds the command line's view of the folder catalogue. folderPaths indexes the rows by number
 * and walks each row's parent chain to that index's top level, which gives its slash-joined path
 * of names and the same path in node texts. findFolder normalises a typed path and looks it up in
 * that list, first by names and then by node texts.
 */
#include "FolderPaths.h"

#include <QHash>

namespace cli {

using namespace Qt::StringLiterals;

QString normalisedPath(const QString& path)
{
    // Empty pieces are dropped, so "/a//b/" splits into "a" and "b" and joins back as "a/b".
    return path.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

QList<FolderPath> folderPaths(const QList<folders::FolderRow>& rows, const QString& user)
{
    // Holds pointers into rows, which outlive this function's use of them; with duplicate numbers
    // the later row replaces the earlier one.
    QHash<QString, const folders::FolderRow*> byNumber;
    for (const folders::FolderRow& row : rows)
        byNumber.insert(row.number, &row);
    QList<FolderPath> paths;
    for (const folders::FolderRow& row : rows) {
        QStringList names{row.name};
        const folders::FolderRow* at = &row;
        bool reachesTheTop = true;
        // A chain longer than the rows has a loop: no tree shows it.
        for (qsizetype depth = 0; reachesTheTop; ++depth) {
            const QString parent = at->parent.toString();
            // A null parent or "0" marks a top-level folder and ends the walk.
            if (at->parent.isNull() || parent == u"0"_s)
                break;
            at = byNumber.value(parent);
            // A parent number with no row makes at null, which drops this folder.
            reachesTheTop = at && depth < rows.size();
            if (reachesTheTop)
                names.prepend(at->name);
        }
        if (!reachesTheTop)
            continue;
        QStringList shown;
        for (const QString& name : std::as_const(names))
            shown.append(folders::nodeText(name));
        paths.append({names.join(u'/'), shown.join(u'/'), row.number, folders::nodeText(row.name),
            folders::filedUnder(user, shown)});
    }
    return paths;
}

std::optional<FolderPath> findFolder(const QList<FolderPath>& folders, const QString& path)
{
    const QString wanted = normalisedPath(path);
    for (const FolderPath& folder : folders) {
        // Every exact name match is tried before any node-text match, so a folder whose names
        // match wins over an earlier one that only shows alike.
        if (folder.path == wanted)
            return folder;
    }
    // Folders of one node text are alike: they list and file alike.
    for (const FolderPath& folder : folders) {
        if (folder.shown == wanted)
            return folder;
    }
    return std::nullopt;
}

} // namespace cli
