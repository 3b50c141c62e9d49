/*
 * Checks the exact SQL text that each builder in the statements namespace returns. texts_data adds
 * one row per builder call, pairing what it built with the expected string, and texts compares the
 * two. The comparison is exact, so every blank, every doubled quote and every escaped wildcard
 * counts. The folder-listing and public-search rows run once for each catalogue dialect.
 */
#include "catalogue/Statements.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Holds only the two data-driven slots: QTest calls texts once per row that texts_data adds.
class TestStatements : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data();
    void texts();
};

void TestStatements::texts_data()
{
    // The builder runs while the row is being added, so the "built" column already holds finished
    // text when texts reads it.
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");
    using namespace statements;
    // The expected strings copy the builders' spacing blank for blank, including the blank before
    // the closing quote of the password. Adding or dropping one blank in a builder fails its row.
    QTest::newRow("sign in") << signIn(u"alice"_s, u"pw"_s)
                             << u"select * from name where us='alice' and password='pw '"_s;
    QTest::newRow("account") << accountByName(u"alice"_s) << u"select * from name where us='alice'"_s;
    QTest::newRow("all accounts") << allAccounts() << u"select * from name"_s;
    QTest::newRow("level display") << levelDisplay(u"alice"_s) << u"select * from name where us='alice'  "_s;
    QTest::newRow("level update") << levelUpdate(u"alice"_s) << u"select * from name where us='alice' "_s;
    QTest::newRow("folder tree") << folderTree(u"alice"_s) << u"select * from fwjj where us='alice'  "_s;
    QTest::newRow("all folders") << allFolders() << u"select * from fwjj  "_s;
    QTest::newRow("all files") << allFiles() << u"select * from lbname  "_s;
    // Each dialect gets its own row, named through addRow's printf-style format, for example
    // "listing, postgres". Keywords with no quote, percent or backslash build the same text under
    // both dialects.
    for (const auto& [dialect, name] :
        {std::pair{catalogue::Dialect::Sqlite, "sqlite"}, std::pair{catalogue::Dialect::Postgres, "postgres"}}) {
        QTest::addRow("listing, %s", name) << folderListing(u"alice"_s, u"docs"_s, dialect)
                                           << u"select * from lbname where us='alice' and  lx   like '%docs%'"_s;
        QTest::addRow("search, %s", name)
            << publicSearch(u"rep"_s, dialect) << u"select * from lbname where lx='共享' and  name like '%rep%'"_s;
    }
    QTest::newRow("download") << downloadLookup(u"alice"_s, u"12a.doc"_s)
                              << u"select * from lbname where us='alice' and  name= '12a.doc'"_s;
    QTest::newRow("own row") << ownFileRow(u"12a.doc"_s, u"alice"_s)
                             << u"select * from lbname where  name='12a.doc' and us='alice' "_s;
    // The file name may come first and the account second, with the extra blanks this builder
    // emits.
    QTest::newRow("any row") << anyFileRow(u"12a.doc"_s) << u"select * from lbname where  name='12a.doc'  "_s;
    // Trailing blanks never count in a name; the catalogue stores names without them.
    QTest::newRow("any row, trailing blanks")
        << anyFileRow(u" 12a.doc  "_s) << u"select * from lbname where  name=' 12a.doc'  "_s;
    // The public-share and share builders differ only in their blanks, so each has its own row.
    QTest::newRow("public source") << publicShareSource(u"alice"_s, u"1a"_s)
                                   << u"select * from lbname where us='alice' and  name='1a'"_s;
    QTest::newRow("public target") << publicShareTarget(u"alice"_s, u"1a"_s)
                                   << u"select * from lbname where us='alice' and  name='1a' "_s;
    QTest::newRow("share source") << shareSource(u"alice"_s, u"1a"_s)
                                  << u"select * from lbname where us='alice' and name='1a' "_s;
    // shareTarget takes only the account name, here the receiving one.
    QTest::newRow("share target") << shareTarget(u"bob"_s) << u"select * from lbname  where us='bob' "_s;

    // Quotes in values are doubled: they stay inside their literal.
    QTest::newRow("quote in account") << accountByName(u"o'brien"_s) << u"select * from name where us='o''brien'"_s;
    // Every single quote in both values is doubled, so each input stays inside one literal. For
    // example, x' or '1'='1 becomes 'x'' or ''1''=''1', and the password's leading quote becomes
    // the three quotes after password=.
    QTest::newRow("quotes in account and password")
        << signIn(u"x' or '1'='1"_s, u"'; drop table name; --"_s)
        << u"select * from name where us='x'' or ''1''=''1' and password='''; drop table name; -- '"_s;
    // A quote inside a LIKE keyword is doubled in the same way, inside the %…% wrapping.
    QTest::newRow("quote in keyword") << publicSearch(u"a'b"_s, catalogue::Dialect::Sqlite)
                                      << u"select * from lbname where lx='共享' and  name like '%a''b%'"_s;
    // A typed wildcard matches itself.
    QTest::newRow("wildcards, sqlite")
        << publicSearch(u"%'_\\"_s, catalogue::Dialect::Sqlite)
        << u"select * from lbname where lx='共享' and  name like '%\\%''\\_\\\\%' escape '\\'"_s;
    QTest::newRow("wildcards, postgres") << publicSearch(u"50%_"_s, catalogue::Dialect::Postgres)
                                         << u"select * from lbname where lx='共享' and  name like '%50\\%\\_%'"_s;
    // PostgreSQL reads a backslash in a LIKE pattern as an escape: it is doubled there alone.
    QTest::newRow("backslash, sqlite") << folderListing(u"alice"_s, u"a\\b"_s, catalogue::Dialect::Sqlite)
                                       << u"select * from lbname where us='alice' and  lx   like '%a\\b%'"_s;
    // The same folder a\b stays a\b under SQLite but becomes a\\b under PostgreSQL.
    QTest::newRow("backslash, postgres") << folderListing(u"alice"_s, u"a\\b"_s, catalogue::Dialect::Postgres)
                                         << u"select * from lbname where us='alice' and  lx   like '%a\\\\b%'"_s;
}

// Runs once per row and fetches both columns by name.
void TestStatements::texts()
{
    QFETCH(QString, built);
    QFETCH(QString, expected);
    // On a mismatch, QCOMPARE prints both strings, so a stray blank shows in the log.
    QCOMPARE(built, expected);
}

// QTEST_GUILESS_MAIN builds a QCoreApplication only, because building statements needs no widgets.
QTEST_GUILESS_MAIN(TestStatements)
#include "tst_statements.moc"
