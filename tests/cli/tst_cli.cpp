// quillory-cli as scripts run it: its commands and their output, exit statuses, sign-in, JSON,
// and an interrupt, against real catalogues and a real FTP server.
#include "account/PasswordHash.h"
#include "account/SavedSignIn.h"
#include "account/qjhs.h"
#include "platform/SettingsStore.h"
#include "support/CommandLine.h"
#include "support/Files.h"
#include "support/FtpServer.h"
#include "support/TestCatalogue.h"
#include "transfer/Files.h"
#include "transfer/FtpChannel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using testing::Engine;
using testing::FtpServer;
using testing::TestCatalogue;

namespace {

using testing::Ran;

// A deployment with alice (level 5, password Secret1) and bob, alice's folders docs, docs/sub
// and 共享, her file 1a.doc in docs and bob's public 2pub.doc, both on the FTP store.
struct World {
    // Members initialise in declaration order, so the server starts before tc is built from
    // server.configLines(). serverError keeps start()'s message, and an empty message means the
    // server is up.
    explicit World(Engine engine, testing::FtpOptions options = {})
        : server(FtpServer::Kind::Pyftpdlib, options)
        , serverError(server.start())
        , tc(engine, server.configLines())
    {
        // If the catalogue or the server is not ready, seeding is skipped and the object is left
        // half-built. REQUIRE_CLI_WORLD then fails the test and shows the reason.
        if (!tc.ready() || !serverError.isEmpty())
            return;
        // The third argument is the level. alice's 5 is what whoami prints as 5级.
        tc.addAccount(u"alice"_s, passwords::hash(u"Secret1"_s).value(), 5);
        tc.addAccount(u"bob"_s, passwords::hash(u"Secret2"_s).value(), 1);
        // addFolder returns the new folder's id, which becomes the parent of sub. A parent of 0
        // places a folder at the top.
        const int docs = tc.addFolder(u"alice"_s, u"docs"_s, 0);
        tc.addFolder(u"alice"_s, u"sub"_s, docs);
        tc.addFolder(u"alice"_s, u"共享"_s, 0);
        // The third argument is the row's lx value. commands() checks stored puts against the same
        // docsalice\docs text.
        tc.addFile(u"alice"_s, u"1a.doc"_s, u"docsalice\\docs"_s);
        tc.addFile(u"bob"_s, u"2pub.doc"_s, u"共享"_s);
        // The server root gets files named like the two rows, so get can fetch them and rm has
        // something to delete.
        testing::writeFile(server.root() + u"/1a.doc"_s, "alice's");
        testing::writeFile(server.root() + u"/2pub.doc"_s, "public");
        // new.txt sits in the local folder, where the put rows name it by a relative path. Its
        // bytes are checked after each put.
        testing::writeFile(local.filePath(u"new.txt"_s), "new bytes");
    }

    // Runs quillory-cli in the local folder, signed in as alice unless the environment says else.
    Ran run(
        const QStringList& arguments, const QStringList& environment = testing::kAsAlice, const QString& output = {})
    {
        // The command runs with local as its working folder, so relative names such as new.txt
        // resolve there.
        return testing::runCli(local.path(), arguments, environment, output);
    }

    // The where text is appended verbatim to a count over lbname. The default 1=1 counts every
    // row, which is 2 in a freshly seeded world.
    int rows(const QString& where = u"1=1"_s)
    {
        return tc.scalar(u"select count(*) from lbname where "_s + where).toInt();
    }

    FtpServer server;
    QString serverError;
    TestCatalogue tc;
    QTemporaryDir local;
};

// The do/while(false) wrapper makes the macro one statement. QVERIFY2 returns from the calling
// function on failure, so the macro belongs directly in a test slot.
#define REQUIRE_CLI_WORLD(world)                                                                                       \
    do {                                                                                                               \
        QVERIFY2((world).serverError.isEmpty(), qPrintable((world).serverError));                                      \
        REQUIRE_CATALOGUE((world).tc);                                                                                 \
    } while (false)

} // namespace

// Every slot builds its own World, so no catalogue, server folder or local file carries over
// between rows.
class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commands_data();
    void commands();
    // engineRows supplies one row per catalogue engine, so the test runs against each engine.
    void storedByOneDownloadedByTheOther_data() { testing::engineRows(); }
    void storedByOneDownloadedByTheOther();
    void savedSignIn();
    void noOptionTakesAPassword();
    void json();
    void wordsAndReasons_data();
    void wordsAndReasons();
    void aFirstAccountFromTheTerminal();
    void sessionsTheServerRefusesLeaveTheOthers();
    void severalPutsAtOnce_data() { testing::engineRows(); }
    void severalPutsAtOnce();
    void anInterruptEndsTheWaitForTheLock();
    void everyCommandPrintsOneJsonDocument_data();
    void everyCommandPrintsOneJsonDocument();
    void namesReachTheTerminalEscaped();
    void inputsThatCannotBeReadAreNamed();
    void outputThatCannotBeWrittenFails();
    void putOfManyFiles_data() { testing::engineRows(); }
    void putOfManyFiles();
    void interruptLeavesNothing_data();
    void interruptLeavesNothing();
};

void TestCli::commands_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");
    // The row lambda names each row for its engine through engineRow and puts the engine in the
    // first column. It returns the QTestData so the other columns chain on.
    for (Engine engine : testing::kEngines) {
        const auto row
            = [engine](const char* name) -> QTestData& { return testing::engineRow(engine, name) << engine; };
        row("whoami") << QStringList{u"whoami"_s} << 0 << u"alice\t5级\n"_s << QString();
        row("folders") << QStringList{u"folders"_s} << 0 << u"docs\ndocs/sub\n共享\n"_s << QString();
        // Each listing line is name, size, date and remark, separated by tabs.
        row("ls") << QStringList{u"ls"_s, u"docs"_s} << 0 << u"1a.doc\t0.001M\t2026-01-02\t备注\n"_s << QString();
        // Refusals exit with 3 and print nothing on stdout.
        row("ls, no such folder") << QStringList{u"ls"_s, u"nowhere"_s} << 3 << QString() << u"没有这个目录：nowhere"_s;
        row("find") << QStringList{u"find"_s, u"pub"_s} << 0 << u"2pub.doc\t0.001M\t2026-01-02\t备注\n"_s << QString();
        row("mkdir") << QStringList{u"mkdir"_s, u"docs/new"_s} << 0 << QString() << QString();
        row("mkdir, taken") << QStringList{u"mkdir"_s, u"docs/sub"_s} << 3 << QString() << u"目录已经存在：docs/sub"_s;
        row("rmdir, not empty") << QStringList{u"rmdir"_s, u"docs"_s} << 3 << QString()
                                << u"目录不为空，请先删除其中的子目录和文件！"_s;
        row("rmdir") << QStringList{u"rmdir"_s, u"docs/sub"_s} << 0 << QString() << QString();
        // %1 marks the prefix the command puts before the stored name. commands() fills it in from
        // the actual output.
        row("put") << QStringList{u"put"_s, u"docs"_s, u"new.txt"_s} << 0 << u"new.txt\t%1new.txt\n"_s << QString();
        row("put into the public folder") << QStringList{u"put"_s, u"共享"_s, u"new.txt"_s} << 3 << QString()
                                          << u"不能存储文件到'共享'或'分享'文件夹中！"_s;
        // A partial put exits with 5: new.txt is still stored and printed, and only the missing
        // file is reported.
        row("put, one file missing") << QStringList{u"put"_s, u"docs"_s, u"new.txt"_s, u"gone.txt"_s} << 5
                                     << u"new.txt\t%1new.txt\n"_s << u"没有可以传送的文件!：gone.txt"_s;
        // {local} stands for the temporary folder's path and is replaced when the output is
        // checked.
        row("get") << QStringList{u"get"_s, u"1a.doc"_s, u"2pub.doc"_s} << 0 << u"{local}/1a.doc\n{local}/2pub.doc\n"_s
                   << QString();
        row("get, not the user's") << QStringList{u"get"_s, u"3other.doc"_s} << 3 << QString()
                                   << u"没有这个文件：3other.doc"_s;
        row("get, unsafe name") << QStringList{u"get"_s, u"../1a.doc"_s} << 3 << QString()
                                << u"文件名不安全，不能下载：../1a.doc"_s;
        row("rm") << QStringList{u"rm"_s, u"1a.doc"_s} << 0 << QString() << QString();
        row("rm, a public file") << QStringList{u"rm"_s, u"2pub.doc"_s} << 3 << QString()
                                 << u"您无权限删除此文件！：2pub.doc"_s;
        row("share with bob") << QStringList{u"share"_s, u"1a.doc"_s, u"--with"_s, u"bob"_s} << 0
                              << u"1a.doc分享完毕，请让对方创建'分享'文件夹!奖励1分，恭喜您又升一级\n"_s << QString();
        row("share with nobody") << QStringList{u"share"_s, u"1a.doc"_s, u"--with"_s, u"nobody"_s} << 3 << QString()
                                 << u"没有这个用户：nobody"_s;
        row("share publicly") << QStringList{u"share"_s, u"1a.doc"_s, u"--public"_s} << 0
                              << u"1a.doc共享完毕，奖励3分，恭喜您又升三级!\n"_s << QString();
        row("share a public file") << QStringList{u"share"_s, u"2pub.doc"_s, u"--public"_s} << 3 << QString()
                                   << u"此文件已经是共享文件不能再次共享！"_s;
        // Usage mistakes exit with 1, before any catalogue work.
        row("usage: no folder") << QStringList{u"ls"_s} << 1 << QString() << u"用法：quillory-cli ls PATH"_s;
        row("usage: unknown option") << QStringList{u"ls"_s, u"docs"_s, u"--colour"_s} << 1 << QString()
                                     << u"未知选项：--colour（quillory-cli --help 列出选项）"_s;
        row("usage: unknown command") << QStringList{u"copy"_s} << 1 << QString()
                                      << u"没有这个命令：copy（quillory-cli --help 列出命令）"_s;
    }
}

void TestCli::commands()
{
    QFETCH(Engine, engine);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, error);
    World world(engine);
    REQUIRE_CLI_WORLD(world);
    const Ran ran = world.run(arguments);
    // The failure message carries stderr, so a wrong status shows the command's own reason.
    QVERIFY2(ran.status == status, qPrintable(u"status %1: %2"_s.arg(ran.status).arg(ran.err)));
    // A stored name starts with the seconds since the command began.
    QString expected = output;
    // For put rows, the stored name is the second tab field of the first line. For example,
    // 17new.txt minus its last 7 characters (new.txt) leaves 17, which fills %1. The file's bytes
    // on the server and its single row in docs are then checked.
    if (expected.contains(u"%1"_s)) {
        const QString stored = ran.out.section(u'\t', 1).section(u'\n', 0, 0);
        QVERIFY2(stored.endsWith(u"new.txt"_s) && stored.at(0).isDigit(), qPrintable(stored));
        expected = expected.arg(stored.chopped(7));
        QCOMPARE(testing::readAll(world.server.root() + u'/' + stored), QByteArray("new bytes"));
        QCOMPARE(world.rows(u"name = '"_s + stored + u"' and us = 'alice' and lx = 'docsalice\\docs'"_s), 1);
    }
    // replace works on a copy, so the expected text keeps its placeholder for nothing else.
    QCOMPARE(ran.out, QString(expected).replace(u"{local}"_s, world.local.path()));
    // Every error line starts with quillory-cli: and ends with a newline. A success must leave
    // stderr empty.
    if (error.isEmpty())
        QCOMPARE(ran.err, QString());
    else
        QCOMPARE(ran.err, u"quillory-cli: "_s + error + u"\n"_s);

    const QString command = arguments.first();
    // Repeating a successful get fails with 3 because the local files now exist. With --force the
    // same get succeeds.
    if (command == u"get" && status == 0) {
        QCOMPARE(testing::readAll(world.local.filePath(u"1a.doc"_s)), QByteArray("alice's"));
        QCOMPARE(testing::readAll(world.local.filePath(u"2pub.doc"_s)), QByteArray("public"));
        // Never replaced unless asked.
        QCOMPARE(world.run(arguments).status, 3);
        QCOMPARE(world.run(arguments + QStringList{u"--force"_s}).status, 0);
    }
    // rm removes both the server file and alice's only row.
    if (command == u"rm" && status == 0) {
        QVERIFY(!QFile::exists(world.server.root() + u"/1a.doc"_s));
        QCOMPARE(world.rows(u"us = 'alice'"_s), 0);
    }
    if (command == u"mkdir" && status == 0)
        QVERIFY(world.run({u"folders"_s}).out.contains(u"\ndocs/new\n"_s));
    // Refused commands leave the two seeded rows untouched. put is excluded because its partial
    // row stores new.txt even though it exits with 5.
    if (status != 0 && command != u"put")
        QCOMPARE(world.rows(), 2);
}

// Checks that the command line and the window's file service read each other's work on the same
// catalogue and server.
void TestCli::storedByOneDownloadedByTheOther()
{
    QFETCH(Engine, engine);
    World world(engine);
    REQUIRE_CLI_WORLD(world);
    // Put by the command line, fetched by the window's service.
    const Ran put = world.run({u"put"_s, u"docs"_s, u"new.txt"_s, u"-m"_s, u"夜间报告"_s});
    QCOMPARE(put.status, 0);
    // trimmed drops the line's newline, leaving only the stored name.
    const QString stored = put.out.section(u'\t', 1).trimmed();
    qjhs::Session session;
    session.UserName = u"alice"_s;
    QVERIFY(session.openCatalogue().ok());
    // docs holds the seeded 1a.doc plus the new file, hence two entries, with the new one last.
    const QList<files::Entry> listed = files::inFolder(session, u"docs"_s).value();
    QCOMPARE(listed.size(), 2);
    // The remark is compared trimmed, so padding in the stored remark does not matter.
    QCOMPARE(listed.last().remark.trimmed(), u"夜间报告"_s);
    wl::FtpChannel channel;
    QVERIFY(files::fetch(channel, stored, world.local.filePath(u"back.txt"_s)).ok());
    channel.Release();
    QCOMPARE(testing::readAll(world.local.filePath(u"back.txt"_s)), QByteArray("new bytes"));

    // Stored by the window's service, fetched by the command line.
    testing::writeFile(world.local.filePath(u"w.txt"_s), "from the window");
    // The 15 equals the byte length of "from the window", and the remark is r.
    const auto byWindow = files::store(
        session, channel, {world.local.filePath(u"w.txt"_s), u"w.txt"_s, 15, 40, u"docsalice\\docs"_s, u"r"_s});
    QVERIFY(byWindow);
    QDir(world.local.path()).mkdir(u"out"_s);
    // -o sends the download into out instead of the working folder.
    QCOMPARE(world.run({u"get"_s, byWindow->name, u"-o"_s, world.local.filePath(u"out"_s)}).status, 0);
    QCOMPARE(testing::readAll(world.local.filePath(u"out/"_s + byWindow->name)), QByteArray("from the window"));
}

// Checks the full cycle of a saved sign-in: login saves it, later commands use it, and logout
// removes it.
void TestCli::savedSignIn()
{
    World world(Engine::Sqlite);
    REQUIRE_CLI_WORLD(world);
    // Nothing saved and no name: not signed in.
    QCOMPARE(world.run({u"whoami"_s}, {}).status, 2);
    QCOMPARE(world.run({u"whoami"_s}, {u"QUILLORY_USER=alice"_s, u"QUILLORY_PASSWORD=wrong"_s}).status, 2);

    // Only the password file's first line counts: the second line does not stop the sign-in.
    testing::writeFile(world.local.filePath(u"pw"_s), "Secret1\nignored\n");
    const Ran login = world.run({u"login"_s, u"alice"_s, u"--password-file"_s, world.local.filePath(u"pw"_s)}, {});
    QCOMPARE(login.status, 0);
    // Saved as "记住账号" saves it: the stored hash, never the password, readable by its owner alone.
    const QString file = platform::SettingsStore(qjhs::kSettingsApplication).fileName();
    // The mask 0x0077 selects the group and other permission bits. None may be set on the settings
    // file.
    QCOMPARE(QFileInfo(file).permissions() & 0x0077, QFile::Permissions());
    QVERIFY(!testing::readAll(file).contains("Secret1"));
    const SavedSignIn saved = SavedSignIn::read(qjhs::kSettingsApplication);
    QCOMPARE(saved.user, u"alice"_s);
    // The saved value is a hash, so it is checked with passwords::verify rather than compared as
    // text.
    QVERIFY(passwords::verify(saved.password, u"Secret1"_s));

    // With no environment at all, whoami succeeds from the saved sign-in alone.
    QCOMPARE(world.run({u"whoami"_s}, {}).out, u"alice\t5级\n"_s);
    QCOMPARE(world.run({u"logout"_s}, {}).status, 0);
    QCOMPARE(world.run({u"whoami"_s}, {}).status, 2);
}

// Checks that a password can reach the command line only through a file, never as an option value.
void TestCli::noOptionTakesAPassword()
{
    World world(Engine::Sqlite);
    REQUIRE_CLI_WORLD(world);
    const Ran help = world.run({u"--help"_s}, {});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.contains(u"--password-file FILE"_s));
    QVERIFY(!help.out.contains(u"--password FILE"_s));
    // --password is not a known option, so the command stops with usage status 1 before any
    // sign-in.
    QCOMPARE(world.run({u"whoami"_s, u"--password"_s, u"Secret1"_s, u"--user"_s, u"alice"_s}, {}).status, 1);
}

void TestCli::json()
{
    World world(Engine::Sqlite);
    REQUIRE_CLI_WORLD(world);
    const QJsonDocument listed = QJsonDocument::fromJson(world.run({u"ls"_s, u"docs"_s, u"--json"_s}).out.toUtf8());
    // docs holds one file, and its size stays the same text as in the plain listing.
    QCOMPARE(listed.array().size(), 1);
    QCOMPARE(listed.array().first().toObject().value(u"name"_s).toString(), u"1a.doc"_s);
    QCOMPARE(listed.array().first().toObject().value(u"size"_s).toString(), u"0.001M"_s);
    const QJsonDocument me = QJsonDocument::fromJson(world.run({u"whoami"_s, u"--json"_s}).out.toUtf8());
    QCOMPARE(me.object().value(u"level"_s).toInt(), 5);
    const QJsonDocument folders = QJsonDocument::fromJson(world.run({u"folders"_s, u"--json"_s}).out.toUtf8());
    // Index 1 is docs/sub because folders come in the same order as the plain output: docs,
    // docs/sub, 共享.
    QCOMPARE(folders.array().at(1).toObject().value(u"path"_s).toString(), u"docs/sub"_s);
    const QJsonDocument stored
        = QJsonDocument::fromJson(world.run({u"put"_s, u"docs"_s, u"new.txt"_s, u"--json"_s}).out.toUtf8());
    // put prints a JSON array of stored names, each ending with the given name.
    QVERIFY(stored.array().first().toString().endsWith(u"new.txt"_s));
}

// Many files over one session: every line in the order given, every stored file with its own
// bytes and its row, no temporary file left.
void TestCli::putOfManyFiles()
{
    QFETCH(Engine, engine);
    World world(engine);
    REQUIRE_CLI_WORLD(world);
    QStringList given;
    for (int i = 0; i < 10; ++i) {
        given.append(u"f%1.txt"_s.arg(i));
        // Each file is its digit repeated 1000 + i times, so f3.txt is 1003 bytes of "3". Every
        // file's bytes differ from every other's.
        testing::writeFile(world.local.filePath(given.last()), QByteArray::number(i).repeated(1000 + i));
    }
    // A name beyond ASCII, a file that is not there, a second new.txt, which takes the next
    // free name, and a name with a trailing blank, which its stored name and row lack.
    testing::writeFile(world.local.filePath(u"年度报告.txt"_s), "年度");
    // other/new.txt shares its base name with new.txt, so the put must give the two different
    // stored names.
    QDir(world.local.path()).mkdir(u"other"_s);
    testing::writeFile(world.local.filePath(u"other/new.txt"_s), "other bytes");
    testing::writeFile(world.local.filePath(u"blank.txt "_s), "blank");
    // The order of the given list is the order the output lines must follow.
    given << u"年度报告.txt"_s << u"gone.txt"_s << u"new.txt"_s << u"other/new.txt"_s << u"blank.txt "_s;

    const Ran put = world.run(QStringList{u"put"_s, u"docs"_s} + given);
    // gone.txt is missing, so the run ends with 5 while storing the rest.
    QVERIFY2(put.status == 5, qPrintable(put.err));
    QCOMPARE(put.err, u"quillory-cli: 没有可以传送的文件!：gone.txt\n"_s);
    const QStringList lines = put.out.split(u'\n', Qt::SkipEmptyParts);
    QStringList expected = given;
    expected.removeAll(u"gone.txt"_s);
    QCOMPARE(lines.size(), expected.size());
    QSet<QString> names;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        // The first field repeats the name exactly as given, including other/new.txt and the
        // trailing blank of "blank.txt ".
        QCOMPARE(lines.at(k).section(u'\t', 0, 0), expected.at(k));
        const QString stored = lines.at(k).section(u'\t', 1);
        QVERIFY2(!stored.endsWith(u' '), qPrintable(stored));
        names.insert(stored);
        // Each stored server file must hold the same bytes as its local source.
        QCOMPARE(testing::readAll(world.server.root() + u'/' + stored),
            testing::readAll(world.local.filePath(expected.at(k))));
        QCOMPARE(world.rows(u"name = '"_s + stored + u"' and us = 'alice'"_s), 1);
    }
    // As many distinct stored names as files means the two new.txt files never collided.
    QCOMPARE(names.size(), expected.size());
    // The 1 is the seeded 1a.doc.
    QCOMPARE(world.rows(u"us = 'alice'"_s), 1 + int(expected.size()));
    // Hidden .quillory-* files on the server are uploads still in progress. None may remain after
    // the run.
    QVERIFY(QDir(world.server.root()).entryList({u".quillory-*"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestCli::interruptLeavesNothing_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("severalSessions");
    // An empty before list means only big.bin is sent.
    QTest::newRow("one file") << QStringList() << false;
    QTest::newRow("after two small files") << QStringList{u"a.txt"_s, u"b.txt"_s} << false;
    // The small files arrive while the big one moves on another session: they are told stored
    // before the interrupt and stay.
    QTest::newRow("after two small files, on several sessions") << QStringList{u"a.txt"_s, u"b.txt"_s} << true;
}

// The interrupted file is taken back; what was reported stored stays.
void TestCli::interruptLeavesNothing()
{
    QFETCH(QStringList, before);
    QFETCH(bool, severalSessions);
    // The throttle slows the server, so the 8 MiB file is still moving when the interrupt comes.
    World world(Engine::Sqlite, testing::FtpOptions{.throttle = 1024 * 1024});
    REQUIRE_CLI_WORLD(world);
    // Passive-mode configuration lets the put open several sessions.
    if (severalSessions)
        world.tc.writeConfig(world.server.configLines(testing::FtpServer::ClientMode::Passive));
    for (const QString& name : before)
        testing::writeFile(world.local.filePath(name), name.toUtf8());
    testing::writeFile(world.local.filePath(u"big.bin"_s), QByteArray(8 * 1024 * 1024, 'b'));
    QProcess process;
    testing::startCli(
        process, world.local.path(), QStringList{u"put"_s, u"docs"_s} + before + QStringList{u"big.bin"_s});
    // Once the big file's bytes are arriving on the server (the small ones are a few bytes).
    const auto bigArriving = [&] {
        // Only big.bin can grow past 1024 bytes, so any larger .quillory-* file means its upload
        // has begun.
        const QFileInfoList sent
            = QDir(world.server.root()).entryInfoList({u".quillory-*"_s}, QDir::Files | QDir::Hidden);
        return std::any_of(sent.begin(), sent.end(), [](const QFileInfo& file) { return file.size() > 1024; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(bigArriving(), 20000);
    // With several sessions, the small files must already have their rows before the interrupt.
    if (severalSessions)
        QTRY_COMPARE_WITH_TIMEOUT(world.rows(u"url in ('a.txt', 'b.txt')"_s), 2, 20000);
    // The pause lets more of big.bin arrive before the interrupt.
    QTest::qWait(500);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(20000));
    // 130 is 128 plus SIGINT's number 2, the usual status of a run ended by an interrupt.
    QCOMPARE(process.exitCode(), 130);
    // The expected list starts with the two seeded server files. Then each name the run reported
    // as stored is added.
    QStringList expected{u"1a.doc"_s, u"2pub.doc"_s};
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        expected.append(line.section(u'\t', 1));
    // alice's rows are the expected list minus bob's 2pub.doc. For example, two reported small
    // files give 4 names and 3 rows: 1a.doc, a and b.
    QCOMPARE(world.rows(u"us = 'alice'"_s), int(expected.size()) - 1);
    if (severalSessions)
        QCOMPARE(expected.size(), 2 + before.size());
    QStringList onServer = QDir(world.server.root()).entryList(QDir::Files | QDir::Hidden);
    onServer.sort();
    expected.sort();
    // The server holds exactly the reported files, so big.bin's partial upload is gone.
    QCOMPARE(onServer, expected);
}

void TestCli::wordsAndReasons_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Extra environment; without any, alice signs in.
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    // An empty environment list makes wordsAndReasons use the default signed-in run.
    const QStringList alice;
    // The as lambda builds an environment that signs in as alice with the given password. The
    // register rows use it to supply the new account's password.
    const auto as = [](const QString& password) {
        return QStringList{u"QUILLORY_USER=alice"_s, u"QUILLORY_PASSWORD="_s + password};
    };
    // -v is an unknown option, while -V and --version print the version.
    QTest::newRow("-v is no version") << QStringList{u"-v"_s} << alice << 1
                                      << u"quillory-cli: 未知选项：-v（quillory-cli --help 列出选项）"_s;
    QTest::newRow("-V") << QStringList{u"-V"_s} << alice << 0 << u"quillory-cli 0"_s;
    QTest::newRow("--version") << QStringList{u"--version"_s} << alice << 0 << u"quillory-cli 0"_s;
    QTest::newRow("--help") << QStringList{u"--help"_s} << alice << 0 << u"命令："_s;
    QTest::newRow("a command's help") << QStringList{u"put"_s, u"--help"_s} << alice << 0
                                      << u"用法：quillory-cli put [-m REMARK] PATH FILE…\n把文件存储到目录中"_s;
    QTest::newRow("an option without its value")
        << QStringList{u"put"_s, u"docs"_s, u"-m"_s} << alice << 1 << u"选项 -m 缺少值"_s;
    QTest::newRow("extra words") << QStringList{u"ls"_s, u"docs"_s, u"extra"_s} << alice << 1
                                 << u"quillory-cli: 用法：quillory-cli ls PATH"_s;
    // With no name and no terminal to ask on, login falls back to its usage text and status 1.
    QTest::newRow("login without a name or a terminal")
        << QStringList{u"login"_s} << QStringList{u"QUILLORY_PASSWORD=Secret1"_s} << 1
        << u"用法：quillory-cli login [NAME]"_s;
    QTest::newRow("rm of no file") << QStringList{u"rm"_s, u"nosuch"_s} << alice << 3 << u"没有这个文件：nosuch"_s;
    QTest::newRow("share of no file") << QStringList{u"share"_s, u"nosuch.txt"_s, u"--public"_s} << alice << 3
                                      << u"没有这个文件：nosuch.txt"_s;
    QTest::newRow("share of a public file") << QStringList{u"share"_s, u"2pub.doc"_s, u"--public"_s} << alice << 3
                                            << u"此文件已经是共享文件不能再次共享！"_s;
    // "alice " with a trailing blank still names alice, so the share is refused as a share with
    // oneself.
    QTest::newRow("share with oneself") << QStringList{u"share"_s, u"1a.doc"_s, u"--with"_s, u"alice "_s} << alice << 3
                                        << u"不能把文件分享给自己！"_s;
    // adir is a folder that wordsAndReasons creates in the local folder before running.
    QTest::newRow("put of a folder") << QStringList{u"put"_s, u"docs"_s, u"adir"_s} << alice << 3
                                     << u"只能存储文件，不能存储文件夹：adir"_s;
    QTest::newRow("register a taken name")
        << QStringList{u"register"_s, u"alice"_s} << as(u"Secret9"_s) << 3 << u"您输入的用户名已存在，请换名！"_s;
    // The password comes from QUILLORY_PASSWORD, so these rows need no terminal or password file.
    QTest::newRow("register a simple password")
        << QStringList{u"register"_s, u"carol"_s} << as(u"abc"_s) << 3 << u"密码过于简单"_s;
    QTest::newRow("register a Chinese name")
        << QStringList{u"register"_s, u"张三"_s} << as(u"Secret9"_s) << 3 << u"账户为中文"_s;
    QTest::newRow("register") << QStringList{u"register"_s, u"carol"_s} << as(u"Secret9"_s) << 0 << u"已注册：carol"_s;
}

// The words the command line takes and the reasons it gives, on the status they end with.
void TestCli::wordsAndReasons()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, status);
    QFETCH(QString, said);
    World world(Engine::Sqlite);
    REQUIRE_CLI_WORLD(world);
    QDir(world.local.path()).mkdir(u"adir"_s);
    // The level (jb) and the row count are taken first, so a refusal can be shown to change
    // neither.
    const int levelBefore = world.tc.scalar(u"select jb from name where us = 'alice'"_s).toInt();
    const int rowsBefore = world.rows();
    // An empty environment column runs with the default; otherwise the row's environment replaces
    // it.
    const Ran ran = environment.isEmpty() ? world.run(arguments) : world.run(arguments, environment);
    QVERIFY2(ran.status == status, qPrintable(ran.out + ran.err));
    const QString all = ran.out + ran.err;
    // said is searched for in stdout and stderr together, so a row need not say which stream
    // carries it.
    QVERIFY2(all.contains(said), qPrintable(all));
    // A refusal writes nothing and earns nothing.
    if (status != 0) {
        QCOMPARE(world.rows(), rowsBefore);
        QCOMPARE(world.tc.scalar(u"select jb from name where us = 'alice'"_s).toInt(), levelBefore);
    }
}

// On a catalogue without accounts the command line says how to make the first one, and makes it.
void TestCli::aFirstAccountFromTheTerminal()
{
    World world(Engine::Sqlite);
    REQUIRE_CLI_WORLD(world);
    // Deleting every account leaves the catalogue with no users.
    world.tc.exec(u"delete from name"_s);
    const Ran nobody = world.run({u"whoami"_s});
    QCOMPARE(nobody.status, 2);
    // The sign-in failure message points to the register command.
    QVERIFY2(nobody.err.contains(u"quillory-cli register NAME"_s), qPrintable(nobody.err));
    QTemporaryDir home;
    testing::writeFile(home.filePath(u"pw"_s), "Secret7\n");
    // The non-empty environment {X=1} keeps the default sign-in variables out. The password comes
    // from a file in its own temporary folder.
    QCOMPARE(world.run({u"register"_s, u"dave"_s, u"--password-file"_s, home.filePath(u"pw"_s)}, {u"X=1"_s}).status, 0);
    const Ran dave = world.run({u"whoami"_s}, {u"QUILLORY_USER=dave"_s, u"QUILLORY_PASSWORD=Secret7"_s});
    QVERIFY2(dave.status == 0, qPrintable(dave.err));
    // A newly registered account starts at level 1.
    QCOMPARE(dave.out, u"dave\t1级\n"_s);
}

// Four sessions asked for, two allowed by the server: the refused ones hand their files to the
// others, and every file is stored and fetched, in the order given.
void TestCli::sessionsTheServerRefusesLeaveTheOthers()
{
    // The server allows 2 sessions at most, while --transfers asks for 4.
    World world(Engine::Sqlite, testing::FtpOptions{.maxSessions = 2});
    REQUIRE_CLI_WORLD(world);
    world.tc.writeConfig(world.server.configLines(testing::FtpServer::ClientMode::Passive));
    QStringList names;
    for (int i = 0; i < 8; ++i) {
        names.append(u"s%1.txt"_s.arg(i));
        testing::writeFile(world.local.filePath(names.last()), names.last().toUtf8().repeated(100));
    }
    const Ran put = world.run(QStringList{u"put"_s, u"docs"_s, u"--transfers"_s, u"4"_s} + names);
    QVERIFY2(put.status == 0, qPrintable(put.err));
    QStringList given;
    QStringList stored;
    for (const QString& line : put.out.split(u'\n', Qt::SkipEmptyParts)) {
        given.append(line.section(u'\t', 0, 0));
        stored.append(line.section(u'\t', 1));
    }
    // Output lines come in the given order, whichever session stored each file.
    QCOMPARE(given, names);
    // url holds each file's name as given, so s% counts exactly the eight stored files.
    QCOMPARE(world.rows(u"url like 's%'"_s), names.size());
    QDir(world.local.path()).mkdir(u"back"_s);
    // get also asks for 4 transfers, so the server refuses the extra sessions here too.
    const Ran get = world.run(QStringList{u"get"_s, u"-o"_s, u"back"_s, u"--transfers"_s, u"4"_s} + stored);
    QVERIFY2(get.status == 0, qPrintable(get.err));
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(testing::readAll(world.local.filePath(u"back/"_s + stored.at(i))), names.at(i).toUtf8().repeated(100));
}

// Puts started at the same moment, as a script's jobs start them, each on a first run of the day
// (the daily clean-up due): each stores its files, none waits on or fails for another.
void TestCli::severalPutsAtOnce()
{
    QFETCH(Engine, engine);
    World world(engine);
    REQUIRE_CLI_WORLD(world);
    // Passive mode, as the local store runs: pyftpdlib stops reading a session's commands when
    // another session of the same client quits with an active data connection pending.
    world.tc.writeConfig(world.server.configLines(testing::FtpServer::ClientMode::Passive));
    // Three processes run together in each of three rounds.
    constexpr int kPuts = 3;
    for (int round = 0; round < 3; ++round) {
        // Each round clears the XDG_DATA_HOME folder, so all three puts start from the same empty
        // local state.
        QDir(qEnvironmentVariable("XDG_DATA_HOME")).removeRecursively();
        std::vector<std::unique_ptr<QProcess>> puts;
        for (int i = 0; i < kPuts; ++i) {
            const QString name = u"r%1p%2.txt"_s.arg(round).arg(i);
            testing::writeFile(world.local.filePath(name), name.toUtf8());
            auto process = std::make_unique<QProcess>();
            // The processes start without waiting on one another, so their runs overlap.
            testing::startCli(*process, world.local.path(), {u"put"_s, u"docs"_s, name});
            puts.push_back(std::move(process));
        }
        for (const auto& process : puts) {
            // Every process must end with 0 within 60 s, and stderr is shown if one does not.
            QVERIFY(process->waitForFinished(60000));
            QVERIFY2(process->exitCode() == 0, qPrintable(QString::fromUtf8(process->readAllStandardError())));
        }
        // In round 0 the pattern is r0p%%. arg fills only %1, and %% matches in LIKE like %, so it
        // counts r0p0.txt to r0p2.txt.
        QCOMPARE(world.rows(u"url like 'r%1p%%'"_s.arg(round)), kPuts);
    }
}

// Another writer holds the catalogue: the put waits for its lock, and an interrupt ends the wait
// at once, taking its upload back.
void TestCli::anInterruptEndsTheWaitForTheLock()
{
    World world(Engine::Sqlite);
    REQUIRE_CLI_WORLD(world);
    // BEGIN IMMEDIATE takes SQLite's write lock on the test's own connection and holds it until
    // the ROLLBACK.
    world.tc.exec(u"BEGIN IMMEDIATE"_s);
    QProcess process;
    testing::startCli(process, world.local.path(), {u"put"_s, u"docs"_s, u"new.txt"_s});
    // A hidden .quillory-* file on the server means the upload is under way.
    const auto uploaded = [&] {
        return !QDir(world.server.root()).entryList({u".quillory-*"_s}, QDir::Files | QDir::Hidden).isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(uploaded(), 20000);
    // Still running after a second means the put is waiting on the catalogue lock.
    QTest::qWait(1000);
    QCOMPARE(process.state(), QProcess::Running);
    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 130);
    // The interrupt must end the wait within 5 s, not when the lock is released.
    QVERIFY2(stopping.elapsed() < 5000, qPrintable(QString::number(stopping.elapsed())));
    world.tc.exec(u"ROLLBACK"_s);
    // After the lock is released, no row and no upload file remain.
    QCOMPARE(world.rows(u"url = 'new.txt'"_s), 0);
    QVERIFY(!uploaded());
}

void TestCli::everyCommandPrintsOneJsonDocument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("document");
    // Commands whose plain output differs from the others in shape each get a row, with the one
    // JSON document expected.
    QTest::newRow("login") << QStringList{u"login"_s, u"alice"_s} << u"{\"name\": \"alice\"}"_s;
    QTest::newRow("logout") << QStringList{u"logout"_s} << u"{}"_s;
    QTest::newRow("mkdir") << QStringList{u"mkdir"_s, u"docs/new"_s} << u"{\"path\": \"docs/new\"}"_s;
    QTest::newRow("rmdir") << QStringList{u"rmdir"_s, u"docs/sub"_s} << u"{\"path\": \"docs/sub\"}"_s;
    QTest::newRow("get") << QStringList{u"get"_s, u"1a.doc"_s}
                         << u"[{\"name\": \"1a.doc\", \"path\": \"LOCAL/1a.doc\"}]"_s;
    QTest::newRow("rm") << QStringList{u"rm"_s, u"1a.doc"_s} << u"[\"1a.doc\"]"_s;
    QTest::newRow("share publicly") << QStringList{u"share"_s, u"1a.doc"_s, u"--public"_s}
                                    << u"{\"name\": \"1a.doc\", \"public\": true}"_s;
    QTest::newRow("share with") << QStringList{u"share"_s, u"1a.doc"_s, u"--with"_s, u"bob"_s}
                                << u"{\"name\": \"1a.doc\", \"with\": \"bob\"}"_s;
}

void TestCli::everyCommandPrintsOneJsonDocument()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, document);
    World world(Engine::Sqlite);
    REQUIRE_CLI_WORLD(world);
    // --json goes after the command's own words.
    const Ran ran = world.run(arguments + QStringList{u"--json"_s});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QJsonParseError error;
    const QJsonDocument printed = QJsonDocument::fromJson(ran.out.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(ran.out));
    // Parsed documents are compared, so spacing and key order do not matter. LOCAL is replaced by
    // the temporary folder's path first.
    QCOMPARE(printed, QJsonDocument::fromJson(QString(document).replace(u"LOCAL"_s, world.local.path()).toUtf8()));
}

// A public file's name is someone else's text: its control characters arrive escaped.
void TestCli::namesReachTheTerminalEscaped()
{
    World world(Engine::Sqlite);
    REQUIRE_CLI_WORLD(world);
    // The name contains ESC and BEL control characters, stored as bob's public file.
    world.tc.addFile(u"bob"_s, u"3\x1b]0;owned\x07\x1b[2Jevil.doc"_s, u"共享"_s);
    const Ran found = world.run({u"find"_s, u"evil"_s});
    QCOMPARE(found.status, 0);
    QVERIFY2(!found.out.contains(QChar(0x1b)) && !found.out.contains(QChar(0x07)), qPrintable(found.out));
    // Each control character comes out as a \x escape written as text, and the rest of the name is
    // unchanged.
    QVERIFY2(found.out.startsWith(u"3\\x1b]0;owned\\x07\\x1b[2Jevil.doc\t"_s), qPrintable(found.out));
    // Even a refused name with ESC in it appears escaped in the error.
    const Ran refused = world.run({u"get"_s, u"x\x1b[2J"_s});
    QVERIFY(!refused.err.contains(QChar(0x1b)));
}

void TestCli::inputsThatCannotBeReadAreNamed()
{
    World world(Engine::Sqlite);
    REQUIRE_CLI_WORLD(world);
    const QString missingFile = world.local.filePath(u"no-such-password"_s);
    // A missing password file is a sign-in failure (2), and the message names its path.
    const Ran noPassword = world.run({u"whoami"_s, u"--user"_s, u"alice"_s, u"--password-file"_s, missingFile}, {});
    QCOMPARE(noPassword.status, 2);
    QVERIFY2(noPassword.err.contains(u"无法读取密码文件 "_s + missingFile), qPrintable(noPassword.err));
    const QString missingConfig = world.local.filePath(u"no-such.conf"_s);
    // A QUILLORY_CONFIG path that does not exist is an error (1), not a reason to create the file.
    const Ran noConfig = world.run({u"whoami"_s}, {u"QUILLORY_CONFIG="_s + missingConfig});
    QCOMPARE(noConfig.status, 1);
    QCOMPARE(noConfig.err, u"quillory-cli: QUILLORY_CONFIG 指定的配置文件不存在："_s + missingConfig + u"\n"_s);
    QVERIFY(!QFileInfo::exists(missingConfig));
}

void TestCli::outputThatCannotBeWrittenFails()
{
    World world(Engine::Sqlite);
    REQUIRE_CLI_WORLD(world);
    // /dev/full refuses every write, so the listing cannot be written and the command exits with
    // 1.
    const Ran ran = world.run({u"folders"_s}, testing::kAsAlice, u"/dev/full"_s);
    QCOMPARE(ran.status, 1);
    QVERIFY2(ran.err.contains(u"输出无法写入"_s), qPrintable(ran.err));
}

// No widgets are needed, since the command line runs as separate processes.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
