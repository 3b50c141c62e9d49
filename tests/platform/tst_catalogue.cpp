#include "account/qjhs.h"
#include "catalogue/Recordset.h"
#include "catalogue/Statements.h"
#include "support/TestCatalogue.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace catalogue;
using testing::Engine;
using testing::TestCatalogue;

namespace {
QString connectionString()
{
    return qjhs::Session::catalogueConnectionString();
}
} // namespace

class TestCatalogueLayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void engines_data();
    void schemaOnFirstUseAndReuse_data() { engines_data(); }
    void schemaOnFirstUseAndReuse();
    void textComparison_data();
    void textComparison();
    void likeIsCaseSensitive_data() { engines_data(); }
    void likeIsCaseSensitive();
    void quotedValuesStayValues_data() { engines_data(); }
    void quotedValuesStayValues();
    void addUpdateDeleteByKey_data() { engines_data(); }
    void addUpdateDeleteByKey();
    void addToFieldIsAtomic_data() { engines_data(); }
    void addToFieldIsAtomic();
    void accountNamesAreUnique_data() { engines_data(); }
    void accountNamesAreUnique();
    void unreachable_data();
    void unreachable();
    void droppedConnectionReopens();

private:
    static int count(Recordset& rs) { return rs.recordCount(); }
};

void TestCatalogueLayer::engines_data()
{
    testing::engineRows();
}

void TestCatalogueLayer::schemaOnFirstUseAndReuse()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    // A second open keeps the open connection.
    QVERIFY(conn.open(connectionString()).ok());
    QVERIFY(conn.isOpen());
    Recordset rs;
    rs.open(statements::allAccounts(), conn, CursorType::Keyset, LockType::ReadOnly);
    QVERIFY(rs.eof());
    QVERIFY(rs.status().ok());
    QCOMPARE(rs.recordCount(), 0);
    // A second client on the same catalogue finds the schema and leaves it alone.
    Connection second;
    QVERIFY(second.open(connectionString()).ok());
}

void TestCatalogueLayer::textComparison_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("found");
    for (Engine engine : testing::kEngines) {
        testing::engineRow(engine, "exact") << engine << u"alice"_s << u"Secret1"_s << true;
        testing::engineRow(engine, "trailing blanks") << engine << u"alice  "_s << u"Secret1   "_s << true;
        testing::engineRow(engine, "case of password") << engine << u"alice"_s << u"secret1"_s << false;
        testing::engineRow(engine, "case of account") << engine << u"Alice"_s << u"Secret1"_s << false;
        testing::engineRow(engine, "leading blank") << engine << u" alice"_s << u"Secret1"_s << false;
    }
}

void TestCatalogueLayer::textComparison()
{
    QFETCH(Engine, engine);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, found);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    tc.addAccount(u"alice"_s, u"Secret1"_s);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    Recordset rs;
    rs.open(statements::signIn(account, password), conn, CursorType::Keyset, LockType::Optimistic);
    QCOMPARE(!rs.eof(), found);
    QVERIFY(rs.status().ok());
}

void TestCatalogueLayer::likeIsCaseSensitive()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    tc.addFile(u"alice"_s, u"1a.doc"_s, u"Docsalice\\Docs"_s);
    tc.addFile(u"alice"_s, u"2b.doc"_s, u"docsalice\\docs"_s);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    Recordset rs;
    rs.open(statements::folderListing(u"alice"_s, u"Docs"_s), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(rs.recordCount(), 1);
    QCOMPARE(rs.field(u"name"_s).toString(), u"1a.doc"_s);
    // Positions the file list reads: name, siz, date, remark.
    QCOMPARE(rs.field(1).toString(), u"1a.doc"_s);
    QCOMPARE(rs.field(3).toString(), u"0.001M"_s);
    QCOMPARE(rs.field(4).toDate(), QDate(2026, 1, 2));
    QCOMPARE(rs.field(5).toString(), u"备注"_s);
}

void TestCatalogueLayer::quotedValuesStayValues()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    tc.addAccount(u"o'brien"_s, u"x"_s);
    tc.addAccount(u"alice"_s, u"y"_s);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());

    Recordset rs;
    rs.open(statements::accountByName(u"o'brien"_s), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(rs.recordCount(), 1);
    rs.open(statements::accountByName(u"x' or '1'='1"_s), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(rs.recordCount(), 0);
    QVERIFY(rs.status().ok());
    rs.open(statements::accountByName(u"'; delete from name; --"_s), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(rs.recordCount(), 0);
    QCOMPARE(tc.scalar(u"select count(*) from name"_s).toInt(), 2);
}

void TestCatalogueLayer::addUpdateDeleteByKey()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());

    Recordset add;
    add.open(statements::allFiles(), conn, CursorType::Keyset, LockType::Optimistic);
    for (const QString& user : {u"alice"_s, u"bob"_s, u"alice"_s}) {
        add.addNew();
        add.setField(u"us"_s, user);
        add.setField(u"name"_s, u"7same.txt"_s);
        add.setField(u"siz"_s, u"0.000M"_s);
        add.setField(u"date"_s, QDate(2026, 12, 13));
        const Outcome added = add.update();
        QVERIFY2(added.ok(), qPrintable(added.ok() ? QString() : added.failure().reason));
    }

    Recordset own;
    own.open(statements::ownFileRow(u"7same.txt"_s, u"alice"_s), conn, CursorType::Keyset, LockType::Optimistic);
    QCOMPARE(own.recordCount(), 2);
    own.setField(u"lx"_s, u"共享"_s);
    QVERIFY(own.update().ok());
    QCOMPARE(tc.scalar(u"select count(*) from lbname where lx = '共享'"_s).toInt(), 1);
    QVERIFY(own.deleteCurrent().ok());
    QCOMPARE(tc.scalar(u"select count(*) from lbname"_s).toInt(), 2);
    QCOMPARE(tc.scalar(u"select count(*) from lbname where us = 'bob'"_s).toInt(), 1);

    Recordset readOnly;
    readOnly.open(statements::anyFileRow(u"7same.txt"_s), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(readOnly.recordCount(), 2);
    QVERIFY(!readOnly.deleteCurrent().ok());
    QCOMPARE(tc.scalar(u"select count(*) from lbname"_s).toInt(), 2);
}

void TestCatalogueLayer::addToFieldIsAtomic()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    tc.addAccount(u"alice"_s, u"x"_s, 5);
    Connection first;
    Connection second;
    QVERIFY(first.open(connectionString()).ok());
    QVERIFY(second.open(connectionString()).ok());
    // Both clients read 5 before either writes; both additions must count.
    Recordset a;
    Recordset b;
    a.open(statements::levelUpdate(u"alice"_s), first, CursorType::Keyset, LockType::Optimistic);
    b.open(statements::levelUpdate(u"alice"_s), second, CursorType::Keyset, LockType::Optimistic);
    QCOMPARE(a.field(u"jb"_s).toInt(), 5);
    QCOMPARE(b.field(u"jb"_s).toInt(), 5);
    QVERIFY(a.addToField(u"jb"_s, 3).ok());
    QVERIFY(b.addToField(u"jb"_s, 1).ok());
    QCOMPARE(b.field(u"jb"_s).toInt(), 9);
    QCOMPARE(tc.scalar(u"select jb from name"_s).toInt(), 9);
}

void TestCatalogueLayer::accountNamesAreUnique()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    tc.addAccount(u"alice"_s, u"x"_s);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    Recordset rs;
    rs.open(statements::allAccounts(), conn, CursorType::Keyset, LockType::Optimistic);
    rs.addNew();
    rs.setField(u"us"_s, u"alice "_s);
    rs.setField(u"password"_s, u"y"_s);
    rs.setField(u"jb"_s, 1);
    QVERIFY(!rs.update().ok());
    QVERIFY(!rs.status().ok());
    QCOMPARE(tc.scalar(u"select count(*) from name"_s).toInt(), 1);
}

void TestCatalogueLayer::unreachable_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QByteArray>("fileContent");
    QTest::newRow("postgres, closed port")
        << u"Provider=QPSQL;Persist Security Info=True;user ID=sa;password=250913;Initial Catalog=database;"
           "Data Source=127.0.0.1,1"_s
        << QByteArray();
    QTest::newRow("sqlite, not a database")
        << u"Provider=QSQLITE;Persist Security Info=True;user ID=sa;password=250913;Initial Catalog=database;"
           "Data Source=%1"_s
        << QByteArray("this is not a database, just some text that is long enough to look like a header");
}

void TestCatalogueLayer::unreachable()
{
    QFETCH(QString, connectionString);
    QFETCH(QByteArray, fileContent);
    TestCatalogue tc(Engine::Sqlite);
    if (!fileContent.isEmpty()) {
        QFile file(tc.sqliteFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileContent);
        file.close();
        connectionString = connectionString.arg(tc.sqliteFile());
    }
    Connection conn;
    QVERIFY(!conn.open(connectionString).ok());
    QVERIFY(!conn.isOpen());
    if (!fileContent.isEmpty()) {
        QFile file(tc.sqliteFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fileContent);
    }
}

void TestCatalogueLayer::droppedConnectionReopens()
{
    TestCatalogue tc(Engine::Postgres);
    REQUIRE_CATALOGUE(tc);
    tc.addAccount(u"alice"_s, u"x"_s);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    tc.exec(u"select pg_terminate_backend(pid) from pg_stat_activity where datname = current_database()"
            " and pid <> pg_backend_pid()"_s);
    Recordset rs;
    rs.open(statements::allAccounts(), conn, CursorType::Keyset, LockType::ReadOnly);
    QVERIFY(rs.eof());
    QVERIFY(!rs.status().ok());
    QVERIFY(!conn.isOpen());
    QVERIFY(conn.open(connectionString()).ok());
    rs.open(statements::allAccounts(), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(rs.recordCount(), 1);
}

QTEST_MAIN(TestCatalogueLayer)
#include "tst_catalogue.moc"
