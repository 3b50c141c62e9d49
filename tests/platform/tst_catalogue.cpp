/*
 * Exercises the catalogue layer (Connection, Recordset, the statements builders and the
 * data-source parsing) against real PostgreSQL and SQLite catalogues, mostly once per engine row.
 * Each database test builds a TestCatalogue, guards it with REQUIRE_CATALOGUE, seeds rows through
 * it, opens a Connection with the session's catalogue connection string and reads or writes
 * through a Recordset. It then checks the tables with tc.scalar or tc.exec, which go to the
 * database without passing through the layer. Several tests rebuild or alter the catalogue first
 * (dropped indexes, older column types, session settings, open transactions) and check what the
 * next open does. The server-list tests only parse strings and need no database.
 */
#include "account/qjhs.h"
#include "catalogue/Recordset.h"
#include "catalogue/Statements.h"
#include "support/Files.h"
#include "support/TestCatalogue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>
#include <thread>

#include <sys/stat.h>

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
    // The engine-only tests share engines_data, so each of them runs once for every engine row it
    // adds.
    void schemaOnFirstUseAndReuse_data() { engines_data(); }
    void schemaOnFirstUseAndReuse();
    void anAccountThatMayNotReadTheTablesIsToldSo();
    void textComparison_data();
    void textComparison();
    void likeIsCaseSensitive_data() { engines_data(); }
    void likeIsCaseSensitive();
    void quotedValuesStayValues_data() { engines_data(); }
    void quotedValuesStayValues();
    void addUpdateDeleteByKey_data() { engines_data(); }
    void addUpdateDeleteByKey();
    void addedRowsWaitForTheBatch_data() { engines_data(); }
    void addedRowsWaitForTheBatch();
    void addToFieldIsAtomic_data() { engines_data(); }
    void addToFieldIsAtomic();
    void accountNamesAreUnique_data() { engines_data(); }
    void accountNamesAreUnique();
    void unreachable_data();
    void unreachable();
    void droppedConnectionReopens();
    void serversOfTheDataSource_data();
    void serversOfTheDataSource();
    void backslashesMatchThemselves_data() { engines_data(); }
    void backslashesMatchThemselves();
    void sqliteFileIsPrivate();
    void wildcardsMatchThemselves_data();
    void wildcardsMatchThemselves();
    void indexesComeOnFirstUse_data() { engines_data(); }
    void indexesComeOnFirstUse();
    void tlsWithAVerifiedServer();
    void backslashesNeverEndAQuote();
    void indexBuildsNeverQueueWriters();
    void earlierCatalogueUpgradedByItsOwner();
    void severalServersWantOneThatWrites_data();
    void severalServersWantOneThatWrites();

private:
    static int count(Recordset& rs) { return rs.recordCount(); }
};

void TestCatalogueLayer::engines_data()
{
    // Must add the "engine" column along with its rows, since every test fed by engines_data
    // fetches it with QFETCH.
    testing::engineRows();
}

void TestCatalogueLayer::schemaOnFirstUseAndReuse()
{
    QFETCH(Engine, engine);
    // Opened as Account::Owner, so this account may create the schema on first open.
    TestCatalogue tc(engine, {}, TestCatalogue::Account::Owner);
    REQUIRE_CATALOGUE(tc);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    // A second open keeps the open connection.
    QVERIFY(conn.open(connectionString()).ok());
    QVERIFY(conn.isOpen());
    Recordset rs;
    rs.open(statements::allAccounts(), conn, CursorType::Keyset, LockType::ReadOnly);
    // On a fresh catalogue allAccounts reads no rows, yet the status stays ok: an empty result is
    // not an error.
    QVERIFY(rs.eof());
    QVERIFY(rs.status().ok());
    QCOMPARE(rs.recordCount(), 0);
    // A second client on the same catalogue finds the schema and leaves it alone.
    Connection second;
    QVERIFY(second.open(connectionString()).ok());
}

// The tables are there, but this account may not read them: that is what it is told, not that the
// catalogue is empty (which would send its owner to make tables that exist).
void TestCatalogueLayer::anAccountThatMayNotReadTheTablesIsToldSo()
{
    TestCatalogue tc(Engine::Postgres, {}, TestCatalogue::Account::Owner);
    REQUIRE_CATALOGUE(tc);
    tc.db();
    // PostgreSQL roles belong to the whole cluster, so the role's name carries the database's name
    // to keep it apart from other test databases.
    const QString role = u"blind_"_s + tc.database();
    tc.exec(u"CREATE ROLE "_s + role + u" LOGIN PASSWORD 'blind1'"_s);
    // The guard runs on every exit, including QVERIFY's early returns; it revokes first because
    // PostgreSQL refuses to drop a role that still holds privileges.
    const auto dropRole = qScopeGuard([&] {
        tc.exec(u"REVOKE ALL ON DATABASE "_s + tc.database() + u" FROM "_s + role);
        tc.exec(u"DROP ROLE "_s + role);
    });
    // CONNECT only, with no grant on any table, so the open gets a session but cannot read fwjj,
    // lbname or name.
    tc.exec(u"GRANT CONNECT ON DATABASE "_s + tc.database() + u" TO "_s + role);
    tc.writeConfig(u"[catalogue]\nprovider=QPSQL\nsource="_s + tc.server() + u"\ndatabase="_s + tc.database()
        + u"\nuser="_s + role + u"\npassword=blind1\n"_s);
    {
        // The inner block closes this Connection before the scope guard revokes and drops the role
        // it signed in as.
        Connection conn;
        const Outcome opened = conn.open(connectionString());
        // Outcome tests false on failure; the reason must name the unreadable tables rather than
        // report the catalogue as empty.
        QVERIFY(!opened);
        QVERIFY2(opened.failure().reason.contains(u"may not read the catalogue's tables fwjj, lbname, name"_s),
            qPrintable(opened.failure().reason));
    }
}

void TestCatalogueLayer::textComparison_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("found");
    // Trailing blanks are ignored on the account and on the password alike, while letter case and
    // a leading blank make a different value; every row runs on every engine.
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
    // The second file's folder differs from the first only in case, so a case-insensitive LIKE
    // would list both and the count would be 2.
    tc.addFile(u"alice"_s, u"1a.doc"_s, u"Docsalice\\Docs"_s);
    tc.addFile(u"alice"_s, u"2b.doc"_s, u"docsalice\\docs"_s);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    Recordset rs;
    rs.open(
        statements::folderListing(u"alice"_s, u"Docs"_s, conn.dialect()), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(rs.recordCount(), 1);
    QCOMPARE(rs.field(u"name"_s).toString(), u"1a.doc"_s);
    // Positions the file list reads: name, siz, date, remark.
    QCOMPARE(rs.field(1).toString(), u"1a.doc"_s);
    // The siz, date and remark values are whatever tc.addFile fills in, since the test passes none
    // of them.
    QCOMPARE(rs.field(3).toString(), u"0.001M"_s);
    QCOMPARE(rs.field(4).toDate(), QDate(2026, 1, 2));
    QCOMPARE(rs.field(5).toString(), u"备注"_s);
}

void TestCatalogueLayer::quotedValuesStayValues()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    // A quote inside a real name must still find that account, so quotes are carried as part of
    // the value.
    tc.addAccount(u"o'brien"_s, u"x"_s);
    tc.addAccount(u"alice"_s, u"y"_s);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());

    Recordset rs;
    rs.open(statements::accountByName(u"o'brien"_s), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(rs.recordCount(), 1);
    // Text shaped to close the literal and add a condition or a statement stays part of the name:
    // it matches no account, the status stays ok, and the name table still holds both rows.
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
    // The first account gets the same file name twice, so ownFileRow finds 2 rows, and the update
    // and delete must touch only the current row: 1 row changed, then 2 rows left in all, one of
    // them the second account's.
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
    // A ReadOnly recordset refuses the delete, and lbname still counts 2.
    QVERIFY(!readOnly.deleteCurrent().ok());
    QCOMPARE(tc.scalar(u"select count(*) from lbname"_s).toInt(), 2);
}

// Rows added under BatchOptimistic reach the catalogue together; a statement that fails adds none
// of its rows.
void TestCatalogueLayer::addedRowsWaitForTheBatch()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    tc.addAccount(u"carol"_s, u"x"_s);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    const auto count = [&](const QString& table) { return tc.scalar(u"select count(*) from "_s + table).toInt(); };

    Recordset files;
    files.open(statements::allFiles(), conn, CursorType::Keyset, LockType::BatchOptimistic);
    // The last row names one column more: it goes in a statement of its own.
    for (const QString& name : {u"1a.txt"_s, u"1b.txt"_s, u"1c.txt"_s}) {
        files.addNew();
        files.setField(u"us"_s, u"alice"_s);
        files.setField(u"name"_s, name);
        if (name == u"1c.txt")
            files.setField(u"bz"_s, u"备注"_s);
        QVERIFY(files.update().ok());
    }
    // Under BatchOptimistic, update() only queues the row: lbname stays at 0 until updateBatch
    // sends all three.
    QCOMPARE(count(u"lbname"_s), 0);
    QVERIFY(files.updateBatch().ok());
    QCOMPARE(count(u"lbname"_s), 3);
    QCOMPARE(tc.scalar(u"select bz from lbname where name = '1c.txt'"_s).toString().trimmed(), u"备注"_s);
    // A second updateBatch has nothing queued, so it adds no duplicate rows and lbname stays at 3.
    QVERIFY(files.updateBatch().ok());
    QCOMPARE(count(u"lbname"_s), 3);

    Recordset accounts;
    accounts.open(statements::allAccounts(), conn, CursorType::Keyset, LockType::BatchOptimistic);
    // The second name is already in the catalogue, so its insert breaks the unique account name;
    // the whole batch fails and the table keeps its 1 seeded row, without the new account queued
    // before it.
    for (const QString& user : {u"dave"_s, u"carol"_s}) {
        accounts.addNew();
        accounts.setField(u"us"_s, user);
        accounts.setField(u"password"_s, u"y"_s);
        QVERIFY(accounts.update().ok());
    }
    QVERIFY(!accounts.updateBatch().ok());
    QCOMPARE(count(u"name"_s), 1);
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
    // addToField adds on the server rather than writing back the value it read: 5 + 3 + 1 = 9,
    // where writing b's stale 5 + 1 would leave 6.
    QVERIFY(a.addToField(u"jb"_s, 3).ok());
    QVERIFY(b.addToField(u"jb"_s, 1).ok());
    // b's field shows 9 right after its own addition, so addToField reads the stored total back
    // into the row.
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
    // A trailing blank does not make a new name; it compares equal to the existing one, as in
    // textComparison. So the insert fails, the recordset's status turns failed, and the count
    // stays 1.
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
    // Port 1 on the loopback address is used as a port that nothing answers on.
    QTest::newRow("postgres, closed port")
        << u"Provider=QPSQL;Persist Security Info=True;user ID=sa;password=250913;Initial Catalog=database;"
           "Data Source=127.0.0.1,1"_s
        << QByteArray();
    // %1 is replaced in unreachable() by the path of the TestCatalogue's SQLite file, which gets
    // this text as its content.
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
    // Only the SQLite row writes a file; an empty fileContent means the connection string is used
    // as it is.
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
    // The failed open must leave the file's bytes as they were, rather than replace them with a
    // new database.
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
    // Ends every backend on the test database except the session running this query, which
    // includes the Connection the test opened.
    const auto dropEveryConnection = [&tc] {
        tc.exec(u"select pg_terminate_backend(pid) from pg_stat_activity where datname = current_database()"
                " and pid <> pg_backend_pid()"_s);
    };
    // A read whose connection went runs again on a new one: the user sees nothing of it.
    dropEveryConnection();
    Recordset rs;
    rs.open(statements::allAccounts(), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(rs.recordCount(), 1);
    QVERIFY(conn.isOpen());

    // A write goes again only when it never reached the server: here the connection is found
    // gone by a read first, and the write then runs on the new one.
    dropEveryConnection();
    Recordset add;
    add.open(statements::allAccounts(), conn, CursorType::Keyset, LockType::Optimistic);
    add.addNew();
    add.setField(u"us"_s, u"bob"_s);
    add.setField(u"password"_s, u"y"_s);
    // checkAlive finds the connection gone and closes it, so the insert has not reached any server
    // and update() may reopen and send it; the count goes from 1 to 2.
    conn.checkAlive();
    QVERIFY(!conn.isOpen());
    QVERIFY(add.update().ok());
    QCOMPARE(tc.scalar(u"select count(*) from name"_s).toInt(), 2);

    // An exclusive write has written nothing when it begins: it begins on a new connection.
    dropEveryConnection();
    ExclusiveWrite exclusive(conn);
    QVERIFY(exclusive.begin().ok());
    QVERIFY(exclusive.commit().ok());
}

void TestCatalogueLayer::serversOfTheDataSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QStringList>("ports");
    // A lone host gives no ports, and a comma followed only by digits is a port rather than a
    // second host. Once any host names a port, every host gets one, with 5432 filling the gaps;
    // brackets around an IPv6 address are removed.
    QTest::newRow("one host") << u"db.example"_s << QStringList{u"db.example"_s} << QStringList{};
    QTest::newRow("host,port as always") << u"127.0.0.1,5433"_s << QStringList{u"127.0.0.1"_s}
                                         << QStringList{u"5433"_s};
    QTest::newRow("several hosts") << u"pg1,pg2,pg3"_s << QStringList{u"pg1"_s, u"pg2"_s, u"pg3"_s} << QStringList{};
    QTest::newRow("hosts and ports") << u"pg1:5433, pg2"_s << QStringList{u"pg1"_s, u"pg2"_s}
                                     << QStringList{u"5433"_s, u"5432"_s};
    QTest::newRow("IPv6") << u"[::1]:5434,pg2:5435"_s << QStringList{u"::1"_s, u"pg2"_s}
                          << QStringList{u"5434"_s, u"5435"_s};
}

void TestCatalogueLayer::serversOfTheDataSource()
{
    QFETCH(QString, source);
    QFETCH(QStringList, hosts);
    QFETCH(QStringList, ports);
    const catalogue::Servers servers = catalogue::parseServers(source);
    QCOMPARE(servers.hosts, hosts);
    QCOMPARE(servers.ports, ports);
}

void TestCatalogueLayer::backslashesMatchThemselves()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    // The folder a\b must match itself only, not ab, so the backslash is matched as a plain
    // character, not used as an escape that swallows the b.
    tc.addFile(u"alice"_s, u"1a.doc"_s, u"a\\balice\\a\\b"_s);
    tc.addFile(u"alice"_s, u"2b.doc"_s, u"abalice\\ab"_s);
    tc.addFile(u"bob"_s, u"3x\\y.doc"_s, u"共享"_s);
    tc.addFile(u"bob"_s, u"4xy.doc"_s, u"共享"_s);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    Recordset listing;
    listing.open(
        statements::folderListing(u"alice"_s, u"a\\b"_s, conn.dialect()), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(listing.recordCount(), 1);
    QCOMPARE(listing.field(u"name"_s).toString(), u"1a.doc"_s);
    Recordset search;
    // The public search for x\y finds the file holding the backslash and not 4xy.doc.
    search.open(statements::publicSearch(u"x\\y"_s, conn.dialect()), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(search.recordCount(), 1);
    QCOMPARE(search.field(u"name"_s).toString(), u"3x\\y.doc"_s);
}

void TestCatalogueLayer::sqliteFileIsPrivate()
{
    TestCatalogue tc(Engine::Sqlite);
    // With umask 022 a new file would be readable by group and others; the open must still create
    // it readable and writable by the user alone.
    const mode_t before = ::umask(022);
    const auto restore = qScopeGuard([before] { ::umask(before); });
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    // The 0x0777 mask keeps the user, group and other bits and drops Qt's owner bits, so only
    // ReadUser and WriteUser may remain.
    QCOMPARE(QFileInfo(tc.sqliteFile()).permissions() & 0x0777,
        QFile::Permissions(QFile::ReadUser | QFile::WriteUser) & 0x0777);

    // A file that is there already keeps its mode.
    const QString shared = tc.folder() + u"/shared.sqlite"_s;
    // An empty file, already present before the open and made readable by group and others, so the
    // open must use it as it stands and keep its mode.
    testing::writeFile(shared, QByteArray());
    QFile(shared).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
        | QFile::ReadGroup | QFile::ReadOther);
    ConnectionString fields = ConnectionString::parse(connectionString());
    fields.dataSource = shared;
    Connection other;
    QVERIFY(other.open(fields.toString()).ok());
    QVERIFY(QFileInfo(shared).permissions() & QFile::ReadOther);
}

void TestCatalogueLayer::wildcardsMatchThemselves_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("found");
    // % and _ are searched as characters: _ finds the two names that hold an underscore, \_ only
    // the one with a backslash before it, and b.doc finds all four.
    for (Engine engine : testing::kEngines) {
        testing::engineRow(engine, "percent") << engine << u"%"_s << QStringList{u"1a%b.doc"_s};
        testing::engineRow(engine, "underscore") << engine << u"_"_s << QStringList{u"3a_b.doc"_s, u"4a\\_b.doc"_s};
        testing::engineRow(engine, "inside a word") << engine << u"a%b"_s << QStringList{u"1a%b.doc"_s};
        testing::engineRow(engine, "with a backslash") << engine << u"\\_"_s << QStringList{u"4a\\_b.doc"_s};
        testing::engineRow(engine, "plain")
            << engine << u"b.doc"_s << QStringList{u"1a%b.doc"_s, u"2axb.doc"_s, u"3a_b.doc"_s, u"4a\\_b.doc"_s};
    }
}

void TestCatalogueLayer::wildcardsMatchThemselves()
{
    QFETCH(Engine, engine);
    QFETCH(QString, keyword);
    QFETCH(QStringList, found);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    for (const QString& name : {u"1a%b.doc"_s, u"2axb.doc"_s, u"3a_b.doc"_s, u"4a\\_b.doc"_s})
        tc.addFile(u"bob"_s, name, u"共享"_s);
    // Folders: the listing of "50%" does not list the files of "500".
    tc.addFile(u"alice"_s, u"5x.doc"_s, u"50%alice\\50%"_s);
    tc.addFile(u"alice"_s, u"6y.doc"_s, u"500alice\\500"_s);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    Recordset search;
    search.open(statements::publicSearch(keyword, conn.dialect()), conn, CursorType::Keyset, LockType::ReadOnly);
    QStringList names;
    for (; !search.eof(); search.moveNext())
        names.append(search.field(u"name"_s).toString().trimmed());
    QVERIFY(search.status().ok());
    // Sorted because the check is about which names come back, not their order.
    names.sort();
    QCOMPARE(names, found);
    Recordset listing;
    listing.open(
        statements::folderListing(u"alice"_s, u"50%"_s, conn.dialect()), conn, CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(listing.recordCount(), 1);
    QCOMPARE(listing.field(u"name"_s).toString().trimmed(), u"5x.doc"_s);
}

void TestCatalogueLayer::tlsWithAVerifiedServer()
{
    const QString ca = qEnvironmentVariable("QUILLORY_TEST_PG_CA");
    // Without a root certificate in the environment the cluster has no TLS to test against, so the
    // test skips.
    if (ca.isEmpty())
        QSKIP("no TLS on the test cluster (scripts/test.sh sets it up)");
    TestCatalogue tc(Engine::Postgres);
    REQUIRE_CATALOGUE(tc);
    // sslmode=verify-full makes libpq check the server's certificate chain against the given root
    // and its host name; connect_timeout=5 bounds each attempt.
    const auto options = [](const QString& rootCertificate) -> QString {
        return u"sslmode=verify-full sslrootcert="_s + rootCertificate + u" connect_timeout=5"_s;
    };
    Connection conn;
    QVERIFY(conn.open(connectionString(), options(ca)).ok());
    QSqlQuery encrypted(conn.database());
    // pg_stat_ssl for this connection's own backend shows that the session really is encrypted.
    QVERIFY(encrypted.exec(u"select ssl from pg_stat_ssl where pid = pg_backend_pid()"_s) && encrypted.next());
    QVERIFY(encrypted.value(0).toBool());

    // A server that the given authority did not vouch for is refused, and the reason says so
    // without the password.
    Connection doubtful;
    const Outcome refused
        = doubtful.open(connectionString(), options(qEnvironmentVariable("QUILLORY_TEST_PG_WRONG_CA")));
    QVERIFY(!refused.ok());
    QVERIFY2(refused.failure().reason.contains(u"certificate verify failed"_s), qPrintable(refused.failure().reason));
    // section(u':', 1) takes the text between the first and the second colon of the variable, and
    // the refusal's reason must not contain it.
    const QString password = qEnvironmentVariable("QUILLORY_TEST_PG_CLIENT").section(u':', 1);
    QVERIFY(!refused.failure().reason.contains(password));
}

void TestCatalogueLayer::indexesComeOnFirstUse()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine, {}, TestCatalogue::Account::Owner);
    REQUIRE_CATALOGUE(tc);
    // A catalogue made before the indexes: its tables alone.
    QSqlDatabase db = tc.db();
    for (const QString& index : {u"fwjj_us"_s, u"lbname_us"_s, u"lbname_lx"_s, u"lbname_name"_s,
             u"lbname_public_names"_s, u"lbname_public_name_trigrams"_s})
        tc.exec(u"DROP INDEX IF EXISTS "_s + index);
    // The same six names are counted from pg_indexes on PostgreSQL or from sqlite_master on
    // SQLite.
    const QString listed = engine == Engine::Postgres
        ? u"select count(*) from pg_indexes where schemaname = current_schema() and indexname in "_s
        : u"select count(*) from sqlite_master where type = 'index' and name in "_s;
    const QString ours = u"('fwjj_us', 'lbname_us', 'lbname_lx', 'lbname_name', 'lbname_public_names',"
                         " 'lbname_public_name_trigrams')"_s;
    // Zero after the drops; the open must then make 6 indexes on PostgreSQL and 5 on SQLite, which
    // gets no lbname_public_name_trigrams.
    QCOMPARE(tc.scalar(listed + ours).toInt(), 0);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    // PostgreSQL's search has its trigram index besides.
    QCOMPARE(tc.scalar(listed + ours).toInt(), engine == Engine::Postgres ? 6 : 5);
}

void TestCatalogueLayer::backslashesNeverEndAQuote()
{
    TestCatalogue tc(Engine::Postgres);
    REQUIRE_CATALOGUE(tc);
    tc.addAccount(u"victim"_s, u"hash"_s, 1);
    // A database can tell its sessions to read a backslash as an escape; a role or the options
    // could too.
    tc.exec(u"ALTER DATABASE "_s + tc.database() + u" SET standard_conforming_strings = off"_s);
    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    // Typed as an account name: with the backslash an escape, the doubled quote would end the
    // literal and the rest would run.
    Recordset rs;
    rs.open(
        statements::accountByName(u"\\'; update name set jb = 99; --"_s), conn, CursorType::Keyset, LockType::ReadOnly);
    // No account matches, and the seeded account's jb is still 1, so the update placed after the
    // quote never ran.
    QCOMPARE(rs.recordCount(), 0);
    QCOMPARE(tc.scalar(u"select jb from name where us = 'victim'"_s).toInt(), 1);
}

// A catalogue made before its indexes, opened by an account that may make them while another
// client holds a write transaction open: the open neither waits for that transaction nor makes
// other writers wait behind it.
void TestCatalogueLayer::indexBuildsNeverQueueWriters()
{
    TestCatalogue tc(Engine::Postgres, {}, TestCatalogue::Account::Owner);
    REQUIRE_CATALOGUE(tc);
    // Only lbname_us is dropped, so the open has one index to build.
    tc.exec(u"DROP INDEX IF EXISTS lbname_us"_s);
    QSqlDatabase writer = tc.db();
    // The uncommitted insert holds a lock on lbname that a plain CREATE INDEX would wait for, and
    // a waiting build would in turn hold back every later writer.
    QVERIFY(writer.transaction());
    QSqlQuery pending(writer);
    QVERIFY(pending.exec(u"insert into lbname (us, name) values ('alice', '1a.doc')"_s));

    std::atomic<bool> opened = false;
    QString why;
    // The open runs on its own thread so that this thread can time it and roll back; why is
    // written before the atomic flag is set and is read only after join().
    std::thread client([&] {
        Connection conn;
        const Outcome open = conn.open(connectionString());
        why = open.ok() ? QString() : open.failure().reason;
        opened = true;
    });
    QElapsedTimer waited;
    waited.start();
    // Polls every 20 ms for at most 20 s; the result is taken before the rollback, which could
    // free a build that was waiting.
    while (!opened && waited.elapsed() < 20000)
        QThread::msleep(20);
    const bool openedInTime = opened;
    // Let a waiting build go, so that the thread ends either way.
    writer.rollback();
    client.join();
    QVERIFY2(openedInTime, "the open waited for another client's write transaction");
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

// A PostgreSQL catalogue of an earlier version kept a file's name as bpchar, which no trigram index
// takes, some names padded with blanks. Its owner, no superuser, upgrades it with --init-catalogue:
// the search then uses the index, and names still compare ignoring trailing blanks.
void TestCatalogueLayer::earlierCatalogueUpgradedByItsOwner()
{
    TestCatalogue tc(Engine::Postgres, {}, TestCatalogue::Account::DatabaseOwner);
    REQUIRE_CATALOGUE(tc);
    // The first open made today's schema, the extension included, with the owner's rights alone.
    QCOMPARE(tc.scalar(u"select count(*) from pg_extension where extname = 'pg_trgm'"_s).toInt(), 1);
    // Rebuilds lbname as an earlier catalogue had it: bpchar columns, plain name indexes, no trim
    // function or pg_trgm, and one public name padded with three blanks.
    for (const QString& statement :
        {u"DROP TABLE lbname"_s, u"DROP FUNCTION lbname_name_rtrim()"_s, u"DROP EXTENSION pg_trgm"_s,
            u"CREATE TABLE lbname (us bpchar, name bpchar, url bpchar, siz bpchar, \"date\" date, bz bpchar,"
            " path bpchar, lx bpchar, id serial PRIMARY KEY)"_s,
            u"ALTER TABLE lbname OWNER TO quillory_owner"_s, u"CREATE INDEX lbname_name ON lbname (name)"_s,
            u"CREATE INDEX lbname_public_names ON lbname (name) WHERE lx = '共享'"_s,
            u"INSERT INTO lbname (us, name, url, lx) VALUES ('alice', 'a.doc   ', 'a1.doc', '共享'),"
            " ('alice', 'needle report.doc', 'n1.doc', '共享'), ('bob', 'needle.doc', 'n2.doc', 'docsu\\docs')"_s})
        tc.exec(statement);

    Connection conn;
    QVERIFY(conn.open(connectionString()).ok());
    const auto rows = [&](const QString& statement) {
        Recordset rs;
        rs.open(statement, conn, CursorType::Keyset, LockType::ReadOnly);
        return rs.recordCount();
    };
    // What the upgrade says on stderr, empty when it failed.
    const auto upgrade = [&] {
        QProcess init;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QUILLORY_CONFIG"_s, tc.configFile());
        init.setProcessEnvironment(environment);
        init.start(qEnvironmentVariable("QUILLORY_BINARY"), {u"--init-catalogue"_s});
        // Success needs the process to finish within 60 s with exit code 0; only then is its
        // stderr returned, otherwise nullopt.
        const bool ended = init.waitForFinished(60000) && init.exitCode() == 0;
        const QString said = QString::fromUtf8(init.readAllStandardError());
        return ended ? std::optional<QString>(said) : std::nullopt;
    };
    const QString search = statements::publicSearch(u"needle"_s, Dialect::Postgres);
    // Before the upgrade, the search for needle finds 1 row: the other needle file sits in a
    // folder, not among the public names.
    QCOMPARE(rows(search), 1);
    // The padded name's file on the store keeps its blanks: the owner is told to rename it.
    const std::optional<QString> first = upgrade();
    QVERIFY(first);
    QVERIFY2(first->contains(u"names the file \"a.doc   \" without its trailing blanks: rename it on the store to"
                             " \"a.doc\""_s),
        qPrintable(*first));
    // The second run finds no padded name left and asks for no rename, so the upgrade can run
    // again safely.
    const std::optional<QString> second = upgrade();
    QVERIFY(second);
    QVERIFY2(!second->contains(u"rename"_s), qPrintable(*second));
    QCOMPARE(tc.scalar(u"select udt_name from information_schema.columns where table_name = 'lbname'"
                       " and column_name = 'name'"_s)
                 .toString(),
        u"text"_s);
    // Stored names lost their padding, and new ones never get any.
    tc.exec(u"INSERT INTO lbname (us, name, url, lx) VALUES ('alice', 'b.doc  ', 'b1.doc', 'docsu\\docs')"_s);
    QCOMPARE(tc.scalar(u"select count(*) from lbname where name in ('a.doc', 'b.doc')"_s).toInt(), 2);
    // Looking up a.doc with one trailing blank still finds it: after the change to text, names
    // still compare without their trailing blanks.
    QCOMPARE(rows(statements::downloadLookup(u"alice"_s, u"a.doc "_s)), 1);
    // b.doc, inserted with two trailing blanks, is found by its bare name, as line counts above
    // show it was stored trimmed.
    QCOMPARE(rows(statements::anyFileRow(u"b.doc"_s)), 1);
    QCOMPARE(rows(search), 1);

    // Enough public names that reading them all costs more than the index.
    QSqlQuery plan(tc.db());
    // 20000 extra public rows plus ANALYZE make a full scan dearer than the index, so the plan for
    // the same search must name the trigram index.
    QVERIFY(plan.exec(u"INSERT INTO lbname (us, name, lx) SELECT 'carol', g || 's.doc', '共享'"
                      " FROM generate_series(1, 20000) g"_s));
    QVERIFY(plan.exec(u"ANALYZE lbname"_s));
    QVERIFY(plan.exec(u"EXPLAIN "_s + search));
    QString lines;
    while (plan.next())
        lines += plan.value(0).toString() + u'\n';
    QVERIFY2(lines.contains(u"lbname_public_name_trigrams"_s), qPrintable(lines));
}

void TestCatalogueLayer::severalServersWantOneThatWrites_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("options");
    // The configured options pass through for a lone server; a port from the source is added as
    // port=. Several servers add target_session_attrs=read-write unless the configuration already
    // sets target_session_attrs, and their comma-joined ports come last.
    QTest::newRow("one server") << u"pg1"_s << u"connect_timeout=5"_s << u"connect_timeout=5"_s;
    QTest::newRow("one server and its port") << u"pg1,5433"_s << QString() << u"port=5433"_s;
    QTest::newRow("several servers") << u"pg1,pg2"_s << u"connect_timeout=5"_s
                                     << u"connect_timeout=5 target_session_attrs=read-write"_s;
    QTest::newRow("several, with ports") << u"pg1:5433,pg2:5434"_s << QString()
                                         << u"target_session_attrs=read-write port=5433,5434"_s;
    QTest::newRow("several, the configuration decides")
        << u"pg1,pg2"_s << u"target_session_attrs=any"_s << u"target_session_attrs=any"_s;
}

void TestCatalogueLayer::severalServersWantOneThatWrites()
{
    QFETCH(QString, source);
    QFETCH(QString, configured);
    QFETCH(QString, options);
    QCOMPARE(catalogue::postgresOptions(catalogue::parseServers(source), configured), options);
}

QTEST_MAIN(TestCatalogueLayer)
#include "tst_catalogue.moc"
