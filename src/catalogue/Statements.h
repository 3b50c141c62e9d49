#pragma once

#include "Connection.h"

#include <QString>
#include <QStringList>

// Every statement the client sends to the catalogue, each built here and nowhere else. Values
// pass through sqlLiteral(), which doubles single quotes: a value without quotes gives the
// statement's usual text, and no typed value can end its literal.
namespace statements {

QString sqlLiteral(const QString& value);
// The LIKE pattern '%value%' that matches the value itself anywhere in a text, on either engine:
// quotes doubled, and a typed %, _ or backslash escaped (with an ESCAPE clause on SQLite when
// there is a wildcard to escape). A value without them gives the usual '%value%'.
QString containsPattern(const QString& value, catalogue::Dialect dialect);
// The same for '%value': a text that ends with the value.
QString endsWithPattern(const QString& value, catalogue::Dialect dialect);
// A file's name as the catalogue keeps it: trailing blanks never count when names are compared,
// and a PostgreSQL catalogue stores names without them.
QString withoutTrailingBlanks(const QString& fileName);

// Accounts
QString signIn(const QString& account, const QString& password);
QString accountByName(const QString& account);
QString allAccounts();
// One account, if there is any.
QString anyAccount();
QString levelDisplay(const QString& user);
QString levelUpdate(const QString& user);

// Folders
QString folderTree(const QString& user);
QString allFolders();
QString folderByKey(const QString& user, const QString& folderNumber);
QString subFolders(const QString& user, const QString& folderNumber);

// Files
QString allFiles();
QString folderListing(const QString& user, const QString& nodeText, catalogue::Dialect dialect);
QString filesFiledUnder(const QString& user, const QString& lx);
QString downloadLookup(const QString& user, const QString& fileName);
QString ownFileRow(const QString& fileName, const QString& user);
QString anyFileRow(const QString& fileName);
// Which of these stored names rows of any user carry (at least one name).
QString namesInUse(const QStringList& fileNames);
// The stored names of any user that end with a file's name: those a store of it may have taken.
QString namesEndingWith(const QString& fileName, catalogue::Dialect dialect);
QString publicSearch(const QString& keyword, catalogue::Dialect dialect);
QString publicShareSource(const QString& user, const QString& fileName);
QString publicShareTarget(const QString& user, const QString& fileName);
QString shareSource(const QString& user, const QString& fileName);
QString shareTarget(const QString& recipient);

} // namespace statements
