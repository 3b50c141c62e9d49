// A per-user deployment: what each person may see and change is decided by the catalogue server,
// checked here with each person's own secret in psql and through the client's own services.
#include "account/AccountSecret.h"
#include "account/Accounts.h"
#include "account/PerUserAccounts.h"
#include "account/qjhs.h"
#include "catalogue/Recordset.h"
#include "catalogue/Statements.h"
#include "support/CommandLine.h"
#include "support/PerUserWorld.h"
#include "transfer/Files.h"
#include "transfer/FtpChannel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using catalogue::Recordset;
using testing::passwordOf;
using testing::PerUserWorld;

namespace {

// Built once in initTestCase and dropped in cleanupTestCase; every test reaches the catalogue, the
// file store, the sync process and the people's passwords through it.
std::unique_ptr<PerUserWorld> world;

} // namespace

// Qt Test runs these slots in the order declared here, not the order of the definitions below. All
// of them share the one world, so a later slot finds whatever accounts, files and password changes
// the earlier ones left.
class TestIsolation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void theServerDecides_data();
    void theServerDecides();
    void clientStatementsSeeWhatTheServerShows_data();
    void clientStatementsSeeWhatTheServerShows();
    void clientServicesMeetTheServersRules();
    void theStoreDecides_data();
    void theStoreDecides();
    void theStoreFollowsTheCatalogue();
    void theSyncComesBackAfterTheCatalogueGoes();
    void signInAndPasswordChange();
    void movedOverByItsOldPassword();
    void commandLineFlow();
};

// The catalogue and the sync must come up, or the whole run fails. A store that cannot start is
// only recorded in storeProblem, so each store test skips or fails on its own through
// REQUIRE_STORE.
void TestIsolation::initTestCase()
{
    world = std::make_unique<PerUserWorld>();
    REQUIRE_CATALOGUE(world->catalogue);
    QVERIFY2(world->problem.isEmpty(), qPrintable(world->problem));
    world->storeProblem = world->startStore();
    world->syncProblem = world->startSync();
    QVERIFY2(world->syncProblem.isEmpty(), qPrintable(world->syncProblem));
}

void TestIsolation::cleanupTestCase()
{
    // The sync is a child process; it is killed and waited for here, before world.reset() destroys
    // its QProcess.
    if (world && world->sync.state() != QProcess::NotRunning) {
        world->sync.kill();
        world->sync.waitForFinished();
    }
    world.reset();
}

// Skips a test of the store where ProFTPD cannot run, or fails it where the test script says it must.
#define REQUIRE_STORE()                                                                                                \
    do {                                                                                                               \
        if (!world->storeProblem.isEmpty()) {                                                                          \
            if (qEnvironmentVariableIsSet("QUILLORY_TEST_REQUIRE_PROFTPD"))                                            \
                QFAIL(qPrintable(world->storeProblem));                                                                \
            QSKIP(qPrintable(world->storeProblem));                                                                    \
        }                                                                                                              \
    } while (false)

// Each row asks the store, as one person, to run one command on one file, and expects "allowed",
// "refused" or, for a listing, "nothing". Rows run in the order they are added, so the owner's
// STOR over s-private.txt comes after every fetch of it, and s-later.txt is deleted last.
void TestIsolation::theStoreDecides_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    // The row name is a QByteArray so the loop below can build names at run time.
    const auto row
        = [](const QByteArray& name, const char* who, const char* command, const char* file, const char* expected) {
              QTest::newRow(name.constData()) << QString::fromUtf8(who) << QString::fromUtf8(command)
                                              << QString::fromUtf8(file) << QString::fromUtf8(expected);
          };
    row("private: owner fetches", "alice", "RETR", "s-private.txt", "allowed");
    row("private: recipient fetches", "bob", "RETR", "s-private.txt", "refused");
    row("private: another fetches", "carol", "RETR", "s-private.txt", "refused");
    row("private: registrar fetches", "registrar", "RETR", "s-private.txt", "refused");
    row("private: no account fetches", "nobody", "RETR", "s-private.txt", "refused");
    row("public: another fetches", "carol", "RETR", "s-public.txt", "allowed");
    row("public: recipient fetches", "bob", "RETR", "s-public.txt", "allowed");
    row("shared: recipient fetches", "bob", "RETR", "s-shared.txt", "allowed");
    row("shared: another fetches", "carol", "RETR", "s-shared.txt", "refused");
    for (const char* file : {"s-private.txt", "s-public.txt", "s-shared.txt"}) {
        // chopped(4) drops ".txt", so "s-private.txt" gives rows named "s-private: another stores
        // over it" and so on, seven per file.
        const QByteArray prefix = QByteArray(file).chopped(4).append(": ");
        row(QByteArray(prefix).append("another stores over it"), "carol", "STOR", file, "refused");
        row(QByteArray(prefix).append("recipient stores over it"), "bob", "STOR", file, "refused");
        row(QByteArray(prefix).append("another deletes it"), "carol", "DELE", file, "refused");
        row(QByteArray(prefix).append("recipient deletes it"), "bob", "DELE", file, "refused");
        row(QByteArray(prefix).append("another renames over it"), "carol", "RNTO", file, "refused");
        row(QByteArray(prefix).append("recipient renames over it"), "bob", "RNTO", file, "refused");
        row(QByteArray(prefix).append("another changes its mode"), "carol", "SITE CHMOD 666", file, "refused");
    }
    // The owner may overwrite her own private file but not change its mode.
    row("private: owner changes its mode", "alice", "SITE CHMOD 644", "s-private.txt", "refused");
    row("private: owner stores over it", "alice", "STOR", "s-private.txt", "allowed");
    row("store: owner lists", "alice", "LIST", "", "nothing");
    row("store: another lists", "carol", "LIST", "", "nothing");
    row("later: owner deletes it", "alice", "DELE", "s-later.txt", "allowed");
}

void TestIsolation::theStoreDecides()
{
    REQUIRE_STORE();
    QFETCH(QString, who);
    QFETCH(QString, command);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    // QCOMPARE prints the store's answer beside the expected word when a row fails.
    QCOMPARE(world->onStore(who, command, file), expected);
}

void TestIsolation::theStoreFollowsTheCatalogue()
{
    REQUIRE_STORE();
    // A null session fails the test with world->problem as its message.
    std::unique_ptr<qjhs::Session> alice = world->signIn(u"alice"_s);
    std::unique_ptr<qjhs::Session> bob = world->signIn(u"bob"_s);
    std::unique_ptr<qjhs::Session> carol = world->signIn(u"carol"_s);
    QVERIFY2(alice && bob && carol, qPrintable(world->problem));

    // The client's own downloads: a public file, a copy given, and not another's private file.
    QTemporaryDir into;
    // Each case opens its own FTP channel with the session's account. world->stored maps the
    // test's file name to the name it has in the store. The fetched file must exist in the
    // temporary folder exactly when the fetch succeeds.
    for (const auto& [session, file, fetched] : {std::tuple{carol.get(), u"s-public.txt"_s, true},
             std::tuple{bob.get(), u"s-shared.txt"_s, true}, std::tuple{carol.get(), u"s-private.txt"_s, false}}) {
        wl::FtpChannel channel(wl::FtpAccount::forSession(*session));
        const QString name = world->stored.value(file);
        const Outcome got = files::fetch(channel, name, into.filePath(name));
        QVERIFY2(got.ok() == fetched, qPrintable(session->UserName + u" "_s + file));
        QCOMPARE(QFile::exists(into.filePath(name)), fetched);
    }

    // A file made public is everyone's to read moments later: the sync hears of the change.
    QCOMPARE(world->onStore(u"carol"_s, u"RETR"_s, u"s-private.txt"_s), u"refused"_s);
    // Alice shares her private file publicly through the catalogue. The store's answer to Carol
    // changes only once the sync passes the change on, so the check is polled for up to ten
    // seconds.
    const auto shared = files::sharePublicly(*alice, world->stored.value(u"s-private.txt"_s));
    QVERIFY(shared && *shared == files::PublicShare::Shared);
    QTRY_COMPARE_WITH_TIMEOUT(world->onStore(u"carol"_s, u"RETR"_s, u"s-private.txt"_s), u"allowed"_s, 10000);
}

void TestIsolation::theServerDecides_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("statement");
    // The rows psql counted or changed, or "refused".
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* name, const QString& who, const QString& statement, const QString& expected) {
        QTest::newRow(name) << who << statement << expected;
    };
    // Rows the asker may not see are neither counted nor changed, so another's read, update or
    // delete reports 0, while registrar and nobody are refused outright.
    const QString readPrivate = u"SELECT count(*) FROM lbname WHERE name = 'a-private.txt'"_s;
    const QString changePrivate = u"UPDATE lbname SET bz = 'x' WHERE name = 'a-private.txt'"_s;
    const QString removePrivate = u"DELETE FROM lbname WHERE name = 'a-private.txt'"_s;
    row("private file: owner reads", u"alice"_s, readPrivate, u"1"_s);
    row("private file: recipient reads", u"bob"_s, readPrivate, u"0"_s);
    row("private file: another reads", u"carol"_s, readPrivate, u"0"_s);
    row("private file: registrar reads", u"registrar"_s, readPrivate, u"refused"_s);
    row("private file: no account reads", u"nobody"_s, readPrivate, u"refused"_s);
    row("private file: owner changes", u"alice"_s, changePrivate, u"1"_s);
    row("private file: another changes", u"carol"_s, changePrivate, u"0"_s);
    row("private file: another deletes", u"carol"_s, removePrivate, u"0"_s);
    row("private file: owner deletes", u"alice"_s, removePrivate, u"1"_s);

    const QString readPublic = u"SELECT count(*) FROM lbname WHERE name = 'a-public.txt'"_s;
    row("public file: another reads", u"carol"_s, readPublic, u"1"_s);
    row("public file: registrar reads", u"registrar"_s, readPublic, u"refused"_s);
    row("public file: another changes", u"carol"_s, u"UPDATE lbname SET bz = 'x' WHERE name = 'a-public.txt'"_s,
        u"0"_s);
    row("public file: another deletes", u"carol"_s, u"DELETE FROM lbname WHERE name = 'a-public.txt'"_s, u"0"_s);

    // The copy given to Bob is a row of its own with us = 'bob'; the recipient and the giver both
    // see it, and Carol does not.
    const QString readCopy = u"SELECT count(*) FROM lbname WHERE name = 'a-shared.txt' AND us = 'bob'"_s;
    row("shared copy: recipient reads", u"bob"_s, readCopy, u"1"_s);
    row("shared copy: giver reads", u"alice"_s, readCopy, u"1"_s);
    row("shared copy: another reads", u"carol"_s, readCopy, u"0"_s);
    // Setting lx to '共享' is what this row's name calls making the copy public; the recipient is
    // refused it.
    row("shared copy: recipient makes it public", u"bob"_s,
        u"UPDATE lbname SET lx = '共享' WHERE name = 'a-shared.txt' AND us = 'bob'"_s, u"refused"_s);
    row("shared copy: recipient deletes it", u"bob"_s,
        u"DELETE FROM lbname WHERE name = 'a-shared.txt' AND us = 'bob'"_s, u"1"_s);
    row("shared copy: giver deletes the recipient's copy", u"alice"_s,
        u"DELETE FROM lbname WHERE name = 'a-shared.txt' AND us = 'bob'"_s, u"0"_s);
    // Only the owner may hand out copies: the recipient and another account are refused, whatever
    // the file, while the owner's insert for Carol adds one row.
    row("shared copy: recipient hands it on", u"bob"_s,
        u"INSERT INTO lbname (us, name, lx) VALUES ('carol', 'a-shared.txt', '分享')"_s, u"refused"_s);
    row("shared copy: another gives themselves one", u"carol"_s,
        u"INSERT INTO lbname (us, name, lx) VALUES ('carol', 'a-private.txt', '分享')"_s, u"refused"_s);
    row("shared copy: another gives a public file of the owner's", u"carol"_s,
        u"INSERT INTO lbname (us, name, lx) VALUES ('bob', 'a-public.txt', '分享')"_s, u"refused"_s);
    row("shared copy: owner gives one", u"alice"_s,
        u"INSERT INTO lbname (us, name, lx) VALUES ('carol', 'a-private.txt', '分享')"_s, u"1"_s);
    // A file row cannot be written under another's name or over a stored name another already
    // uses, and a stored name cannot be renamed even by its owner.
    row("file row: another claims the owner's stored name", u"carol"_s,
        u"INSERT INTO lbname (us, name, lx) VALUES ('carol', 'a-private.txt', 'x')"_s, u"refused"_s);
    row("file row: another writes one as the owner", u"carol"_s,
        u"INSERT INTO lbname (us, name, lx) VALUES ('alice', 'c.txt', 'x')"_s, u"refused"_s);
    row("file row: owner renames a stored name", u"alice"_s,
        u"UPDATE lbname SET name = 'b.txt' WHERE name = 'a-private.txt'"_s, u"refused"_s);

    // Account rows are readable by any signed-in account, but alice's password column is empty,
    // and an account not yet moved over stays invisible.
    const QString readAccount = u"SELECT count(*) FROM name WHERE us = 'alice'"_s;
    row("account row: owner reads", u"alice"_s, readAccount, u"1"_s);
    row("account row: another reads", u"carol"_s, readAccount, u"1"_s);
    row("account row: registrar reads", u"registrar"_s, readAccount, u"refused"_s);
    row("account row: no verifier in it", u"carol"_s,
        u"SELECT count(*) FROM name WHERE us = 'alice' AND password IS NOT NULL"_s, u"0"_s);
    row("account row: an account not moved over stays hidden", u"carol"_s,
        u"SELECT count(*) FROM name WHERE us = 'dave'"_s, u"0"_s);
    // The owner's update of her own level touches one row, and another's touches none. No account
    // may write a password, delete an account or insert one.
    row("account row: owner raises the level", u"alice"_s, u"UPDATE name SET jb = jb + 1 WHERE us = 'alice'"_s, u"1"_s);
    row("account row: another raises it", u"carol"_s, u"UPDATE name SET jb = jb + 1 WHERE us = 'alice'"_s, u"0"_s);
    row("account row: owner writes a password", u"alice"_s, u"UPDATE name SET password = 'x' WHERE us = 'alice'"_s,
        u"refused"_s);
    row("account row: another deletes", u"carol"_s, u"DELETE FROM name WHERE us = 'alice'"_s, u"refused"_s);
    row("account row: an account adds one", u"carol"_s,
        u"INSERT INTO name (us, password, jb) VALUES ('eve', NULL, 1)"_s, u"refused"_s);
    // Reading role verifiers, setting another's role password, calling the secret-change or
    // register function, and creating a function are all refused to these people.
    row("account: verifiers stay with the server", u"alice"_s, u"SELECT count(*) FROM pg_authid"_s, u"refused"_s);
    row("account: another's secret", u"carol"_s, u"ALTER ROLE \"{alice-role}\" PASSWORD 'x'"_s, u"refused"_s);
    row("account: another's secret by the function", u"registrar"_s,
        u"SELECT quillory_change_secret('SCRAM-SHA-256$4096:x')"_s, u"refused"_s);
    row("account: a function beside the tables", u"carol"_s,
        u"CREATE FUNCTION rtrim(bpchar) RETURNS text LANGUAGE sql AS $$SELECT 'alice'::text$$"_s, u"refused"_s);
    row("account: an account registers one", u"carol"_s, u"SELECT quillory_register('eve', 'SCRAM-SHA-256$4096:x')"_s,
        u"refused"_s);

    // Folders in fwjj follow the same rules: visible and changeable only by their us. A folder can
    // be neither added for another nor moved to another.
    const QString readFolder = u"SELECT count(*) FROM fwjj WHERE us = 'alice'"_s;
    row("folder: owner reads", u"alice"_s, readFolder, u"1"_s);
    row("folder: another reads", u"bob"_s, readFolder, u"0"_s);
    row("folder: registrar reads", u"registrar"_s, readFolder, u"refused"_s);
    row("folder: another renames", u"bob"_s, u"UPDATE fwjj SET wjj = 'x' WHERE us = 'alice'"_s, u"0"_s);
    row("folder: another deletes", u"bob"_s, u"DELETE FROM fwjj WHERE us = 'alice'"_s, u"0"_s);
    row("folder: another adds one to the owner", u"bob"_s,
        u"INSERT INTO fwjj (ind, wjj, us) VALUES (0, 'x', 'alice')"_s, u"refused"_s);
    row("folder: another moves one to the owner", u"bob"_s, u"UPDATE fwjj SET us = 'alice' WHERE us = 'bob'"_s, u"0"_s);
}

// asPerson runs the statement in psql under that person's own secret and answers with the number
// psql reported, or "refused".
void TestIsolation::theServerDecides()
{
    QFETCH(QString, who);
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    QCOMPARE(world->asPerson(who, statement), expected);
}

void TestIsolation::clientStatementsSeeWhatTheServerShows_data()
{
    // The client's own statements, as its windows send them, asked by each account: they name
    // another account's rows freely, and the server answers only with what the asker may see.
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("rows");
    const auto row = [](const char* name, const QString& who, const QString& statement, int rows) {
        QTest::newRow(name) << who << statement << rows;
    };
    // Statements that take a dialect get the Postgres one, the engine psql speaks to here.
    const catalogue::Dialect pg = catalogue::Dialect::Postgres;
    row("another's folder tree", u"carol"_s, statements::folderTree(u"alice"_s), 0);
    row("own folder tree", u"alice"_s, statements::folderTree(u"alice"_s), 1);
    row("another's folder listing", u"carol"_s, statements::folderListing(u"alice"_s, u"alice"_s, pg), 0);
    row("another's file by name", u"carol"_s, statements::ownFileRow(u"a-private.txt"_s, u"alice"_s), 0);
    row("a private file's rows", u"bob"_s, statements::anyFileRow(u"a-private.txt"_s), 0);
    row("a given file's rows, to its recipient", u"bob"_s, statements::anyFileRow(u"a-shared.txt"_s), 1);
    // The giver sees both her own row and Bob's copy, hence 2; Bob sees only his copy.
    row("a given file's rows, to its giver", u"alice"_s, statements::anyFileRow(u"a-shared.txt"_s), 2);
    row("a public file's rows", u"carol"_s, statements::anyFileRow(u"a-public.txt"_s), 1);
    // Of the a- files, Carol's search may find only a-public.txt.
    row("the search", u"carol"_s, statements::publicSearch(u"a-"_s, pg), 1);
    row("every folder", u"carol"_s, statements::allFolders(), 0);
    row("an account not moved over", u"carol"_s, statements::accountByName(u"dave"_s), 0);
    // A sign-in statement with an empty stored value must find no account.
    row("a sign-in by a stored value", u"carol"_s, statements::signIn(u"alice"_s, QString()), 0);
}

void TestIsolation::clientStatementsSeeWhatTheServerShows()
{
    QFETCH(QString, who);
    QFETCH(QString, statement);
    QFETCH(int, rows);
    std::unique_ptr<qjhs::Session> session = world->signIn(who);
    QVERIFY2(session, qPrintable(world->problem));
    Recordset rs;
    // Each statement is opened read-only on the session's own connection, so the server's row
    // rules apply to it.
    rs.open(statement, session->Conn(), CursorType::Keyset, LockType::ReadOnly);
    QCOMPARE(rs.recordCount(), rows);
    QVERIFY(rs.status());
}

void TestIsolation::clientServicesMeetTheServersRules()
{
    std::unique_ptr<qjhs::Session> bob = world->signIn(u"bob"_s);
    std::unique_ptr<qjhs::Session> carol = world->signIn(u"carol"_s);
    QVERIFY2(bob && carol, qPrintable(world->problem));

    // The search and the download check see what the server shows Carol: Alice's public file.
    const Result<QList<files::Entry>> found = files::search(*carol, u"a-"_s);
    // search and mayDownload go through Carol's and Bob's own sessions, so they report only what
    // the server lets each of them see.
    QVERIFY(found);
    QCOMPARE(found->size(), 1);
    QCOMPARE(found->first().name, u"a-public.txt"_s);
    QCOMPARE(files::mayDownload(*carol, u"a-private.txt"_s).value(), false);
    QCOMPARE(files::mayDownload(*bob, u"a-shared.txt"_s).value(), true);

    // What the client's own rules let through and the server refuses reaches the person in
    // Chinese, and changes nothing.
    const auto madePublic = files::sharePublicly(*bob, u"a-shared.txt"_s);
    // The server's refusal comes back as a failure whose reason is kRefusedByCatalogue.
    // shareWith's reason may carry more text after it, hence startsWith.
    QVERIFY(!madePublic);
    QCOMPARE(madePublic.failure().reason, catalogue::kRefusedByCatalogue);
    const auto handedOn = files::shareWith(*bob, u"a-shared.txt"_s, u"carol"_s);
    QVERIFY(!handedOn);
    QVERIFY2(
        handedOn.failure().reason.startsWith(catalogue::kRefusedByCatalogue), qPrintable(handedOn.failure().reason));
    // Read back through world->catalogue: no row went to Carol, Bob's copy kept its '分享' kind, and
    // his level is still 1.
    QCOMPARE(world->catalogue.scalar(u"SELECT count(*) FROM lbname WHERE us = 'carol'"_s).toInt(), 0);
    QCOMPARE(world->catalogue.scalar(u"SELECT lx FROM lbname WHERE us = 'bob' AND name = 'a-shared.txt'"_s)
                 .toString()
                 .trimmed(),
        u"分享"_s);
    QCOMPARE(world->catalogue.scalar(u"SELECT jb FROM name WHERE us = 'bob'"_s).toInt(), 1);
}

void TestIsolation::theSyncComesBackAfterTheCatalogueGoes()
{
    REQUIRE_STORE();
    // Upload leftovers, one two days old and one of now, as killed clients leave them.
    const QDir store(world->store->storeFolder());
    // Names in the .part form that a killed upload leaves behind. Only the first is backdated two
    // days, so the sync's clean-up must remove it and keep the fresh one.
    const QString old = store.filePath(u".quillory-1a2b-7old.txt.part"_s);
    const QString fresh = store.filePath(u".quillory-3c4d-9new.txt.part"_s);
    for (const QString& leftover : {old, fresh}) {
        QFile file(leftover);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("half") == 4 && file.flush());
        if (leftover == old)
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }

    // The catalogue drops the sync's connection, as a restart does; what changes meanwhile is set
    // once it is back, and the old leftover goes.
    world->catalogue.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'sync_%1'"_s.arg(
        world->catalogue.database()));
    // After the sync's connection is cut, Alice shares s-spare.txt with Carol. The store must
    // allow Carol's fetch within fifteen seconds, so the sync has to pick the change up on a new
    // connection.
    std::unique_ptr<qjhs::Session> alice = world->signIn(u"alice"_s);
    QVERIFY2(alice, qPrintable(world->problem));
    QCOMPARE(world->onStore(u"carol"_s, u"RETR"_s, u"s-spare.txt"_s), u"refused"_s);
    const auto shared = files::shareWith(*alice, world->stored.value(u"s-spare.txt"_s), u"carol"_s);
    QVERIFY(shared && *shared == files::UserShare::Shared);
    QTRY_COMPARE_WITH_TIMEOUT(world->onStore(u"carol"_s, u"RETR"_s, u"s-spare.txt"_s), u"allowed"_s, 15000);
    // The old leftover must go within five seconds after that, the fresh one must stay, and the
    // sync process must still be running.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(old), 5000);
    QVERIFY(QFile::exists(fresh));
    QVERIFY(world->sync.state() == QProcess::Running);
}

void TestIsolation::signInAndPasswordChange()
{
    // A wrong password is the sign-in's refusal, not a failure to reach the catalogue; so is a
    // name with no account. The session can register afterwards: it is the registrar's again.
    qjhs::Session session;
    QVERIFY(session.openCatalogue());
    for (const QString& name : {u"carol"_s, u"nobody"_s}) {
        // A wrong password or an unknown name is a successful Result holding an empty optional;
        // only a catalogue that cannot be reached gives a failure.
        const Result<std::optional<accounts::Account>> wrong = accounts::signIn(session, name, u"wrong-password"_s);
        QVERIFY2(wrong, qPrintable(wrong ? QString() : wrong.failure().reason));
        QVERIFY(!*wrong);
    }
    // Carol's name is taken; erin is new and is signed in below, so the rest of the test works on
    // a fresh account.
    const Result<accounts::Registration> taken = accounts::registerAccount(session, u"carol"_s, u"another-pw"_s);
    QVERIFY2(taken, qPrintable(taken ? QString() : taken.failure().reason));
    QCOMPARE(*taken, accounts::Registration::NameTaken);
    const Result<accounts::Registration> made = accounts::registerAccount(session, u"erin"_s, passwordOf(u"erin"_s));
    QVERIFY2(made, qPrintable(made ? QString() : made.failure().reason));
    QCOMPARE(*made, accounts::Registration::Created);

    // The saved sign-in holds the secret, never the password, and signs in with it.
    std::unique_ptr<qjhs::Session> erin = world->signIn(u"erin"_s);
    QVERIFY2(erin, qPrintable(world->problem));
    // UserPassword holds the secret derived from the name and the password, not the password
    // itself.
    QCOMPARE(erin->UserPassword, accounts::secretFor(u"erin"_s, passwordOf(u"erin"_s)).value());
    qjhs::Session saved;
    QVERIFY(saved.openCatalogue());
    // A fresh session checks the saved name and secret: the right secret matches, and any other
    // does not.
    QCOMPARE(accounts::savedPairMatches(saved, u"erin"_s, erin->UserPassword).value(), true);
    QCOMPARE(accounts::savedPairMatches(saved, u"erin"_s, u"not-the-secret"_s).value(), false);

    // A new password: the old secret no longer opens the catalogue, the new one does.
    QVERIFY(accounts::isOwnPassword(*erin, passwordOf(u"erin"_s)));
    // isOwnPassword checks a plain password against the signed-in account.
    QVERIFY(!accounts::isOwnPassword(*erin, u"wrong-password"_s));
    // The store's checks run only where the store started.
    const bool store = world->storeProblem.isEmpty();
    if (store)
        QCOMPARE(world->onStore(u"erin"_s, u"LIST"_s, {}), u"nothing"_s);
    QCOMPARE(accounts::changePassword(*erin, u"new-erin-pw"_s).value(), true);
    // Both servers at once: the old secret opens neither, the new one both.
    QCOMPARE(world->asPerson(u"erin"_s, u"SELECT 1"_s), u"refused"_s);
    if (store)
        QCOMPARE(world->onStore(u"erin"_s, u"LIST"_s, {}), u"refused"_s);
    // changedPasswords tells the world erin's new password, so asPerson and onStore sign in with
    // it from here on.
    world->changedPasswords.insert(u"erin"_s, u"new-erin-pw"_s);
    QCOMPARE(world->asPerson(u"erin"_s, u"SELECT 1"_s), u"1"_s);
    if (store)
        QCOMPARE(world->onStore(u"erin"_s, u"LIST"_s, {}), u"nothing"_s);
    qjhs::Session renewed;
    QVERIFY(renewed.openCatalogue());
    // The new password signs in on a fresh session, and erin's row still stores no password.
    const Result<std::optional<accounts::Account>> signedIn = accounts::signIn(renewed, u"erin"_s, u"new-erin-pw"_s);
    QVERIFY(signedIn && *signedIn);
    QCOMPARE(world->catalogue.scalar(u"SELECT count(*) FROM name WHERE us = 'erin' AND password IS NULL"_s).toInt(), 1);
}

void TestIsolation::movedOverByItsOldPassword()
{
    // An account of the shared catalogue before the switch: a wrong password moves nothing; the
    // right one gives it its role, its row loses the old hash, and its files are still its own.
    qjhs::Session session;
    QVERIFY(session.openCatalogue());
    // A wrong password leaves dave's old hash in his row, and psql still refuses dave.
    const Result<std::optional<accounts::Account>> wrong = accounts::signIn(session, u"dave"_s, u"not-daves"_s);
    QVERIFY2(wrong, qPrintable(wrong ? QString() : wrong.failure().reason));
    QVERIFY(!*wrong);
    QVERIFY(!world->catalogue.scalar(u"SELECT password FROM name WHERE us = 'dave'"_s).toString().isEmpty());
    QCOMPARE(world->asPerson(u"dave"_s, u"SELECT 1"_s), u"refused"_s);

    // The right password moves dave over: psql now lets him count his file row, the row's password
    // becomes null, and his file is still his own. quillory_move_overs keeps neither a sealed
    // value nor a verifier.
    std::unique_ptr<qjhs::Session> dave = world->signIn(u"dave"_s);
    QVERIFY2(dave, qPrintable(world->problem));
    QCOMPARE(world->asPerson(u"dave"_s, u"SELECT count(*) FROM lbname WHERE us = 'dave'"_s), u"1"_s);
    QVERIFY(world->catalogue.scalar(u"SELECT password FROM name WHERE us = 'dave'"_s).isNull());
    const Result<std::optional<files::Entry>> own = files::ownEntry(*dave, u"d-old.txt"_s);
    QVERIFY(own && *own);
    QCOMPARE(world->catalogue
                 .scalar(u"SELECT count(*) FROM quillory_move_overs WHERE sealed IS NOT NULL"
                         " OR verifier IS NOT NULL"_s)
                 .toInt(),
        0);
    // The store lets dave list only where it started.
    if (world->storeProblem.isEmpty())
        QCOMPARE(world->onStore(u"dave"_s, u"LIST"_s, {}), u"nothing"_s);

    // Five wrong tries in a row, and the sixth is refused before the checker sees it, even with the
    // right password.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each of the five wrong tries is a successful Result with no account. The sixth, with
        // gus's real password, is a failure carrying kTooManyTries, and psql still refuses gus.
        const Result<std::optional<accounts::Account>> tried = accounts::signIn(session, u"gus"_s, u"guess"_s);
        QVERIFY2(tried && !*tried, qPrintable(QString::number(attempt)));
    }
    const Result<std::optional<accounts::Account>> locked = accounts::signIn(session, u"gus"_s, passwordOf(u"gus"_s));
    QVERIFY(!locked);
    QCOMPARE(locked.failure().reason, accounts::peruser::kTooManyTries);
    QCOMPARE(world->asPerson(u"gus"_s, u"SELECT 1"_s), u"refused"_s);
}

void TestIsolation::commandLineFlow()
{
    REQUIRE_STORE();
    // quillory-cli on the world's settings, as a person at a terminal: register, sign in, store,
    // share, and another account finding and fetching what was shared, then a delete.
    QTemporaryDir folder;
    QFile file(folder.filePath(u"h-notes.txt"_s));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("Hank's notes\n") > 0);
    file.close();
    // register and login get the user name as an argument and only the password from the
    // environment. Later commands get both from QUILLORY_USER and QUILLORY_PASSWORD, and whoami
    // and mkdir get neither.
    const QStringList hank{u"QUILLORY_PASSWORD="_s + passwordOf(u"hank"_s)};
    const QStringList asHank{u"QUILLORY_USER=hank"_s, u"QUILLORY_PASSWORD="_s + passwordOf(u"hank"_s)};
    const QStringList asCarol{u"QUILLORY_USER=carol"_s, u"QUILLORY_PASSWORD="_s + passwordOf(u"carol"_s)};
    // ok runs quillory-cli and logs the arguments, status and error output on a non-zero status.
    // It returns the run either way, so each check can look at its status or its output.
    const auto ok = [&](const QStringList& arguments, const QStringList& environment) {
        const testing::Ran ran = testing::runCli(folder.path(), arguments, environment);
        if (ran.status != 0)
            qWarning() << arguments << ran.status << ran.err;
        return ran;
    };
    QCOMPARE(ok({u"register"_s, u"hank"_s}, hank).status, 0);
    QCOMPARE(ok({u"login"_s, u"hank"_s}, hank).status, 0);
    // Without any environment, whoami must name hank after the login.
    QVERIFY(ok({u"whoami"_s}, {}).out.startsWith(u"hank"_s));
    QCOMPARE(ok({u"mkdir"_s, u"docs"_s}, {}).status, 0);
    const testing::Ran put = ok({u"put"_s, u"docs"_s, file.fileName()}, asHank);
    QCOMPARE(put.status, 0);
    // put prints the stored name as the second tab-separated field, and it must end with the
    // uploaded file's own name.
    const QString stored = put.out.section(u'\t', 1).trimmed();
    QVERIFY2(stored.endsWith(u"h-notes.txt"_s), qPrintable(put.out));
    QCOMPARE(ok({u"share"_s, stored, u"--public"_s}, asHank).status, 0);

    // The public share reaches the store through the sync, so Carol's fetch is polled for up to
    // ten seconds before find and get run.
    QTRY_COMPARE_WITH_TIMEOUT(world->onStore(u"carol"_s, u"RETR"_s, stored), u"allowed"_s, 10000);
    QVERIFY(ok({u"find"_s, u"h-notes"_s}, asCarol).out.contains(stored));
    QTemporaryDir into;
    QCOMPARE(ok({u"get"_s, u"-o"_s, into.path(), stored}, asCarol).status, 0);
    QFile fetched(into.filePath(stored));
    QVERIFY(fetched.open(QIODevice::ReadOnly));
    QCOMPARE(fetched.readAll(), QByteArray("Hank's notes\n"));
    // Carol cannot delete Hank's file; Hank can delete a private one of his.
    QVERIFY(ok({u"rm"_s, stored}, asCarol).status != 0);
    // A second upload of the same file gets a stored name of its own and stays private. Hank
    // fetches and deletes it, after which the store refuses his fetch.
    const testing::Ran second = ok({u"put"_s, u"docs"_s, file.fileName()}, asHank);
    const QString secondName = second.out.section(u'\t', 1).trimmed();
    QTemporaryDir own;
    QCOMPARE(ok({u"get"_s, u"-o"_s, own.path(), secondName}, asHank).status, 0);
    QVERIFY(QFile::exists(own.filePath(secondName)));
    QCOMPARE(ok({u"rm"_s, secondName}, asHank).status, 0);
    QCOMPARE(world->onStore(u"hank"_s, u"RETR"_s, secondName), u"refused"_s);
}

QTEST_GUILESS_MAIN(TestIsolation)
#include "tst_isolation.moc"
