// The FTP channel as a real network meets it: passive mode, TLS, no proxy, legacy name encodings,
// cut connections, and the reasons a user reads when something fails.
#include "support/Files.h"
#include "support/FtpServer.h"
#include "transfer/FtpChannel.h"
#include "transfer/FtpReasons.h"
#include "transfer/TransferPool.h"
#include "transfer/TransferProgress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <curl/curl.h>
#include <dirent.h>

using namespace Qt::StringLiterals;
using testing::FtpOptions;
using testing::FtpServer;
using wl::FtpAccount;

// Drives wl::FtpChannel against local pyftpdlib or vsftpd servers that testing::FtpServer starts
// for each test, with FtpOptions making them misbehave: cut transfers, drop SIZE or REST, ignore
// QUIT, refuse stores or active mode, or keep legacy-encoded names. Each test adjusts an account
// from accountOf, builds a channel, and calls Connect before transferring and Release to close
// where it matters. It then checks the bytes on both sides, the server and local file counts, the
// server log and the exact reason text. The last test feeds reasonFor libcurl codes directly,
// without any server. The metatype declaration lets FtpAccount::Mode serve as a QTest data column.
Q_DECLARE_METATYPE(FtpAccount::Mode)

namespace {

// The base account for every test: loopback host, the port this server picked, and fixed
// credentials. Callers copy it and change mode, TLS, encoding, port or retries before building a
// channel.
FtpAccount accountOf(const FtpServer& server)
{
    FtpAccount account;
    account.host = u"127.0.0.1"_s;
    account.port = server.port();
    account.user = u"quillory"_s;
    account.password = u"250913"_s;
    return account;
}

// Byte i is i*37 mod 253; for example, byte 7 is 259 mod 253 = 6. The pattern repeats only every
// 253 bytes, so a resume at the wrong offset gives different bytes. A shift of 716800 (700 KiB)
// moves the pattern by 51, and comparing against content(size) catches it.
QByteArray content(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 37 % 253);
    return bytes;
}

// Starts the server, or skips the row when vsftpd cannot run here and CI does not ask for it.
#define START(server)                                                                                                  \
    do {                                                                                                               \
        if (const QString why = (server).start(); !why.isEmpty()) {                                                    \
            if (why.contains(u"vsftpd"_s) && !qEnvironmentVariableIsSet("QUILLORY_TEST_REQUIRE_VSFTPD"))               \
                QSKIP(qPrintable(why));                                                                                \
            QFAIL(qPrintable(why));                                                                                    \
        }                                                                                                              \
    } while (false)

bool activeModeTlsBroken()
{
    // libcurl packs its version into version_num, so a plain integer range check selects the
    // affected releases. Inside that range the channel refuses active mode over TLS before
    // connecting, and modesAndTls branches on this both to skip rows and to expect that refusal.
    const unsigned version = curl_version_info(CURLVERSION_NOW)->version_num;
    return version >= 0x075700 && version < 0x080000;
}

// The names in a folder as the bytes the file system holds.
QList<QByteArray> rawNames(const QString& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    // A failed opendir leaves dir null, so the loop never runs and the result is an empty list
    // rather than an error. Names stay undecoded bytes, so callers can compare the exact on-disk
    // encoding.
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        const QByteArray name(entry->d_name);
        // Dropping the dot entries makes an emptied folder compare equal to an empty list.
        if (name != "." && name != "..")
            names.append(name);
    }
    if (dir)
        ::closedir(dir);
    return names;
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the slot of the
// same name.
class TestNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modesAndTls_data();
    void modesAndTls();
    void proxyVariablesAreIgnored();
    void legacyNameEncoding();
    void cutTransfersResume_data();
    void cutTransfersResume();
    void serversWithoutExtensions_data();
    void serversWithoutExtensions();
    void closingDoesNotWaitForASilentServer();
    void staleUploadsAreRemoved_data();
    void staleUploadsAreRemoved();
    void fullLocalDisk();
    void longNames();
    void reasonsForRealCauses_data();
    void reasonsForRealCauses();
    void reasonWords_data();
    void reasonWords();
};

void TestNetwork::modesAndTls_data()
{
    QTest::addColumn<FtpServer::Kind>("kind");
    QTest::addColumn<FtpAccount::Mode>("mode");
    QTest::addColumn<bool>("tls");
    // Eight rows: two server kinds, times two modes, times plain or explicit TLS.
    for (FtpServer::Kind kind : {FtpServer::Kind::Pyftpdlib, FtpServer::Kind::Vsftpd}) {
        for (FtpAccount::Mode mode : {FtpAccount::Mode::Active, FtpAccount::Mode::Passive}) {
            for (bool tls : {false, true}) {
                QTest::addRow("%s %s %s", qPrintable(testing::serverName(kind)),
                    mode == FtpAccount::Mode::Active ? "active" : "passive", tls ? "explicit TLS" : "plain")
                    << kind << mode << tls;
            }
        }
    }
}

void TestNetwork::modesAndTls()
{
    QFETCH(FtpServer::Kind, kind);
    QFETCH(FtpAccount::Mode, mode);
    QFETCH(bool, tls);
    // With pyftpdlib and TLS, a row runs only when it is active mode and activeModeTlsBroken() is
    // true. That row ends at the early refusal check below, with no TLS handshake; every other
    // pyftpdlib TLS row is skipped.
    if (tls && kind == FtpServer::Kind::Pyftpdlib && !(mode == FtpAccount::Mode::Active && activeModeTlsBroken()))
        QSKIP("pyftpdlib 1.5.7 fails the TLS handshake of its data connections with libcurl 7.88, the curl command "
              "line included; vsftpd carries the TLS rows");
    FtpServer server(kind, FtpOptions{.tls = tls});
    START(server);
    FtpAccount account = accountOf(server);
    account.mode = mode;
    if (tls) {
        account.tls = FtpAccount::Tls::Explicit;
        // The server's own certificate as CA file lets the self-signed server pass verification;
        // the trust checks at the end clear it again.
        account.caFile = server.certificate();
    }
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"source"_s), content(300000));
    wl::FtpChannel channel(account);
    channel.Connect();
    // The name mixes digits and CJK characters, so the round trip also carries a non-ASCII name
    // through put, size, get and remove.
    const Outcome sent = channel.put(local.filePath(u"source"_s), u"12报告.doc"_s);
    if (tls && mode == FtpAccount::Mode::Active && activeModeTlsBroken()) {
        // Refused before connecting, with a reason that says what to set.
        QVERIFY(!sent.ok());
        QCOMPARE(sent.failure().reason, wl::activeModeOverTlsReason());
        QVERIFY(sent.failure().reason.contains(u"ftp/mode=passive"_s));
        // The refusal must not leave even a partial file on the server.
        QVERIFY(QDir(server.root()).isEmpty());
        return;
    }
    QVERIFY2(sent.ok(), qPrintable(sent.ok() ? QString() : sent.failure().reason));
    QCOMPARE(testing::readAll(server.root() + u"/12报告.doc"_s), content(300000));
    // The result of size() is unwrapped with value() and must equal an optional holding exactly
    // 300000.
    QCOMPARE(channel.size(u"12报告.doc"_s).value(), std::optional<qint64>(300000));
    QVERIFY(channel.get(u"12报告.doc"_s, local.filePath(u"back"_s)).ok());
    QCOMPARE(testing::readAll(local.filePath(u"back"_s)), content(300000));
    QVERIFY(channel.remove(u"12报告.doc"_s).ok());
    // Removing the file empties the root, so the file count after the pool section equals
    // names.size().
    QVERIFY(QDir(server.root()).isEmpty());
    channel.Release();

    // Several files on four sessions at once, each with its own data connections (and TLS
    // sessions); pyftpdlib in active mode keeps a client to one session (see FtpServer).
    if (!(kind == FtpServer::Kind::Pyftpdlib && mode == FtpAccount::Mode::Active)) {
        QStringList names;
        for (int i = 0; i < 8; ++i) {
            names.append(u"%1多.bin"_s.arg(i));
            testing::writeFile(local.filePath(names.last()), content(20000 + i));
        }
        // Four sessions share eight tasks, each session a channel built from account. take(i, {})
        // hands back the Outcome of task i. Sizes 20000+i differ per file, so a file stored under
        // the wrong name fails the byte comparison.
        transfer::TransferPool<Outcome> puts(
            4, names.size(),
            [&](wl::FtpChannel& session, qsizetype i) { return session.put(local.filePath(names.at(i)), names.at(i)); },
            account);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const Outcome put = puts.take(i, {}).value();
            QVERIFY2(put.ok(), qPrintable(put.ok() ? QString() : put.failure().reason));
        }
        transfer::TransferPool<Outcome> gets(
            4, names.size(),
            [&](wl::FtpChannel& session, qsizetype i) {
                return session.get(names.at(i), local.filePath(u"back-"_s + names.at(i)));
            },
            account);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const Outcome got = gets.take(i, {}).value();
            QVERIFY2(got.ok(), qPrintable(got.ok() ? QString() : got.failure().reason));
            QCOMPARE(testing::readAll(local.filePath(u"back-"_s + names.at(i))), content(20000 + int(i)));
        }
        // Hidden files are counted too, so a leftover dot-prefixed temporary upload would push the
        // count above eight.
        QCOMPARE(QDir(server.root()).entryList(QDir::Files | QDir::Hidden).size(), names.size());
    }

    if (!tls)
        return;
    // A server whose key is not the pinned one, or that nobody vouches for, gets no login.
    for (const QString& trust : {u"pin"_s, u"nothing"_s}) {
        // Both iterations drop the CA file and use passive mode; the only difference is whether a
        // pin is set. Both must end with the same untrusted-certificate reason.
        FtpAccount doubtful = account;
        doubtful.mode = FtpAccount::Mode::Passive;
        doubtful.caFile.clear();
        if (trust == u"pin")
            doubtful.pinnedPublicKey = u"sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="_s;
        wl::FtpChannel refused(doubtful);
        refused.Connect();
        const Outcome again = refused.put(local.filePath(u"source"_s), u"13a.doc"_s);
        QVERIFY(!again.ok());
        QCOMPARE(again.failure().reason, u"服务器证书不可信，没有登录"_s);
        if (kind == FtpServer::Kind::Pyftpdlib)
            QVERIFY2(!server.log().contains(u"USER quillory"_s), "the account was never sent");
    }
    // The right pin alone is trust enough for a self-signed server.
    FtpAccount pinned = account;
    pinned.mode = FtpAccount::Mode::Passive;
    pinned.caFile.clear();
    // server.pin() supplies the server's real key in the same "sha256//" form, and with no CA file
    // that match alone must allow the upload.
    pinned.pinnedPublicKey = server.pin();
    wl::FtpChannel trusted(pinned);
    trusted.Connect();
    QVERIFY(trusted.put(local.filePath(u"source"_s), u"14a.doc"_s).ok());
}

void TestNetwork::proxyVariablesAreIgnored()
{
    FtpServer server;
    START(server);
    // The port is free on loopback, so nothing listens there. A channel that routed through any of
    // these proxies would fail to connect instead of uploading.
    const QByteArray dead = "http://127.0.0.1:" + QByteArray::number(testing::freeLoopbackPort());
    for (const char* name : {"all_proxy", "ALL_PROXY", "ftp_proxy", "FTP_PROXY", "http_proxy"})
        qputenv(name, dead);
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"source"_s), "direct");
    wl::FtpChannel channel(accountOf(server));
    channel.Connect();
    const Outcome sent = channel.put(local.filePath(u"source"_s), u"1a.doc"_s);
    // The variables are cleared before any check. A failing QVERIFY returns from the slot and
    // would otherwise leave them set for later tests in this process.
    for (const char* name : {"all_proxy", "ALL_PROXY", "ftp_proxy", "FTP_PROXY", "http_proxy"})
        qunsetenv(name);
    QVERIFY2(sent.ok(), qPrintable(sent.ok() ? QString() : sent.failure().reason));
    QCOMPARE(testing::readAll(server.root() + u"/1a.doc"_s), QByteArray("direct"));
}

void TestNetwork::legacyNameEncoding()
{
    FtpServer server(FtpServer::Kind::Vsftpd, FtpOptions{.legacyNames = true});
    START(server);
    FtpAccount account = accountOf(server);
    account.encoding = "GBK";
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"source"_s), "报告内容");
    wl::FtpChannel channel(account);
    // nameFits runs before Connect, so it needs no session. The CJK name has a GBK form and the
    // emoji has none.
    QVERIFY(channel.nameFits(u"12报告.doc"_s));
    QVERIFY(!channel.nameFits(u"12😀.doc"_s));
    channel.Connect();
    QVERIFY(channel.put(local.filePath(u"source"_s), u"12报告.doc"_s).ok());
    // On the server's disk the name is the GBK bytes, as a Windows client stores it.
    QCOMPARE(rawNames(server.root()), QList<QByteArray>{QByteArray("12\xb1\xa8\xb8\xe6.doc")});
    QVERIFY(channel.get(u"12报告.doc"_s, local.filePath(u"back"_s)).ok());
    QCOMPARE(testing::readAll(local.filePath(u"back"_s)), QByteArray("报告内容"));
    QVERIFY(channel.remove(u"12报告.doc"_s).ok());
    // After remove, no raw entry of any encoding remains.
    QVERIFY(rawNames(server.root()).isEmpty());
}

void TestNetwork::cutTransfersResume_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<FtpAccount::Mode>("mode");
    QTest::newRow("upload, active") << true << FtpAccount::Mode::Active;
    QTest::newRow("upload, passive") << true << FtpAccount::Mode::Passive;
    QTest::newRow("download, active") << false << FtpAccount::Mode::Active;
    QTest::newRow("download, passive") << false << FtpAccount::Mode::Passive;
}

void TestNetwork::cutTransfersResume()
{
    QFETCH(bool, upload);
    QFETCH(FtpAccount::Mode, mode);
    // 2 MiB is 2097152 bytes, and the server drops the transfer after 716800 bytes, well before
    // the end.
    constexpr int kSize = 2 * 1024 * 1024;
    FtpServer server(FtpServer::Kind::Pyftpdlib, FtpOptions{.cutAfter = 700 * 1024});
    START(server);
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"source"_s), content(kSize));
    // The download rows read this file. Upload rows add 6big.bin, which is why the final count is
    // 2 for uploads and 1 for downloads.
    testing::writeFile(server.root() + u"/5big.bin"_s, content(kSize));
    FtpAccount account = accountOf(server);
    account.mode = mode;
    wl::FtpChannel channel(account);
    transfer::TransferProgress progress;
    // The spy keeps every emission of retrying with its arguments; exactly one is expected,
    // carrying 1 and 3.
    QSignalSpy retries(&progress, &transfer::TransferProgress::retrying);
    channel.setProgress(&progress);
    channel.Connect();
    if (upload) {
        QVERIFY(channel.put(local.filePath(u"source"_s), u"6big.bin"_s).ok());
        QCOMPARE(testing::readAll(server.root() + u"/6big.bin"_s), content(kSize));
    } else {
        QVERIFY(channel.get(u"5big.bin"_s, local.filePath(u"back"_s)).ok());
        QCOMPARE(testing::readAll(local.filePath(u"back"_s)), content(kSize));
    }
    // One retry, which went on from where the cut left it.
    QCOMPARE(retries.size(), 1);
    QCOMPARE(retries.first(), (QList<QVariant>{1, 3}));
    const QString log = server.log();
    // The FTP log shows how the channel continued: APPE appends to the partial upload, and REST
    // sets the offset for the download.
    QVERIFY2(log.contains(upload ? u"APPE "_s : u"REST "_s), "the transfer resumed rather than starting over");
    // Hidden files are counted, so a stray temporary upload would break the expected count.
    QCOMPARE(QDir(server.root()).entryList(QDir::Files | QDir::Hidden).size(), upload ? 2 : 1);
}

void TestNetwork::serversWithoutExtensions_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("noSize");
    QTest::addColumn<bool>("noRest");
    // The expected number of retrying emissions for the row.
    QTest::addColumn<int>("retries");
    // Without SIZE the cut upload cannot know what arrived: it starts over.
    QTest::newRow("upload, no SIZE") << true << true << false << 1;
    QTest::newRow("download, no SIZE") << false << true << false << 1;
    // Without REST the resume is refused, and the download starts over.
    QTest::newRow("download, no REST") << false << false << true << 2;
}

void TestNetwork::serversWithoutExtensions()
{
    QFETCH(bool, upload);
    QFETCH(bool, noSize);
    QFETCH(bool, noRest);
    QFETCH(int, retries);
    constexpr int kSize = 2 * 1024 * 1024;
    FtpServer server(
        FtpServer::Kind::Pyftpdlib, FtpOptions{.cutAfter = 700 * 1024, .noSize = noSize, .noRest = noRest});
    START(server);
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"source"_s), content(kSize));
    // The space in the name must survive exists and get intact.
    testing::writeFile(server.root() + u"/5big file.bin"_s, content(kSize));
    FtpAccount account = accountOf(server);
    account.mode = FtpAccount::Mode::Passive;
    wl::FtpChannel channel(account);
    transfer::TransferProgress progress;
    QSignalSpy retried(&progress, &transfer::TransferProgress::retrying);
    channel.setProgress(&progress);
    channel.Connect();
    // A name is there or not, whatever the server lacks.
    QCOMPARE(channel.exists(u"5big file.bin"_s).value(), true);
    QCOMPARE(channel.exists(u"6free.bin"_s).value(), false);
    if (upload) {
        const Outcome sent = channel.put(local.filePath(u"source"_s), u"6free.bin"_s);
        QVERIFY2(sent.ok(), qPrintable(sent.ok() ? QString() : sent.failure().reason));
        QCOMPARE(testing::readAll(server.root() + u"/6free.bin"_s), content(kSize));
    } else {
        const Outcome fetched = channel.get(u"5big file.bin"_s, local.filePath(u"back"_s));
        QVERIFY2(fetched.ok(), qPrintable(fetched.ok() ? QString() : fetched.failure().reason));
        QCOMPARE(testing::readAll(local.filePath(u"back"_s)), content(kSize));
    }
    QCOMPARE(retried.size(), retries);
    // Uploads end with the seeded file plus the upload on the server and only the source locally.
    // Downloads end with one server file and source plus back locally, with no temporary leftovers
    // on either side.
    QCOMPARE(QDir(server.root()).entryList(QDir::Files | QDir::Hidden).size(), upload ? 2 : 1);
    QCOMPARE(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).size(), upload ? 1 : 2);
}

void TestNetwork::closingDoesNotWaitForASilentServer()
{
    // silentQuit makes the server never answer QUIT, which is what Release sends while closing.
    FtpServer server(FtpServer::Kind::Pyftpdlib, FtpOptions{.silentQuit = true});
    START(server);
    wl::FtpChannel channel(accountOf(server));
    channel.Connect();
    // The exists call makes sure a logged-in session is open before Release is timed.
    QCOMPARE(channel.exists(u"1a.doc"_s).value(), false);
    QElapsedTimer closing;
    closing.start();
    channel.Release();
    // The server never answers QUIT; its response time-out would be a minute.
    QVERIFY2(closing.elapsed() < 15000, qPrintable(QString::number(closing.elapsed())));
}

void TestNetwork::staleUploadsAreRemoved_data()
{
    QTest::addColumn<FtpServer::Kind>("kind");
    QTest::newRow("pyftpdlib") << FtpServer::Kind::Pyftpdlib;
    QTest::newRow("vsftpd") << FtpServer::Kind::Vsftpd;
}

void TestNetwork::staleUploadsAreRemoved()
{
    QFETCH(FtpServer::Kind, kind);
    FtpServer server(kind);
    START(server);
    // Two days back is 172800 seconds, past the 86400-second threshold passed to staleUploads.
    const QDateTime twoDaysAgo = QDateTime::currentDateTimeUtc().addDays(-2);
    // The file is written first and then opened, because QFile::setFileTime acts on an open file.
    const auto place = [&server](const QString& name, const QDateTime& changed) {
        testing::writeFile(server.root() + u'/' + name, "part");
        QFile file(server.root() + u'/' + name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(changed, QFileDevice::FileModificationTime));
    };
    place(u".quillory-0123456789abcdef.part"_s, twoDaysAgo);
    place(u".quillory-fedcba9876543210.part"_s, QDateTime::currentDateTimeUtc());
    place(u"1old report.doc"_s, twoDaysAgo);
    place(u".quillory-notes"_s, twoDaysAgo);
    wl::FtpChannel channel(accountOf(server));
    channel.Connect();
    // The old temporary upload is stale; a running one, stored files and other names are not.
    QCOMPARE(channel.staleUploads(24 * 3600), QStringList{u".quillory-0123456789abcdef.part"_s});
    channel.Release();
}

void TestNetwork::fullLocalDisk()
{
    QTemporaryDir mountPoint;
    const QByteArray path = QFile::encodeName(mountPoint.path());
    // A 1 MiB tmpfs against the 3 MiB file written below makes the local disk run out partway
    // through the download.
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, mountPoint.path()}) != 0)
        QSKIP("a small tmpfs cannot be mounted here (root only)");
    // The guard is declared after mountPoint, so it unmounts before QTemporaryDir deletes the
    // directory, on every exit including a skip or failure in START.
    const auto unmount = qScopeGuard([&mountPoint] { QProcess::execute(u"umount"_s, {mountPoint.path()}); });
    FtpServer server;
    START(server);
    testing::writeFile(server.root() + u"/5big.bin"_s, content(3 * 1024 * 1024));
    wl::FtpChannel channel(accountOf(server));
    channel.Connect();
    const Outcome fetched = channel.get(u"5big.bin"_s, mountPoint.filePath(u"5big.bin"_s));
    QVERIFY(!fetched.ok());
    QCOMPARE(fetched.failure().reason, u"本机磁盘已满"_s);
    // A failed download must leave no partial file behind on the full disk.
    QCOMPARE(QDir(mountPoint.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestNetwork::longNames()
{
    FtpServer server;
    START(server);
    // 240 bytes: within the longest name a folder takes, with little room to spare.
    const QString name = u"1"_s + QString(239, u'n');
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"source"_s), "long");
    wl::FtpChannel channel(accountOf(server));
    channel.Connect();
    QVERIFY(channel.put(local.filePath(u"source"_s), name).ok());
    // The local copy takes the same long name, so the local side must also store a 240-byte name.
    const Outcome fetched = channel.get(name, local.filePath(name));
    QVERIFY2(fetched.ok(), qPrintable(fetched.ok() ? QString() : fetched.failure().reason));
    QCOMPARE(testing::readAll(local.filePath(name)), QByteArray("long"));
    // Only source and the fetched file remain locally, with no temporary file beside them.
    QCOMPARE(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestNetwork::reasonsForRealCauses_data()
{
    // cause selects the server option and account change that produce the failure; reason is the
    // exact text expected.
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("reason");
    // It says where it looked: the configured host and port.
    QTest::newRow("connection refused") << u"down"_s << u"服务器拒绝连接（127.0.0.1:%1）"_s;
    QTest::newRow("missing file") << u"missing"_s << u"服务器上没有这个文件"_s;
    QTest::newRow("disk full") << u"552"_s << u"服务器磁盘已满"_s;
    QTest::newRow("no permission") << u"553"_s << u"服务器上没有权限"_s;
    QTest::newRow("active mode refused")
        << u"no active"_s << u"数据连接没有建立（主动模式下服务器连不回本机，可在配置中设置 ftp/mode=passive）"_s;
    QTest::newRow("cut, no retries left") << u"cut"_s << u"连接中断"_s;
    QTest::newRow("untrusted certificate") << u"untrusted"_s << u"服务器证书不可信，没有登录"_s;
}

void TestNetwork::reasonsForRealCauses()
{
    QFETCH(QString, cause);
    QFETCH(QString, reason);
    FtpOptions options;
    // "552" gives 552 and "553" gives 553, while any non-numeric cause makes toInt() return 0.
    options.refuseStores = cause.toInt();
    options.noActive = cause == u"no active";
    // A 100 KiB cut against a 300 KiB upload, with retries set to 0 below, makes the first cut
    // final.
    options.cutAfter = cause == u"cut" ? 100 * 1024 : 0;
    options.tls = cause == u"untrusted";
    FtpServer server(FtpServer::Kind::Pyftpdlib, options);
    START(server);
    FtpAccount account = accountOf(server);
    if (cause == u"down")
        account.port = testing::freeLoopbackPort();
    if (cause == u"cut")
        account.retries = 0;
    if (cause == u"untrusted") {
        account.tls = FtpAccount::Tls::Explicit;
        // Passive mode and no CA file leave the self-signed certificate as the only cause, clear
        // of the active-mode-over-TLS refusal.
        account.mode = FtpAccount::Mode::Passive;
    }
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"source"_s), content(300 * 1024));
    wl::FtpChannel channel(account);
    channel.Connect();
    // Only the "missing" row downloads a name never written; every other row uploads.
    const Outcome done = cause == u"missing" ? channel.get(u"1gone.doc"_s, local.filePath(u"gone"_s))
                                             : channel.put(local.filePath(u"source"_s), u"1a.doc"_s);
    QVERIFY(!done.ok());
    QCOMPARE(done.failure().reason, reason.contains(u"%1"_s) ? reason.arg(account.port) : reason);
}

// These rows call reasonFor directly with a libcurl code, an FTP reply code, an errno value and
// the active-mode flag, so no server is needed.
void TestNetwork::reasonWords_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("reply");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown host") << int(CURLE_COULDNT_RESOLVE_HOST) << 0 << 0 << false << u"找不到服务器"_s;
    // The same libcurl code gives different words depending on errno: ECONNREFUSED here and
    // EHOSTUNREACH in the next row.
    QTest::newRow("refused") << int(CURLE_COULDNT_CONNECT) << 0 << ECONNREFUSED << false << u"服务器拒绝连接"_s;
    QTest::newRow("unreachable") << int(CURLE_COULDNT_CONNECT) << 0 << EHOSTUNREACH << false << u"无法连接到服务器"_s;
    QTest::newRow("login refused") << int(CURLE_LOGIN_DENIED) << 530 << 0 << false
                                   << u"服务器拒绝登录（账号或密码不对）"_s;
    QTest::newRow("time-out") << int(CURLE_OPERATION_TIMEDOUT) << 0 << 0 << false << u"连接超时"_s;
    QTest::newRow("cut") << int(CURLE_PARTIAL_FILE) << 426 << 0 << false << u"连接中断"_s;
    QTest::newRow("cut before the active data connection was taken")
        << int(CURLE_FTP_ACCEPT_FAILED) << 426 << 0 << true << u"连接中断"_s;
    QTest::newRow("disk full, 452") << int(CURLE_UPLOAD_FAILED) << 452 << 0 << false << u"服务器磁盘已满"_s;
    QTest::newRow("no permission, 550") << int(CURLE_QUOTE_ERROR) << 550 << 0 << false << u"服务器上没有权限"_s;
    // The active flag adds the ftp/mode=passive hint; the passive row below gets the bare
    // data-connection reason.
    QTest::newRow("active data connection never made")
        << int(CURLE_FTP_ACCEPT_TIMEOUT) << 0 << 0 << true
        << u"数据连接没有建立（主动模式下服务器连不回本机，可在配置中设置 ftp/mode=passive）"_s;
    QTest::newRow("passive data connection not made")
        << int(CURLE_FTP_CANT_GET_HOST) << 0 << 0 << false << u"数据连接没有建立"_s;
    QTest::newRow("pin does not match") << int(CURLE_SSL_PINNEDPUBKEYNOTMATCH) << 0 << 0 << false
                                        << u"服务器证书不可信，没有登录"_s;
    // The fallback wraps the libcurl message text, which the test passes in from
    // curl_easy_strerror.
    QTest::newRow("anything else") << int(CURLE_WEIRD_SERVER_REPLY) << 0 << 0 << false
                                   << u"传送出错（Weird server reply）"_s;
}

void TestNetwork::reasonWords()
{
    QFETCH(int, code);
    QFETCH(int, reply);
    QFETCH(int, systemError);
    QFETCH(bool, active);
    QFETCH(QString, reason);
    // The aggregate fields go in the order code, libcurl message, FTP reply, errno, active flag.
    QCOMPARE(wl::reasonFor({code, QString::fromUtf8(curl_easy_strerror(CURLcode(code))), reply, systemError, active}),
        reason);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
