#pragma once

#include <QList>
#include <QString>

// The file functions the folder lock relies on, with the Windows name rules it depends on, applied
// only to the names the lock scheme forms: a component in its locked form "N.." followed by a
// separator stands for the folder "N.", and the last component (the chosen folder's own name)
// loses all its trailing dots. Every other component is an ordinary Linux name and is used as
// written, dots and all. The separator is "/". Linux keeps no 8.3 names, so every short name is
// empty.
namespace winfs {

struct FoundEntry {
    QString longName;
    QString shortName;
};

// The path the rules make of a path as written.
QString resolve(const QString& path);

// The entries of a folder that match "folder/*." (no extension; a trailing dot counts as none;
// "." and ".." included), in the order the file system lists them. Empty when the folder
// cannot be read.
QList<FoundEntry> findEntriesWithoutExtension(const QString& folder);

// Whether the path names something that exists (the short-path test).
bool pathExists(const QString& path);

// Renames without replacing an existing target and without copying; false when refused.
bool moveFile(const QString& existing, const QString& target);

} // namespace winfs
