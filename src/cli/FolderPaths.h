#pragma once

#include "main/Folders.h"

#include <QList>
#include <QString>

#include <optional>

namespace cli {

// A folder as the command line names it: its names from the top level down joined by "/". It is
// the window's folder in every other way: listed by its node text, and its files filed under the
// node texts, as the tree shows them below the account's node.
struct FolderPath {
    QString path;
    // The same path as the tree shows it: each name's node text.
    QString shown;
    QString number;
    // What a click on the folder lists by (its node text).
    QString name;
    QString filedUnder;
};

// Every folder of the user with its path, in the catalogue's order. A folder whose parent has no
// row is left out, as the tree leaves it out.
QList<FolderPath> folderPaths(const QList<folders::FolderRow>& rows, const QString& user);
// The folder of that path, by its names or as the tree shows them.
std::optional<FolderPath> findFolder(const QList<FolderPath>& folders, const QString& path);
// "a/b/" and "/a//b" both mean "a/b".
QString normalisedPath(const QString& path);

} // namespace cli
