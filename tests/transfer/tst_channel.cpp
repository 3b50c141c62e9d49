/*
 * Checks the FTP transfer layer without any window: the size, name, time and name-safety rules,
 * the progress line built by TransferRate from timed byte samples, and FtpChannel against a real
 * local FTP server. Each channel test builds an account for the started server, calls Connect
 * before any command and Release at the end, and judges every command by the ok() of the Outcome
 * it returns. The round trip runs once per server kind, and the failure test checks that each
 * command reports its failure and leaves earlier local copies and the server folder untouched.
 */
#include "support/Files.h"
#include "support/FtpServer.h"
#include "support/TestCatalogue.h"
#include "transfer/FtpChannel.h"
#include "transfer/TransferRate.h"
#include "transfer/TransferRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testing::FtpServer;

namespace {

// Builds a loopback account on the test server's port; the default password is the one the other
// tests treat as correct, and the failure test passes "wrong" to make the login fail.
wl::FtpAccount accountOf(const FtpServer& server, const QString& password = u"250913"_s)
{
    wl::FtpAccount account;
    account.host = u"127.0.0.1"_s;
    account.port = server.port();
    account.user = u"quillory"_s;
    account.password = password;
    return account;
}

} // namespace

// Milliseconds after the start, and the bytes moved by then.
using Samples = QList<QPair<int, qint64>>;

class TestChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rules();
    void elapsedSeconds_data();
    void elapsedSeconds();
    void safeNames_data();
    void safeNames();
    void progressLine_data();
    void progressLine();
    void roundTrip_data();
    void roundTrip();
    void failuresAreReported_data();
    void failuresAreReported();
    void handles();
};

void TestChannel::rules()
{
    // Sizes are bytes over 1048576, printed with three decimals: 400 gives 0.00038, shown as
    // 0.000; 1000 gives 0.00095, rounded up to 0.001; 1572864 is exactly 1.5.
    QCOMPARE(transfer::sizeText(0), u"0.000M"_s);
    QCOMPARE(transfer::sizeText(400), u"0.000M"_s);
    QCOMPARE(transfer::sizeText(1000), u"0.001M"_s);
    QCOMPARE(transfer::sizeText(1572864), u"1.500M"_s);
    QCOMPARE(transfer::sizeInBytes(u"1.500M"_s), 1572864);
    QCOMPARE(transfer::sizeInBytes(u"0.250M"_s), 262144);
    // The way back multiplies by 1048576: 12.9 × 1048576 = 13526630.4, kept as 13526630; text that
    // does not parse gives 0.
    QCOMPARE(transfer::sizeInBytes(u"12.9M"_s), 13526630);
    QCOMPARE(transfer::sizeInBytes(u"junk"_s), 0);
    // A stored name is the elapsed seconds written in front of the file name, with no separator.
    QCOMPARE(transfer::storedName(0, u"report.doc"_s), u"0report.doc"_s);
    QCOMPARE(transfer::storedName(12, u"report.doc"_s), u"12report.doc"_s);
}

void TestChannel::elapsedSeconds_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<int>("seconds");
    QTest::newRow("same second") << QTime(10, 0, 0) << QTime(10, 0, 0) << 0;
    QTest::newRow("twelve") << QTime(10, 0, 0) << QTime(10, 0, 12) << 12;
    // The count wraps at midnight: 10 seconds to 00:00:00 plus 5 after it gives 15, not a negative
    // number.
    QTest::newRow("across midnight") << QTime(23, 59, 50) << QTime(0, 0, 5) << 15;
}

void TestChannel::elapsedSeconds()
{
    QFETCH(QTime, start);
    QFETCH(QTime, now);
    QFETCH(int, seconds);
    QCOMPARE(transfer::elapsedSeconds(start, now), seconds);
}

void TestChannel::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << u"12report.doc"_s << true;
    QTest::newRow("chinese") << u"3报告 2026.doc"_s << true;
    // Any slash, backslash, bare "..", CR/LF or empty name must be refused, since the name goes
    // into a server path and an FTP command line; a ".." inside a longer name is still allowed.
    QTest::newRow("slash") << u"1../../etc/passwd"_s << false;
    QTest::newRow("backslash") << u"1a\\b"_s << false;
    QTest::newRow("dot dot") << u".."_s << false;
    QTest::newRow("dots inside a name") << u"3report..v2.doc"_s << true;
    QTest::newRow("line break") << u"1a\r\nDELE x"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestChannel::safeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(transfer::isSafeStoredName(name), safe);
}

void TestChannel::progressLine_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("line");
    const qint64 mb = 1048576;
    QTest::newRow("nothing yet") << Samples{} << 200 * mb << u"已传送 0.0M / 200.0M"_s;
    // With less than a second of samples the line shows only the bytes moved, with no speed and no
    // time left.
    QTest::newRow("before the first second") << Samples{{0, 0}, {900, 5 * mb}} << 200 * mb << u"已传送 5.0M / 200.0M"_s;
    // 200 − 12.5 = 187.5M are left, and at the shown 3.2M a second this gives the 59 seconds in
    // the line.
    QTest::newRow("steady") << Samples{{0, 0}, {1000, 3 * mb}, {2000, 6 * mb}, {4000, 12 * mb + mb / 2}} << 200 * mb
                            << u"已传送 12.5M / 200.0M  3.2M/秒  剩余约 59 秒"_s;
    // The speed follows the last seconds: a fast start no longer counts once it is past.
    QTest::newRow("slowed down") << Samples{{0, 0}, {1000, 50 * mb}, {5000, 51 * mb}, {6000, 52 * mb}, {7000, 53 * mb},
        {8000, 54 * mb}} << 64 * mb
                                 << u"已传送 54.0M / 64.0M  1.0M/秒  剩余约 10 秒"_s;
    // No bytes in five seconds shows a speed of 0.0M and leaves out the time left rather than
    // dividing by zero.
    QTest::newRow("stalled") << Samples{{0, mb}, {5000, mb}} << 2 * mb << u"已传送 1.0M / 2.0M  0.0M/秒"_s;
}

void TestChannel::progressLine()
{
    QFETCH(Samples, samples);
    QFETCH(qint64, total);
    QFETCH(QString, line);
    transfer::TransferRate rate;
    for (const auto& [ms, bytes] : samples)
        rate.add(ms, bytes);
    QCOMPARE(rate.text(total), line);
}

void TestChannel::roundTrip_data()
{
    QTest::addColumn<FtpServer::Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // Mixed CR, LF and CRLF line ends, NUL and high bytes fail the comparison if the channel moves
    // files in text mode or stops at a NUL; sizeof − 1 drops only the closing NUL.
    static const char raw[] = "line\rCR\nLF\r\nCRLF\0NUL\0\xff\xfe end";
    const QByteArray binary(raw, sizeof raw - 1);
    for (FtpServer::Kind kind : {FtpServer::Kind::Pyftpdlib, FtpServer::Kind::Vsftpd}) {
        const QByteArray k = testing::serverName(kind).toLatin1();
        QTest::addRow("%s binary", k.constData()) << kind << u"0data.bin"_s << binary;
        QTest::addRow("%s chinese name", k.constData()) << kind << u"12报告.doc"_s << QByteArray("报告内容\r\n");
        QTest::addRow("%s empty file", k.constData()) << kind << u"3empty.txt"_s << QByteArray();
    }
}

void TestChannel::roundTrip()
{
    QFETCH(FtpServer::Kind, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    FtpServer server(kind);
    // A vsftpd that cannot start is skipped unless QUILLORY_TEST_REQUIRE_VSFTPD is set; a server
    // of the other kind that fails always fails the test.
    if (const QString why = server.start(); !why.isEmpty()) {
        if (kind == FtpServer::Kind::Vsftpd && !qEnvironmentVariableIsSet("QUILLORY_TEST_REQUIRE_VSFTPD"))
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"source"_s), content);

    wl::FtpChannel channel(accountOf(server));
    channel.Connect();
    QCOMPARE(channel.exists(name).value(), false);
    QVERIFY2(channel.put(local.filePath(u"source"_s), name).ok(), "upload");
    QCOMPARE(testing::readAll(server.root() + u'/' + name), content);
    // The server folder must hold exactly the one name, so an upload that leaves temporary or
    // partial files behind fails here.
    QCOMPARE(QDir(server.root()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QCOMPARE(channel.exists(name).value(), true);

    // A longer local file already sits at the target, so a download that does not truncate would
    // leave its tail after the content.
    testing::writeFile(local.filePath(name), "an earlier copy that is longer than the file");
    QVERIFY(channel.get(name, local.filePath(name)).ok());
    QCOMPARE(testing::readAll(local.filePath(name)), content);

    QVERIFY(channel.remove(name).ok());
    QVERIFY(!QFile::exists(server.root() + u'/' + name));
    // A second remove of the same name must still report success.
    QVERIFY2(channel.remove(name).ok(), "a file already gone counts as deleted");
    channel.Release();
}

void TestChannel::failuresAreReported_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("server down") << u"down"_s;
    QTest::newRow("wrong password") << u"password"_s;
    QTest::newRow("missing file") << u"missing"_s;
}

void TestChannel::failuresAreReported()
{
    QFETCH(QString, situation);
    FtpServer server;
    QVERIFY(server.start().isEmpty());
    wl::FtpAccount account = accountOf(server, situation == u"password" ? u"wrong"_s : u"250913"_s);
    if (situation == u"down")
        account.port = testing::freeLoopbackPort();
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"source"_s), "x");
    testing::writeFile(local.filePath(u"1kept.doc"_s), "earlier");

    wl::FtpChannel channel(account);
    channel.Connect();
    if (situation != u"missing") {
        const Outcome sent = channel.put(local.filePath(u"source"_s), u"1a.doc"_s);
        QVERIFY(!sent.ok());
        QVERIFY(!sent.failure().reason.isEmpty());
        // The failure text must never carry the account's password.
        QVERIFY(!sent.failure().reason.contains(u"250913"_s));
        QVERIFY(!channel.remove(u"1a.doc"_s).ok());
        QVERIFY(!channel.exists(u"1a.doc"_s).ok());
    }
    QVERIFY(!channel.get(u"1kept.doc"_s, local.filePath(u"1kept.doc"_s)).ok());
    QCOMPARE(testing::readAll(local.filePath(u"1kept.doc"_s)), QByteArray("earlier"));
    // Still two local files: a failed download leaves no partial or temporary file next to the
    // earlier copy it kept.
    QCOMPARE(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QVERIFY(QDir(server.root()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestChannel::handles()
{
    FtpServer server;
    QVERIFY(server.start().isEmpty());
    wl::FtpChannel channel(accountOf(server));
    QVERIFY(!channel.hasInternetHandle());
    channel.Connect();
    QVERIFY(channel.hasInternetHandle() && channel.hasConnection());
    channel.closeConnection();
    QVERIFY(!channel.hasConnection());
    // A command after closeConnection fails instead of reconnecting on its own.
    QVERIFY(!channel.remove(u"1a.doc"_s).ok());
    channel.closeInternet();
    // A second closeInternet on an already closed handle must be harmless.
    channel.closeInternet();
    channel.openAndConnect();
    QVERIFY(channel.hasConnection());
    channel.Release();
    QVERIFY(!channel.hasInternetHandle() && !channel.hasConnection());
}

QTEST_GUILESS_MAIN(TestChannel)
#include "tst_channel.moc"
