#pragma once

#include "main/Folders.h"

#include <QList>
#include <QString>

#include <optional>

namespace cli {

// A folder as the command line names it: its names from the top level down joined by "/", as the
// tree shows them below the account's node.
struct FolderPath {
    QString path;
    QString number;
    QString name;
    // What the files filed in it carry in lx: its name, then the account and the names down to it
    // joined by "\" (the tree's full path).
    QString filedUnder;
};

// Every folder of the user with its path, in the catalogue's order. A folder whose parent has no
// row is left out, as the tree leaves it out.
QList<FolderPath> folderPaths(const QList<folders::FolderRow>& rows, const QString& user);
std::optional<FolderPath> findFolder(const QList<FolderPath>& folders, const QString& path);
// "a/b/" and "/a//b" both mean "a/b".
QString normalisedPath(const QString& path);

} // namespace cli
