// The local store (quillory-store): it serves the account the client's configuration names, read
// as the client reads it, never the built-in password, files for their owner alone, and a port
// that is taken in one clear line.
#include "platform/Configuration.h"
#include "support/Files.h"
#include "support/FtpServer.h"
#include "transfer/FtpChannel.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using platform::Configuration;

namespace {

// The store script inside the source tree named by QUILLORY_SOURCE_DIR; both helpers below run it
// with python3.
QString storeScript()
{
    return qEnvironmentVariable("QUILLORY_SOURCE_DIR") + u"/dist/linux/quillory-store"_s;
}

// The account the store reads from a configuration file.
QJsonObject storesAccount(const QString& config)
{
    // Loads the script with run_name 'store' so it runs as a module rather than a program, calls
    // its ftp_account on the file and prints the pair as JSON; a failed run, or one past 30 s,
    // gives an empty object whose fields read as empty strings.
    QProcess python;
    python.start(u"/usr/bin/python3"_s,
        {u"-c"_s,
            u"import json, runpy, sys; store = runpy.run_path(sys.argv[1], run_name='store'); "
            "user, password = store['ftp_account'](sys.argv[2]); print(json.dumps({'user': user, 'password': password}))"_s,
            storeScript(), config});
    python.waitForFinished(30000);
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// One store run: a temporary folder holds its settings file and the folder it serves, and the port
// is picked when the Store is made; the destructor kills the process and waits so none outlives
// its test.
struct Store {
    QTemporaryDir dir;
    QProcess process;
    int port = testing::freeLoopbackPort();

    QString config() const { return dir.filePath(u"quillory.conf"_s); }
    QString folder() const { return dir.filePath(u"store"_s); }

    // The settings file is written before the process starts, since the store finds it through
    // QUILLORY_CONFIG; a positive atPort replaces the Store's own port.
    void start(const QString& configText, int atPort = 0)
    {
        testing::writeFile(config(), configText.toUtf8());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QUILLORY_CONFIG"_s, config());
        process.setProcessEnvironment(environment);
        process.start(u"/usr/bin/python3"_s,
            {storeScript(), u"--port"_s, QString::number(atPort > 0 ? atPort : port), u"--folder"_s, folder()});
    }
    ~Store()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

} // namespace

class TestLocalStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheConfigurationAsTheClient_data();
    void readsTheConfigurationAsTheClient();
    void neverServesTheBuiltInPassword();
    void filesArriveForTheOwnerAlone();
    void aTakenPortIsOneLine();
};

// The test checks only that the store and Configuration agree on user and password, whatever the
// values, so rows with no user or no password count too.
void TestLocalStore::readsTheConfigurationAsTheClient_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << u"[ftp]\nuser=alice\npassword=s3cret\n"_s;
    QTest::newRow("a semicolon starts a comment") << u"[ftp]\npassword=se;cret\n"_s;
    QTest::newRow("quoted semicolon") << u"[ftp]\npassword=\"se;cret\"  \n"_s;
    QTest::newRow("backslash escape") << u"[ftp]\npassword=a\\b\n"_s;
    QTest::newRow("quotes inside") << u"[ftp]\npassword=\"quoted\"x\n"_s;
    QTest::newRow("commas and blanks") << u"[ftp]\npassword = a , b \n"_s;
    QTest::newRow("hex and octal") << u"[ftp]\npassword=\\x41\\102c\n"_s;
    QTest::newRow("continued line") << u"[ftp]\npassword=abc\\\ndef\n"_s;
    QTest::newRow("comment lines and other sections")
        << u"; mine\n[catalogue]\npassword=other\n[ftp]\nuser = bob \npassword=汉字 pass\n"_s;
    QTest::newRow("no password") << u"[ftp]\nuser=carol\n"_s;
    QTest::newRow("a second section adds") << u"[ftp]\nhost=x\n\n[ftp]\npassword=p2\n"_s;
}

void TestLocalStore::readsTheConfigurationAsTheClient()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString config = dir.filePath(u"quillory.conf"_s);
    testing::writeFile(config, file.toUtf8());
    // The path reaches Configuration through the environment before reload, and the store as an
    // argument.
    qputenv("QUILLORY_CONFIG", config.toUtf8());
    Configuration::reload();
    const QJsonObject account = storesAccount(config);
    QCOMPARE(account.value(u"user"_s).toString(), Configuration::value(Configuration::Key::FtpUser));
    QCOMPARE(account.value(u"password"_s).toString(), Configuration::value(Configuration::Key::FtpPassword));
}

void TestLocalStore::neverServesTheBuiltInPassword()
{
    // Each settings file gets its own Store, which must end by itself within 30 s with exit code
    // 1; trimming drops the final newline, so the message must fit one line.
    for (const QString& config : {u"[ftp]\nuser=quillory\n"_s, u"[ftp]\npassword=250913\n"_s}) {
        Store store;
        store.start(config);
        QVERIFY(store.process.waitForFinished(30000));
        QCOMPARE(store.process.exitCode(), 1);
        const QString said = QString::fromUtf8(store.process.readAllStandardError()).trimmed();
        QVERIFY2(said.contains(u"the built-in password is never served"_s) && !said.contains(u'\n'), qPrintable(said));
    }
}

void TestLocalStore::filesArriveForTheOwnerAlone()
{
    Store store;
    store.start(u"[ftp]\nuser=me\npassword=\"own;word\"\n"_s);
    // Polls with connects of up to 200 ms each, for up to 20 s, until the store accepts
    // connections.
    QVERIFY(QTest::qWaitFor(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(u"127.0.0.1"_s, quint16(store.port));
            return probe.waitForConnected(200);
        },
        20000));
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"a.txt"_s), "mine");
    wl::FtpAccount account;
    account.host = u"127.0.0.1"_s;
    account.port = store.port;
    account.user = u"me"_s;
    // The semicolon sits inside a quoted value, so the login works only if the store read the
    // value as the client does.
    account.password = u"own;word"_s;
    account.mode = wl::FtpAccount::Mode::Passive;
    wl::FtpChannel channel(account);
    channel.Connect();
    const Outcome put = channel.put(local.filePath(u"a.txt"_s), u"1a.txt"_s);
    channel.Release();
    QVERIFY2(put.ok(), qPrintable(put.ok() ? QString() : put.failure().reason));
    // Masking out the owner and user read/write bits must leave nothing: any group, other or
    // execute bit on the uploaded file fails the test.
    QCOMPARE(QFileInfo(store.folder() + u"/1a.txt"_s).permissions()
            & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
        QFile::Permissions());
    QCOMPARE(QFileInfo(store.folder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

void TestLocalStore::aTakenPortIsOneLine()
{
    // Listening on a port the system picks keeps it taken for the whole test, so the store must
    // fail to bind it; the message is compared in full, port included.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    Store store;
    store.start(u"[ftp]\npassword=x1\n"_s, taken.serverPort());
    QVERIFY(store.process.waitForFinished(30000));
    QCOMPARE(store.process.exitCode(), 1);
    const QString said = QString::fromUtf8(store.process.readAllStandardError()).trimmed();
    QCOMPARE(said, u"quillory-store: cannot listen on 127.0.0.1:%1: the port is taken"_s.arg(taken.serverPort()));
}

QTEST_GUILESS_MAIN(TestLocalStore)
#include "tst_localstore.moc"
