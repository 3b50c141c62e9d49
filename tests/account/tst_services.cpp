// The account, folder and file services on both engines, without a window: what each returns and
// what it leaves in the catalogue and on the FTP store.
#include "account/Accounts.h"
#include "account/PasswordHash.h"
#include "main/Folders.h"
#include "platform/Clock.h"
#include "support/CommitCuttingProxy.h"
#include "support/Files.h"
#include "support/FtpServer.h"
#include "support/TestCatalogue.h"
#include "transfer/Files.h"
#include "transfer/FtpChannel.h"
#include "transfer/StoreBatch.h"
#include "transfer/TransferProgress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <barrier>
#include <map>
#include <thread>

using namespace Qt::StringLiterals;
using testing::Engine;
using testing::TestCatalogue;

namespace {

// A session signed in as alice on an open catalogue.
struct Signed {
    Signed()
    {
        session.UserName = u"alice"_s;
        opened = session.openCatalogue();
    }
    qjhs::Session session;
    Outcome opened;
};

// alice's session on a fresh catalogue of that engine, storing to a real FTP server of its own.
struct OnServer {
    explicit OnServer(Engine engine)
        : tc(engine, server.configLines())
    {
    }
    testing::FtpServer server;
    QString serverError = server.start();
    TestCatalogue tc;
    Signed s;
};

} // namespace

// Fails the test when the FTP server did not start; skips or fails it when the engine is missing.
#define REQUIRE_ON_SERVER(world)                                                                                       \
    do {                                                                                                               \
        QVERIFY2((world).serverError.isEmpty(), qPrintable((world).serverError));                                      \
        REQUIRE_CATALOGUE((world).tc);                                                                                 \
    } while (false)

class TestServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accounts_data() { testing::engineRows(); }
    void accounts();
    void folders_data() { testing::engineRows(); }
    void folders();
    void files_data() { testing::engineRows(); }
    void files();
    void twoStoresOfOneNameInOneSecond();
    void racingStoresKeepEveryFile_data();
    void racingStoresKeepEveryFile();
    void aCommitWithoutAnswerKeepsItsFile();
    void aBatchIsPlacedTogether_data() { testing::engineRows(); }
    void aBatchIsPlacedTogether();
    void namesWithControlCharactersNeverReachTheServer();
    void aThousandStoresOfOneNameLeaveTheNextFree_data() { testing::engineRows(); }
    void aThousandStoresOfOneNameLeaveTheNextFree();
    void waitingForTheLockCanBeStopped_data() { testing::engineRows(); }
    void waitingForTheLockCanBeStopped();
    void aKilledClientsLeftoversAreRemoved_data() { testing::engineRows(); }
    void aKilledClientsLeftoversAreRemoved();
};

void TestServices::accounts()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    Signed s;
    QVERIFY(s.opened.ok());
    qjhs::Session& session = s.session;

    QCOMPARE(accounts::registerAccount(session, u"alice"_s, u"Secret1"_s).value(), accounts::Registration::Created);
    QVERIFY(passwords::isHash(session.UserPassword));
    QCOMPARE(accounts::registerAccount(session, u"alice "_s, u"Secret1"_s).value(), accounts::Registration::NameTaken);

    QVERIFY(!accounts::signIn(session, u"alice"_s, u"Secret2"_s).value());
    const std::optional<accounts::Account> account = accounts::signIn(session, u"alice"_s, u"Secret1 "_s).value();
    QVERIFY(account);
    QCOMPARE(account->name, u"alice"_s);
    QCOMPARE(account->storedPassword, session.UserPassword);
    QVERIFY(accounts::savedPairMatches(session, u"alice"_s, account->storedPassword).value());

    // A legacy row signs in once and is stored as a hash from then on.
    tc.addAccount(u"bob"_s, u"Plain1"_s);
    const std::optional<accounts::Account> bob = accounts::signIn(session, u"bob"_s, u"Plain1"_s).value();
    QVERIFY(bob && passwords::isHash(bob->storedPassword));
    QCOMPARE(tc.scalar(u"select password from name where us = 'bob'"_s).toString(), bob->storedPassword);
    // One whose upgrade fails still signs in as itself, with the value its row keeps.
    tc.addAccount(u"carol"_s, u"Plain2"_s);
    const bool sqlite = engine == Engine::Sqlite;
    tc.exec(sqlite ? u"create trigger refuse before update on name begin select raise(abort, 'refused'); end"_s
                   : u"create function refuse() returns trigger language plpgsql as $$begin raise exception "
                     u"'refused'; end$$; create trigger refuse before update on name for each row execute "
                     u"function refuse()"_s);
    const std::optional<accounts::Account> carol = accounts::signIn(session, u"carol"_s, u"Plain2"_s).value();
    tc.exec(sqlite ? u"drop trigger refuse"_s : u"drop trigger refuse on name; drop function refuse()"_s);
    QVERIFY(carol);
    QCOMPARE(carol->name, u"carol"_s);
    QCOMPARE(carol->storedPassword, u"Plain2"_s);

    QVERIFY(accounts::changePassword(session, u"Better2"_s).value());
    QVERIFY(accounts::signIn(session, u"alice"_s, u"Better2"_s).value());
    // The session still holds the old stored value: its row is not found again.
    QVERIFY(!accounts::changePassword(session, u"Other3"_s).value());

    QCOMPARE(accounts::level(session).value(), std::optional<QString>(u"1"_s));
    QVERIFY(accounts::raiseLevel(session, 3).ok());
    QCOMPARE(accounts::level(session).value(), std::optional<QString>(u"4"_s));
    session.UserName = u"nobody"_s;
    QCOMPARE(accounts::level(session).value(), std::optional<QString>());
}

void TestServices::folders()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    Signed s;
    qjhs::Session& session = s.session;

    QVERIFY(folders::createTopLevel(session, u"工作资料"_s).ok());
    const QString work = tc.scalar(u"select iad from fwjj where wjj = '工作资料'"_s).toString();
    QCOMPARE(folders::createSub(session, work, u"合同"_s).value(), folders::SubFolder::Created);
    QCOMPARE(folders::createSub(session, u"99999"_s, u"x"_s).value(), folders::SubFolder::NoParentRow);
    const QList<folders::FolderRow> rows = folders::tree(session).value();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).name, u"工作资料"_s);
    QCOMPARE(rows.at(0).parent.toInt(), 0);
    QCOMPARE(rows.at(1).parent.toString(), work);

    QCOMPARE(folders::remove(session, work, u"工作alice\\工作"_s).value(), folders::Removal::NotEmpty);
    const QString contract = rows.at(1).number;
    tc.addFile(u"alice"_s, u"1a.doc"_s, u"合同alice\\工作\\合同"_s);
    QCOMPARE(folders::remove(session, contract, u"合同alice\\工作\\合同"_s).value(), folders::Removal::NotEmpty);
    tc.exec(u"delete from lbname"_s);
    QCOMPARE(folders::remove(session, contract, u"合同alice\\工作\\合同"_s).value(), folders::Removal::Removed);
    QCOMPARE(folders::remove(session, work, u"工作alice\\工作"_s).value(), folders::Removal::Removed);
    QVERIFY(folders::tree(session).value().isEmpty());
}

void TestServices::files()
{
    QFETCH(Engine, engine);
    OnServer world(engine);
    REQUIRE_ON_SERVER(world);
    auto& [server, serverError, tc, s] = world;
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0)));
    qjhs::Session& session = s.session;
    wl::FtpChannel channel;
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"a.txt"_s), "mine");

    tc.addAccount(u"alice"_s, u"x"_s);
    tc.addAccount(u"bob"_s, u"y"_s);
    // 12a.txt is named by a row, 13a.txt stands on the server: the store takes 14a.txt.
    tc.addFile(u"bob"_s, u"12a.txt"_s, u"docsbob\\docs"_s);
    testing::writeFile(server.root() + u"/13a.txt"_s, "someone else's");
    const files::StoreRequest request{local.filePath(u"a.txt"_s), u"a.txt"_s, 4, 12, u"docsalice\\docs"_s, u"r"_s};
    const Result<files::Stored, files::StoreFailure> stored = files::store(session, channel, request);
    QVERIFY(stored);
    QCOMPARE(stored->name, u"14a.txt"_s);
    QCOMPARE(testing::readAll(server.root() + u"/14a.txt"_s), QByteArray("mine"));
    QCOMPARE(testing::readAll(server.root() + u"/13a.txt"_s), QByteArray("someone else's"));

    const QList<files::Entry> listed = files::inFolder(session, u"docs"_s).value();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().name, u"14a.txt"_s);
    QCOMPARE(listed.first().size, u"0.000M"_s);
    QCOMPARE(listed.first().remark, u"r"_s);
    QCOMPARE(files::ownEntry(session, u"14a.txt"_s).value()->name, u"14a.txt"_s);
    QVERIFY(!files::ownEntry(session, u"12a.txt"_s).value());

    QCOMPARE(files::sharePublicly(session, u"14a.txt"_s).value(), files::PublicShare::Shared);
    QCOMPARE(files::sharePublicly(session, u"14a.txt"_s).value(), files::PublicShare::AlreadyPublic);
    QCOMPARE(files::search(session, u"4a"_s).value().size(), 1);
    QVERIFY(files::search(session, u"12a"_s).value().isEmpty());
    // The toolbar refuses a public file.
    QVERIFY(!files::mayDelete(session, u"14a.txt"_s, true).value());

    QCOMPARE(files::shareWith(session, u"14a.txt"_s, u"bob"_s).value(), files::UserShare::Shared);
    QCOMPARE(files::shareWith(session, u"12a.txt"_s, u"bob"_s).value(), files::UserShare::NotTheUsersFile);
    // The menu deletes Alice's row and keeps the file that Bob's copy still names.
    std::optional<files::PendingDelete> pending = files::mayDelete(session, u"14a.txt"_s, false).value();
    QVERIFY(pending);
    QCOMPARE(pending->rowsNamingTheFile, 2);
    QVERIFY(files::remove(*pending, channel).ok());
    QVERIFY(QFile::exists(server.root() + u"/14a.txt"_s));
    QCOMPARE(tc.scalar(u"select count(*) from lbname where name = '14a.txt'"_s).toInt(), 1);
    platform::Clock::useSystemTime();
}

void TestServices::twoStoresOfOneNameInOneSecond()
{
    // Alice's upload is slow; while it runs Bob stores a file of the same name in the same
    // second. Both form "12a.txt"; each ends with its own file under a name of its own.
    testing::FtpServer server(testing::FtpServer::Kind::Pyftpdlib, testing::FtpOptions{.throttle = 2 * 1024 * 1024});
    QVERIFY(server.start().isEmpty());
    TestCatalogue tc(Engine::Sqlite, server.configLines());
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0)));
    Signed alice;
    Signed bob;
    bob.session.UserName = u"bob"_s;
    QTemporaryDir local;
    const QByteArray alicesBytes(8 * 1024 * 1024, 'A');
    QDir(local.path()).mkpath(u"alice"_s);
    QDir(local.path()).mkpath(u"bob"_s);
    testing::writeFile(local.filePath(u"alice/a.txt"_s), alicesBytes);
    testing::writeFile(local.filePath(u"bob/a.txt"_s), "bob's");

    wl::FtpChannel alicesChannel;
    wl::FtpChannel bobsChannel;
    transfer::TransferProgress progress;
    alicesChannel.setProgress(&progress);
    std::optional<Result<files::Stored, files::StoreFailure>> bobs;
    connect(&progress, &transfer::TransferProgress::progressed, this, [&](qint64 done, qint64) {
        if (done > 0 && !bobs)
            bobs = files::store(bob.session, bobsChannel,
                {local.filePath(u"bob/a.txt"_s), u"a.txt"_s, 5, 12, u"docsbob\\docs"_s, u"r"_s});
    });
    const Result<files::Stored, files::StoreFailure> alices = files::store(alice.session, alicesChannel,
        {local.filePath(u"alice/a.txt"_s), u"a.txt"_s, alicesBytes.size(), 12, u"docsalice\\docs"_s, u"r"_s});
    platform::Clock::useSystemTime();
    QVERIFY(bobs && *bobs && alices);
    QCOMPARE((*bobs)->name, u"12a.txt"_s);
    QCOMPARE(alices->name, u"13a.txt"_s);
    QCOMPARE(testing::readAll(server.root() + u"/12a.txt"_s), QByteArray("bob's"));
    QCOMPARE(testing::readAll(server.root() + u"/13a.txt"_s), alicesBytes);
    QCOMPARE(tc.scalar(u"select us from lbname where name = '12a.txt'"_s).toString(), u"bob"_s);
    QCOMPARE(tc.scalar(u"select us from lbname where name = '13a.txt'"_s).toString(), u"alice"_s);
    QCOMPARE(QDir(server.root()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestServices::racingStoresKeepEveryFile_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<testing::FtpServer::Kind>("kind");
    QTest::addColumn<QString>("mode");
    for (Engine engine : testing::kEngines) {
        // vsftpd as deployments run it, and pyftpdlib as the local store runs it: in passive mode,
        // for pyftpdlib 1.5.7 stops reading a session's commands once another session of the same
        // client quits with an active data connection pending.
        testing::engineRow(engine, "vsftpd") << engine << testing::FtpServer::Kind::Vsftpd << u"active"_s;
        testing::engineRow(engine, "local store") << engine << testing::FtpServer::Kind::Pyftpdlib << u"passive"_s;
    }
}

// Two clients store a file of one name in the same second, over and over, each on its own
// thread with its own catalogue connection and FTP session: every stored file keeps the bytes of
// the store whose row names it. Without the catalogue's lock around the name, both clients
// found the same name free and the second rename replaced the first file: each run of forty
// rounds showed it, on both engines.
void TestServices::racingStoresKeepEveryFile()
{
    QFETCH(Engine, engine);
    QFETCH(testing::FtpServer::Kind, kind);
    QFETCH(QString, mode);
    testing::FtpServer server(kind);
    if (const QString why = server.start(); !why.isEmpty()) {
        if (!qEnvironmentVariableIsSet("QUILLORY_TEST_REQUIRE_VSFTPD"))
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
    TestCatalogue tc(engine, server.configLines() + u"mode="_s + mode + u"\n"_s);
    REQUIRE_CATALOGUE(tc);
    QTemporaryDir local;
    const QStringList users{u"alice"_s, u"bob"_s};
    for (const QString& user : users)
        QVERIFY(QDir(local.path()).mkpath(user));

    constexpr int kRounds = 40;
    std::barrier together(2);
    std::map<QString, QByteArray> storedBytes[2];
    QString failures[2];
    const auto client = [&](int who) {
        Signed signedIn;
        signedIn.session.UserName = users.at(who);
        wl::FtpChannel channel;
        for (int round = 0; round < kRounds; ++round) {
            const QByteArray bytes = users.at(who).toUtf8() + ' ' + QByteArray::number(round);
            const QString path = local.filePath(users.at(who) + u"/same.txt"_s);
            testing::writeFile(path, bytes);
            together.arrive_and_wait();
            const Result<files::Stored, files::StoreFailure> stored = files::store(signedIn.session, channel,
                {path, u"same.txt"_s, bytes.size(), 0, u"docs"_s + users.at(who) + u"\\docs"_s, u"r"_s});
            if (!stored)
                failures[who] += stored.failure().reason + u'\n';
            else
                storedBytes[who][stored->name] = bytes;
        }
    };
    std::thread bob(client, 1);
    client(0);
    bob.join();
    QVERIFY2(failures[0].isEmpty() && failures[1].isEmpty(), qPrintable(failures[0] + failures[1]));
    QCOMPARE(tc.scalar(u"select count(*) from lbname"_s).toInt(), 2 * kRounds);
    QCOMPARE(tc.scalar(u"select count(distinct name) from lbname"_s).toInt(), 2 * kRounds);
    for (int who = 0; who < 2; ++who) {
        QCOMPARE(int(storedBytes[who].size()), kRounds);
        for (const auto& [name, bytes] : storedBytes[who]) {
            QCOMPARE(testing::readAll(server.root() + u'/' + name), bytes);
            QCOMPARE(tc.scalar(u"select us from lbname where name = '"_s + name + u"'"_s).toString(), users.at(who));
        }
    }
    QCOMPARE(QDir(server.root()).entryList(QDir::Files | QDir::Hidden).size(), 2 * kRounds);
}

// The catalogue fails over as the row's commit is sent: the commit went through but its answer
// never came. The row is found on the new connection, and its file stays.
void TestServices::aCommitWithoutAnswerKeepsItsFile()
{
    testing::FtpServer server;
    QVERIFY(server.start().isEmpty());
    TestCatalogue tc(Engine::Postgres, {}, TestCatalogue::Account::Owner);
    REQUIRE_CATALOGUE(tc);
    // The tables are made first, on a connection of its own: making them commits too.
    tc.db();
    testing::CommitCuttingProxy proxy;
    const int port = proxy.start(tc.server().section(u',', 1).toInt());
    QVERIFY(port > 0);
    tc.writeConfig(u"[catalogue]\nprovider=QPSQL\nsource=127.0.0.1,"_s + QString::number(port) + u"\ndatabase="_s
        + tc.database() + u"\nuser=sa\npassword=250913\noptions=sslmode=disable connect_timeout=5\n"_s
        + server.configLines());
    Signed alice;
    QVERIFY(alice.opened.ok());
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"a.txt"_s), "mine");
    wl::FtpChannel channel;
    const Result<files::Stored, files::StoreFailure> stored = files::store(
        alice.session, channel, {local.filePath(u"a.txt"_s), u"a.txt"_s, 4, 12, u"docsalice\\docs"_s, u"r"_s});
    QVERIFY2(stored, qPrintable(stored ? QString() : stored.failure().reason));
    QCOMPARE(stored->name, u"12a.txt"_s);
    QCOMPARE(tc.scalar(u"select count(*) from lbname where name = '12a.txt'"_s).toInt(), 1);
    QCOMPARE(testing::readAll(server.root() + u"/12a.txt"_s), QByteArray("mine"));
}

// Uploads wait under names of their own until the batch is placed; then each takes the first
// name free in the catalogue, on the server and among the batch's own files, and their rows come
// in one transaction: a row the catalogue refuses takes every file of its batch back.
void TestServices::aBatchIsPlacedTogether()
{
    QFETCH(Engine, engine);
    OnServer world(engine);
    REQUIRE_ON_SERVER(world);
    auto& [server, serverError, tc, s] = world;
    tc.addFile(u"bob"_s, u"12a.txt"_s, u"docsbob\\docs"_s);
    testing::writeFile(server.root() + u"/13b.txt"_s, "someone else's");
    QTemporaryDir local;
    QVERIFY(QDir(local.path()).mkpath(u"again"_s));
    const auto request = [&](const QString& path, int seconds, const QString& remark = u"r"_s) {
        testing::writeFile(local.filePath(path), path.toUtf8());
        const QString fileName = path.section(u'/', -1);
        return files::StoreRequest{
            local.filePath(path), fileName, qint64(path.size()), seconds, u"docsalice\\docs"_s, remark};
    };
    const auto serverFiles = [&] { return QDir(server.root()).entryList(QDir::Files | QDir::Hidden); };
    wl::FtpChannel channel;
    channel.Connect();
    files::StoreBatch batch(s.session, channel);
    for (const files::StoreRequest& each :
        {request(u"a.txt"_s, 12), request(u"b.txt"_s, 13), request(u"again/a.txt"_s, 12), request(u"c.txt"_s, 12)})
        QVERIFY(bool(batch.upload(each)));
    QCOMPARE(tc.scalar(u"select count(*) from lbname where us = 'alice'"_s).toInt(), 0);
    QCOMPARE(serverFiles().filter(u".quillory-"_s).size(), 4);

    const QList<files::StoreBatch::Placed> placed = batch.place();
    QStringList names;
    for (const files::StoreBatch::Placed& each : placed)
        names.append(each.result ? each.result->name : each.result.failure().reason);
    QCOMPARE(names, (QStringList{u"13a.txt"_s, u"14b.txt"_s, u"14a.txt"_s, u"12c.txt"_s}));
    QCOMPARE(testing::readAll(server.root() + u"/14a.txt"_s), QByteArray("again/a.txt"));
    QCOMPARE(testing::readAll(server.root() + u"/13b.txt"_s), QByteArray("someone else's"));
    QCOMPARE(tc.scalar(u"select count(*) from lbname where us = 'alice'"_s).toInt(), 4);
    const QStringList kept{u"12c.txt"_s, u"13a.txt"_s, u"13b.txt"_s, u"14a.txt"_s, u"14b.txt"_s};
    QCOMPARE(serverFiles(), kept);

    tc.exec(engine == Engine::Sqlite
            ? u"CREATE TRIGGER refuse BEFORE INSERT ON lbname WHEN NEW.bz = 'refuse' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s
            : u"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "IF NEW.bz = 'refuse' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$"_s);
    if (engine == Engine::Postgres)
        tc.exec(u"CREATE TRIGGER refuse BEFORE INSERT ON lbname FOR EACH ROW EXECUTE FUNCTION refuse()"_s);
    QVERIFY(bool(batch.upload(request(u"d.txt"_s, 20))));
    QVERIFY(bool(batch.upload(request(u"e.txt"_s, 20, u"refuse"_s))));
    for (const files::StoreBatch::Placed& each : batch.place()) {
        QVERIFY(!each.result);
        QCOMPARE(each.result.failure().step, files::StoreFailure::Step::Row);
    }
    QCOMPARE(tc.scalar(u"select count(*) from lbname where us = 'alice'"_s).toInt(), 4);
    QCOMPARE(serverFiles(), kept);
    channel.Release();
}

// A name with a line break would end a command and start another ("DELE victim"): it is refused
// before anything is sent, whichever call carries it, and a local file so named is not stored.
void TestServices::namesWithControlCharactersNeverReachTheServer()
{
    OnServer world(Engine::Sqlite);
    REQUIRE_ON_SERVER(world);
    auto& [server, serverError, tc, s] = world;
    testing::writeFile(server.root() + u"/victim"_s, "keep");
    testing::writeFile(server.root() + u"/1a.txt"_s, "a");
    const QString injected = u"x\r\nDELE victim"_s;
    QTemporaryDir local;
    testing::writeFile(local.filePath(injected), "bytes");
    wl::FtpChannel channel;
    channel.Connect();
    QCOMPARE(files::refusedForStore(QFileInfo(local.filePath(injected)), channel),
        std::optional<QString>(u"文件名含有控制字符，不能存储：x\\r\\nDELE victim"_s));
    const Result<files::Stored, files::StoreFailure> stored
        = files::storeOn(s.session, channel, {local.filePath(injected), injected, 5, 12, u"docsalice\\docs"_s, u"r"_s});
    QVERIFY(!stored);
    QVERIFY(!channel.exists(u"1"_s + injected).ok());
    QVERIFY(!channel.rename(u"1a.txt"_s, injected).ok());
    QVERIFY(!channel.remove(injected).ok());
    QVERIFY(!channel.upload(local.filePath(injected), u"2"_s + injected).ok());
    channel.Release();
    QCOMPARE(testing::readAll(server.root() + u"/victim"_s), QByteArray("keep"));
    QCOMPARE(QDir(server.root()).entryList(QDir::Files | QDir::Hidden), (QStringList{u"1a.txt"_s, u"victim"_s}));
    QCOMPARE(tc.scalar(u"select count(*) from lbname"_s).toInt(), 0);
}

// A nightly store of one name: however many stand, the next takes the first free number.
void TestServices::aThousandStoresOfOneNameLeaveTheNextFree()
{
    QFETCH(Engine, engine);
    OnServer world(engine);
    REQUIRE_ON_SERVER(world);
    auto& [server, serverError, tc, s] = world;
    tc.exec(u"insert into lbname (url, path, us, lx, name, siz, bz) with recursive n(i) as (select 12 union all "
            u"select i + 1 from n where i < 1012) select 'nightly.tar', 'p', 'bob', 'docsbob', "
            u"cast(i as varchar(12)) || 'nightly.tar', '0.001M', 'r' from n"_s);
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"nightly.tar"_s), "tar");
    wl::FtpChannel channel;
    const Result<files::Stored, files::StoreFailure> stored = files::store(
        s.session, channel, {local.filePath(u"nightly.tar"_s), u"nightly.tar"_s, 3, 12, u"docsalice"_s, u"r"_s});
    QVERIFY2(stored, qPrintable(stored ? QString() : stored.failure().reason));
    QCOMPARE(stored->name, u"1013nightly.tar"_s);
    QCOMPARE(stored->seconds, 1013);
    QCOMPARE(testing::readAll(server.root() + u"/1013nightly.tar"_s), QByteArray("tar"));
}

// Another client holds the catalogue's lock: a store waits for it, and a stop ends the wait.
void TestServices::waitingForTheLockCanBeStopped()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    Signed holder;
    Signed waiter;
    QVERIFY(holder.opened.ok() && waiter.opened.ok());
    catalogue::ExclusiveWrite held(holder.session.Conn());
    QVERIFY(held.begin().ok());
    catalogue::ExclusiveWrite waiting(waiter.session.Conn());
    QElapsedTimer waited;
    waited.start();
    const Outcome begun = waiting.begin([&waited] { return waited.elapsed() > 300; });
    QVERIFY(!begun);
    QCOMPARE(begun.failure().reason, u"已取消"_s);
    held.rollback();
    QVERIFY(waiting.begin().ok());
    waiting.rollback();
}

// A client killed after its rows claimed their names and before its files moved there leaves
// rows without files and its uploads, whose names carry what they were stored as: both go. A
// row whose file stands, and today's claim of a running client, stay.
void TestServices::aKilledClientsLeftoversAreRemoved()
{
    QFETCH(Engine, engine);
    OnServer world(engine);
    REQUIRE_ON_SERVER(world);
    auto& [server, serverError, tc, s] = world;
    const QDate yesterday = QDate::currentDate().addDays(-1);
    tc.addFile(u"bob"_s, u"12a.txt"_s, u"docsbob"_s, u"0.001M"_s, u"r"_s, yesterday);
    tc.addFile(u"bob"_s, u"13a.txt"_s, u"docsbob"_s, u"0.001M"_s, u"r"_s, yesterday);
    tc.addFile(u"bob"_s, u"14a.txt"_s, u"docsbob"_s, u"0.001M"_s, u"r"_s, QDate::currentDate());
    testing::writeFile(server.root() + u"/13a.txt"_s, "placed");
    const QString upload = u".quillory-0123456789abcdef-12-a.txt.part"_s;
    testing::writeFile(server.root() + u'/' + upload, "left");
    QFile file(server.root() + u'/' + upload);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
    file.close();
    wl::FtpChannel channel;
    channel.Connect();
    files::removeLeftovers(s.session, channel);
    channel.Release();
    QCOMPARE(QDir(server.root()).entryList(QDir::Files | QDir::Hidden), QStringList{u"13a.txt"_s});
    QCOMPARE(tc.scalar(u"select count(*) from lbname where name = '12a.txt'"_s).toInt(), 0);
    QCOMPARE(tc.scalar(u"select count(*) from lbname where name in ('13a.txt', '14a.txt')"_s).toInt(), 2);
}

QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
