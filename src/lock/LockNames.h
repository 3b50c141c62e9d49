#pragma once

#include <QString>

// The naming scheme of locked folders. A folder is locked by renaming P to P + "../", which the
// name rules store as N + "."; it is addressed again as P + "../" once locked.
namespace locknames {

// Splits a path at its last separator (never a trailing one, never the first character).
void CutPathName(const QString& fullPath, QString& dirPart, QString& namePart);

// The path with every component written as "name../" resolved to the folder it names; empty
// when the resulting path does not exist. Without short names such a component stays in its
// "../" form, which addresses the locked folder itself, never its parent.
QString GetShortName(const QString& path);

// Leading and trailing blanks removed; blanks inside the path stay.
QString trimBlanks(const QString& text);

} // namespace locknames
