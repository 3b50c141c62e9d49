#pragma once

#include <QList>
#include <QString>

// The file functions the folder lock relies on, with the Windows name rules it depends on:
// in a path component followed by a separator one trailing dot is dropped, and the last
// component loses all its trailing dots. The separator is "/". Linux keeps no 8.3 names, so
// every short name is empty.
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
