// An FTP tier of two vsftpd nodes that share one store folder, behind HAProxy in TCP mode: the
// control port balanced over both with health checks, each node's passive ports forwarded to it.
// The node that serves a transfer dies once some MiB have moved; the transfer resumes through
// the other node and ends byte-identical.
#include "support/Files.h"
#include "support/FtpServer.h"
#include "support/TestCatalogue.h"
#include "transfer/Files.h"
#include "transfer/FtpChannel.h"
#include "transfer/TransferProgress.h"

#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testing::FtpOptions;
using testing::FtpServer;

namespace {

// At kRate per node, 32 MiB takes about eight seconds on the wire, so the kill at 8 MiB comes
// roughly two seconds in, well before the end.
constexpr int kSize = 32 * 1024 * 1024;
constexpr int kRate = 4 * 1024 * 1024;
// Each node gets its own block of ten passive ports; both blocks come from one range of twenty.
constexpr int kPassivePorts = 10;

// A repeatable pattern of i*29 mod 251; for example, byte 9 is 261 mod 251 = 10. The product stays
// below 2^31 for every i under kSize (at most about 973 million), so the int arithmetic does not
// overflow.
QByteArray content()
{
    QByteArray bytes(kSize, '\0');
    for (int i = 0; i < kSize; ++i)
        bytes[i] = char(i * 29 % 251);
    return bytes;
}

// Two nodes on 127.0.0.2 and 127.0.0.3 and HAProxy on 127.0.0.1, all on one port.
struct Tier {
    // Members start in declaration order (store, work, port, passive, then a and b), so node()
    // reads a store path, port and passive base that are already set.
    Tier()
        : port(testing::freeLoopbackPort())
        , passive(testing::freeLoopbackPortRange(2 * kPassivePorts))
        , a(FtpServer::Kind::Vsftpd, node(u"127.0.0.2"_s, 0))
        , b(FtpServer::Kind::Vsftpd, node(u"127.0.0.3"_s, 1))
    {
    }
    // Stops haproxy first; the members, including a and b, are destroyed after the body in reverse
    // declaration order.
    ~Tier()
    {
        haproxy.kill();
        haproxy.waitForFinished(3000);
    }

    // Both nodes listen on the same port at different loopback addresses and serve the same store
    // folder, so either can carry on a transfer. Index 0 gets passive ports passive to passive+9,
    // and index 1 gets passive+10 to passive+19.
    FtpOptions node(const QString& address, int index) const
    {
        FtpOptions options;
        options.address = address;
        options.port = port;
        options.sharedRoot = store.path();
        options.passiveFirst = passive + index * kPassivePorts;
        options.passiveLast = options.passiveFirst + kPassivePorts - 1;
        options.maxRate = kRate;
        return options;
    }

    // Empty when the tier runs; otherwise why it cannot run here.
    QString start()
    {
        if (!QFileInfo::exists(u"/usr/sbin/haproxy"_s))
            return u"haproxy is not installed"_s;
        // If either node fails to start, its reason is returned and haproxy is never launched.
        for (FtpServer* server : {&a, &b}) {
            if (const QString why = server->start(); !why.isEmpty())
                return why;
        }
        // balance first sends connections to server a while it is up. Checks run every 300 ms; one
        // failure marks a server down and two successes bring it back. retries with option
        // redispatch let a failed connect go to b.
        QString config = u"global\n  maxconn 256\ndefaults\n  mode tcp\n  timeout connect 2s\n  timeout client 60s\n"
                         "  timeout server 60s\n  retries 3\n  option redispatch\n"
                         "frontend control\n  bind 127.0.0.1:%1\n  default_backend nodes\n"
                         "backend nodes\n  balance first\n"
                         "  server a 127.0.0.2:%1 check inter 300ms fall 1 rise 2\n"
                         "  server b 127.0.0.3:%1 check inter 300ms fall 1 rise 2\n"_s.arg(port);
        for (int index : {0, 1}) {
            const int first = passive + index * kPassivePorts;
            config += u"frontend passive%1\n  bind 127.0.0.1:%2-%3\n  default_backend data%1\n"
                      "backend data%1\n  server node 127.0.0.%4\n"_s.arg(index)
                          .arg(first)
                          .arg(first + kPassivePorts - 1)
                          .arg(index + 2);
        }
        testing::writeFile(work.filePath(u"haproxy.cfg"_s), config.toUtf8());
        haproxy.setProcessChannelMode(QProcess::MergedChannels);
        // -db keeps haproxy in the foreground, so the QProcess owns it and the destructor can kill
        // it.
        haproxy.start(u"/usr/sbin/haproxy"_s, {u"-f"_s, work.filePath(u"haproxy.cfg"_s), u"-db"_s});
        if (!haproxy.waitForStarted(5000))
            return u"haproxy did not start"_s;
        // Up to 50 tries, each waiting for an FTP 220 greeting relayed through haproxy, which
        // shows that a node answers behind it.
        for (int tries = 0; tries < 50; ++tries) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (socket.waitForConnected(200) && socket.waitForReadyRead(2000) && socket.readAll().startsWith("220"))
                return {};
            QThread::msleep(100);
        }
        // On failure, haproxy's merged output is returned as the reason.
        haproxy.waitForReadyRead(1000);
        return u"haproxy did not answer: "_s + QString::fromUtf8(haproxy.readAll());
    }

    // Points at haproxy, not at a node. Passive mode sends data connections through the forwarded
    // port ranges as well.
    wl::FtpAccount account() const
    {
        wl::FtpAccount account;
        account.host = u"127.0.0.1"_s;
        account.port = port;
        account.user = u"quillory"_s;
        account.password = u"250913"_s;
        account.mode = wl::FtpAccount::Mode::Passive;
        return account;
    }

    QStringList storeFiles() const { return QDir(store.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir store;
    QTemporaryDir work;
    int port;
    int passive;
    FtpServer a;
    FtpServer b;
    QProcess haproxy;
};

} // namespace

class TestTier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aNodeDiesMidTransfer_data();
    void aNodeDiesMidTransfer();
};

void TestTier::aNodeDiesMidTransfer_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("download") << false;
    QTest::newRow("store") << true;
}

void TestTier::aNodeDiesMidTransfer()
{
    QFETCH(bool, upload);
    Tier tier;
    // A tier that cannot start is skipped, unless QUILLORY_TEST_REQUIRE_VSFTPD is set, which turns
    // it into a failure.
    if (const QString why = tier.start(); !why.isEmpty()) {
        if (!qEnvironmentVariableIsSet("QUILLORY_TEST_REQUIRE_VSFTPD"))
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
    // Gives the store folder to the quillory user, the account the channel logs in as.
    QProcess::execute(u"chown"_s, {u"quillory:"_s, tier.store.path()});
    testing::TestCatalogue tc(
        testing::Engine::Sqlite, u"[ftp]\nhost=127.0.0.1\nport=%1\nmode=passive\n"_s.arg(tier.port));
    QTemporaryDir local;
    testing::writeFile(local.filePath(u"big.bin"_s), content());
    if (!upload)
        testing::writeFile(tier.store.path() + u"/7big.bin"_s, content());

    wl::FtpChannel channel(tier.account());
    transfer::TransferProgress progress;
    channel.setProgress(&progress);
    bool killed = false;
    connect(&progress, &transfer::TransferProgress::progressed, this, [&](qint64 done, qint64) {
        // The first node serves (balance first); it dies once 8 MiB have moved.
        if (!killed && done > 8 * 1024 * 1024) {
            killed = true;
            tier.a.kill();
        }
    });
    if (upload) {
        qjhs::Session session;
        session.UserName = u"alice"_s;
        QVERIFY(session.openCatalogue().ok());
        const auto stored = files::store(
            session, channel, {local.filePath(u"big.bin"_s), u"big.bin"_s, kSize, 7, u"docsalice\\docs"_s, u"r"_s});
        QVERIFY2(stored, qPrintable(stored ? QString() : stored.failure().reason));
        QCOMPARE(stored->name, u"7big.bin"_s);
        QCOMPARE(tc.scalar(u"select count(*) from lbname"_s).toInt(), 1);
    } else {
        const Outcome fetched = files::fetch(channel, u"7big.bin"_s, local.filePath(u"back.bin"_s));
        QVERIFY2(fetched.ok(), qPrintable(fetched.ok() ? QString() : fetched.failure().reason));
        QCOMPARE(testing::readAll(local.filePath(u"back.bin"_s)), content());
        channel.Release();
    }
    // Shows that node a died mid-transfer, so the bytes that followed went through b.
    QVERIFY(killed);
    QCOMPARE(testing::readAll(tier.store.path() + u"/7big.bin"_s), content());
    // The store holds only the finished file, with no partial upload left by the dead node.
    QCOMPARE(tier.storeFiles(), QStringList{u"7big.bin"_s});
    // The local folder holds big.bin, plus back.bin after a download.
    QCOMPARE(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).size(), upload ? 1 : 2);
}

QTEST_GUILESS_MAIN(TestTier)
#include "tst_tier.moc"
