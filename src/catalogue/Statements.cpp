/*
 * Builds the catalogue's SQL as plain text. Each value is spliced in as a quoted literal after
 * sqlLiteral doubles its single quotes, and folder numbers after a round trip through toLongLong.
 * File names go through withoutTrailingBlanks before they are compared. LIKE searches go through
 * likeLiteral, which escapes wildcards per engine, so that containsPattern and endsWithPattern
 * match a typed value literally. The functions share no state, and each returns one complete
 * statement.
 */
#include "Statements.h"

#include <utility>

namespace statements {

using namespace Qt::StringLiterals;

QString sqlLiteral(const QString& value)
{
    // Only the quote is doubled: O'Neil becomes O''Neil, which inside '…' reads back as the one
    // name.
    return QString(value).replace(u'\'', u"''"_s);
}

QString withoutTrailingBlanks(const QString& fileName)
{
    // Only spaces at the end are dropped, not tabs or leading blanks: "a.txt  " gives "a.txt", "
    // a.txt" stays as it is, and an all-blank name gives the empty string.
    qsizetype end = fileName.size();
    while (end > 0 && fileName.at(end - 1) == u' ')
        --end;
    return fileName.first(end);
}

namespace {

// A file's name as a value to compare the name column with.
QString nameLiteral(const QString& fileName)
{
    return sqlLiteral(withoutTrailingBlanks(fileName));
}

// value as the inside of a LIKE pattern that matches it literally, and the ESCAPE clause it needs:
// quotes doubled, and a typed %, _ or backslash escaped.
std::pair<QString, QString> likeLiteral(const QString& value, catalogue::Dialect dialect)
{
    // Checked on the raw value; doubling quotes never adds a % or _, so the answer is the same
    // afterwards.
    const bool wildcards = value.contains(u'%') || value.contains(u'_');
    QString escaped = sqlLiteral(value);
    // PostgreSQL's LIKE escapes with a backslash by default; SQLite's only with an ESCAPE clause,
    // which the pattern carries when it has a wildcard to escape.
    if (dialect == catalogue::Dialect::Postgres || wildcards)
        escaped.replace(u'\\', u"\\\\"_s);
    // On SQLite, 50%_off gives 50\%\_off with escape '\', while C:\dir without wildcards stays
    // C:\dir, because a backslash is an ordinary character there when no ESCAPE clause is given.
    if (wildcards)
        escaped.replace(u'%', u"\\%"_s).replace(u'_', u"\\_"_s);
    const bool escapeClause = wildcards && dialect == catalogue::Dialect::Sqlite;
    return {escaped, escapeClause ? u" escape '\\'"_s : QString()};
}

} // namespace

QString containsPattern(const QString& value, catalogue::Dialect dialect)
{
    const auto [inside, escapeClause] = likeLiteral(value, dialect);
    // The escapes stay inside the quotes and any ESCAPE clause follows the closing one: a_b on
    // SQLite gives '%a\_b%' escape '\'.
    return u"'%"_s + inside + u"%'"_s + escapeClause;
}

QString endsWithPattern(const QString& value, catalogue::Dialect dialect)
{
    const auto [inside, escapeClause] = likeLiteral(value, dialect);
    return u"'%"_s + inside + u"'"_s + escapeClause;
}

QString signIn(const QString& account, const QString& password)
{
    // The blank before the closing quote is ignored by the catalogue's trailing-blank equality.
    return u"select * from name where us='"_s + sqlLiteral(account) + u"' and password='"_s + sqlLiteral(password)
        + u" '"_s;
}

QString accountByName(const QString& account)
{
    return u"select * from name where us='"_s + sqlLiteral(account) + u"'"_s;
}

QString anyAccount()
{
    return u"select us from name limit 1"_s;
}

QString allAccounts()
{
    return u"select * from name"_s;
}

QString levelDisplay(const QString& user)
{
    // The same query as levelUpdate and accountByName apart from trailing spaces after the
    // literal, which the engine ignores.
    return u"select * from name where us='"_s + sqlLiteral(user) + u"'  "_s;
}

QString levelUpdate(const QString& user)
{
    return u"select * from name where us='"_s + sqlLiteral(user) + u"' "_s;
}

QString folderTree(const QString& user)
{
    return u"select * from fwjj where us='"_s + sqlLiteral(user) + u"'  "_s;
}

QString allFolders()
{
    return u"select * from fwjj  "_s;
}

QString folderByKey(const QString& user, const QString& folderNumber)
{
    // The folder number is parsed and printed again, so text that is not a whole number becomes 0
    // and nothing else of it reaches the statement.
    return u"select * from fwjj where us='"_s + sqlLiteral(user) + u"' and  iad="_s
        + QString::number(folderNumber.toLongLong()) + u" "_s;
}

QString subFolders(const QString& user, const QString& folderNumber)
{
    // Parsed like folderByKey, but compared with ind instead of iad.
    return u"select * from fwjj where us='"_s + sqlLiteral(user) + u"' and  ind="_s
        + QString::number(folderNumber.toLongLong()) + u" "_s;
}

QString allFiles()
{
    return u"select * from lbname  "_s;
}

QString folderListing(const QString& user, const QString& nodeText, catalogue::Dialect dialect)
{
    // lx is matched through containsPattern, so every row whose lx holds nodeText anywhere is
    // listed; filesFiledUnder compares lx exactly instead.
    return u"select * from lbname where us='"_s + sqlLiteral(user) + u"' and  lx   like "_s
        + containsPattern(nodeText, dialect);
}

QString filesFiledUnder(const QString& user, const QString& lx)
{
    return u"select * from lbname where us='"_s + sqlLiteral(user) + u"' and  lx='"_s + sqlLiteral(lx) + u"'"_s;
}

QString downloadLookup(const QString& user, const QString& fileName)
{
    // The name goes through nameLiteral, so trailing blanks in the typed name never decide the
    // match.
    return u"select * from lbname where us='"_s + sqlLiteral(user) + u"' and  name= '"_s + nameLiteral(fileName)
        + u"'"_s;
}

QString ownFileRow(const QString& fileName, const QString& user)
{
    return u"select * from lbname where  name='"_s + nameLiteral(fileName) + u"' and us='"_s + sqlLiteral(user)
        + u"' "_s;
}

QString anyFileRow(const QString& fileName)
{
    return u"select * from lbname where  name='"_s + nameLiteral(fileName) + u"'  "_s;
}

QString namesInUse(const QStringList& fileNames)
{
    QStringList literals;
    // Each name becomes its own quoted literal without trailing blanks, joined by commas: a and b'
    // give 'a', 'b'''.
    for (const QString& fileName : fileNames)
        literals.append(u"'"_s + nameLiteral(fileName) + u"'"_s);
    return u"select name from lbname where name in ("_s + literals.join(u", "_s) + u")"_s;
}

QString namesEndingWith(const QString& fileName, catalogue::Dialect dialect)
{
    // Trailing blanks are dropped before the pattern is built, so "x.txt " matches stored names
    // that end in x.txt.
    return u"select name from lbname where name like "_s + endsWithPattern(withoutTrailingBlanks(fileName), dialect);
}

QString publicSearch(const QString& keyword, catalogue::Dialect dialect)
{
    // Searches only rows whose lx is '共享', by a name that contains the keyword anywhere.
    return u"select * from lbname where lx='共享' and  name like "_s + containsPattern(keyword, dialect);
}

QString publicShareSource(const QString& user, const QString& fileName)
{
    return u"select * from lbname where us='"_s + sqlLiteral(user) + u"' and  name='"_s + nameLiteral(fileName)
        + u"'"_s;
}

QString publicShareTarget(const QString& user, const QString& fileName)
{
    // The same rows as publicShareSource; only a trailing space differs.
    return publicShareSource(user, fileName) + u" "_s;
}

QString shareSource(const QString& user, const QString& fileName)
{
    return u"select * from lbname where us='"_s + sqlLiteral(user) + u"' and name='"_s + nameLiteral(fileName)
        + u"' "_s;
}

QString shareTarget(const QString& recipient)
{
    // All of the recipient's rows, not a single file.
    return u"select * from lbname  where us='"_s + sqlLiteral(recipient) + u"' "_s;
}

} // namespace statements
