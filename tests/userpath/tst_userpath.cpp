// A user's path through the real program: quillory runs under Xvfb and is driven with real key
// presses and mouse clicks (xdotool), as a person drives it: the sign-in, three stores one after
// another through the real file dialog with a typed path, a download, a public share, a share
// with another account, a search and a delete. The rows are read afterwards on a connection of
// the test's own, once the program has ended.
//
// Without a window manager every window opens where the program puts it: the main window at the
// screen's top left. The points clicked below are those of its fixed layout (twips at 96 dpi).
#include "support/Files.h"
#include "support/FtpServer.h"
#include "support/TestCatalogue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using testing::Engine;
using testing::FtpServer;
using testing::TestCatalogue;

namespace {

// Points of the main window.
constexpr QPoint kDocsFolder{79, 124};
constexpr QPoint kRemark{63, 441};
constexpr QPoint kStoreButton{53, 52};
constexpr QPoint kDownloadButton{102, 52};
constexpr QPoint kSearchBox{50, 86};
constexpr QPoint kSearchButton{151, 52};
constexpr QPoint kShareButton{200, 52};
constexpr QPoint kShareWithButton{251, 52};
constexpr QPoint kDeleteButton{348, 52};
// The list's rows: the first, and the distance between two.
constexpr QPoint kFirstRow{199, 115};
constexpr int kRowHeight = 21;

const QString kMainTitle = u"QuilloryBOX"_s;

struct Window {
    qulonglong id = 0;
    QString title;
};

// An X server of its own and the xdotool commands a person's hands stand for.
class Desktop {
public:
    ~Desktop()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    QString start()
    {
        if (!QFileInfo::exists(u"/usr/bin/Xvfb"_s) || !QFileInfo::exists(u"/usr/bin/xdotool"_s))
            return u"Xvfb and xdotool are needed (scripts/test.sh installs them)"_s;
        // Xvfb picks a free display itself and says which once it takes connections: a number
        // chosen here could still be held by a server on its way out. It never resets: by default
        // it does whenever its last client leaves (each xdotool call here), and refuses the program
        // if it connects meanwhile.
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(u"/usr/bin/Xvfb"_s,
            {u"-displayfd"_s, u"1"_s, u"-noreset"_s, u"-screen"_s, u"0"_s, u"1280x1024x24"_s, u"-nolisten"_s,
                u"tcp"_s});
        if (!QTest::qWaitFor([this] { return m_server.canReadLine(); }, 20000))
            return u"Xvfb did not start"_s;
        m_display = u":"_s + QString::fromLatin1(m_server.readLine()).trimmed();
        return {};
    }

    QString display() const { return m_display; }
    // Whether the X server still runs, or how it ended: for a failure's message.
    QString serverState() const
    {
        if (m_server.state() == QProcess::Running)
            return u"running"_s;
        return u"ended with %1 (%2)"_s.arg(m_server.exitCode()).arg(m_server.errorString());
    }

    QString xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_display);
        tool.setProcessEnvironment(environment);
        tool.start(u"/usr/bin/xdotool"_s, arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The program's visible windows, the newest last.
    QList<Window> windows() const
    {
        QList<Window> found;
        // Every window with a title: the screen's root has none.
        const QString ids = xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"."_s});
        for (const QString& line : ids.split(u'\n', Qt::SkipEmptyParts)) {
            const qulonglong id = line.toULongLong();
            found.append({id, xdotool({u"getwindowname"_s, QString::number(id)})});
        }
        std::sort(found.begin(), found.end(), [](const Window& a, const Window& b) { return a.id < b.id; });
        return found;
    }

    // Windows other than the main window: boxes, dialogs, the progress window.
    QList<Window> others() const
    {
        QList<Window> found = windows();
        found.removeIf([](const Window& w) { return w.title == kMainTitle; });
        return found;
    }

    void click(QPoint at) const
    {
        xdotool({u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"1"_s});
        QTest::qWait(200);
    }
    void type(const QString& text) const { xdotool({u"type"_s, u"--delay"_s, u"40"_s, text}); }
    void key(const QString& name) const { xdotool({u"key"_s, name}); }
    void focus(const Window& window) const { xdotool({u"windowfocus"_s, u"--sync"_s, QString::number(window.id)}); }

    // Presses Return on each box as it comes (the newest window first, its default button: OK,
    // Yes) until what the command does is done and the main window has been alone for a while:
    // a command may still be at work while no box shows.
    bool answerUntil(const std::function<bool()>& done, int timeoutMs = 60000) const
    {
        QElapsedTimer waited;
        waited.start();
        QElapsedTimer alone;
        while (waited.elapsed() < timeoutMs) {
            const QList<Window> open = others();
            if (open.isEmpty() && done()) {
                if (!alone.isValid())
                    alone.start();
                if (alone.elapsed() > 1500)
                    return true;
            } else {
                alone.invalidate();
                if (!open.isEmpty()) {
                    focus(open.last());
                    key(u"Return"_s);
                }
            }
            QTest::qWait(400);
        }
        return false;
    }
    // Waits for a window of that title beside the main window.
    std::optional<Window> waitFor(const QString& title, int timeoutMs = 15000) const
    {
        std::optional<Window> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const Window& w : windows()) {
                    if (w.title == title)
                        found = w;
                }
                return found.has_value();
            },
            timeoutMs);
        return found;
    }

private:
    QString m_display;
    QProcess m_server;
};

QByteArray bytes(int size, char fill)
{
    return QByteArray(size, fill);
}

} // namespace

class TestUserPath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aDayOfWork_data();
    void aDayOfWork();
};

void TestUserPath::aDayOfWork_data()
{
    QTest::addColumn<FtpServer::Kind>("kind");
    QTest::newRow("pyftpdlib") << FtpServer::Kind::Pyftpdlib;
    QTest::newRow("vsftpd") << FtpServer::Kind::Vsftpd;
}

void TestUserPath::aDayOfWork()
{
    QFETCH(FtpServer::Kind, kind);
    Desktop desktop;
    if (const QString why = desktop.start(); !why.isEmpty()) {
        if (qEnvironmentVariableIsSet("QUILLORY_TEST_REQUIRE_DESKTOP"))
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }
    FtpServer server(kind);
    if (const QString why = server.start(); !why.isEmpty()) {
        if (kind == FtpServer::Kind::Vsftpd && !qEnvironmentVariableIsSet("QUILLORY_TEST_REQUIRE_VSFTPD"))
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
    QTemporaryDir program;
    QTemporaryDir local;
    // vsftpd in the default active mode, the local store's pyftpdlib in passive mode, as the
    // README sets it up.
    const FtpServer::ClientMode mode
        = kind == FtpServer::Kind::Pyftpdlib ? FtpServer::ClientMode::Passive : FtpServer::ClientMode::Active;
    TestCatalogue tc(
        Engine::Sqlite, server.configLines(mode) + u"[paths]\nprogramFolder="_s + program.path() + u"\n"_s);
    tc.addAccount(u"alice"_s, u"Secret1"_s);
    tc.addAccount(u"bob"_s, u"Secret2"_s);
    tc.addFolder(u"alice"_s, u"docs"_s, 0);
    const QList<std::pair<QString, QByteArray>> files{{u"big.bin"_s, bytes(20 * 1024 * 1024, 'b')},
        {u"mid.txt"_s, bytes(36 * 1000, 'm')}, {u"empty"_s, QByteArray()}};
    for (const auto& [name, content] : files)
        testing::writeFile(local.filePath(name), content);

    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, desktop.display());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(qEnvironmentVariable("QUILLORY_BINARY"));
    QVERIFY(client.waitForStarted());
    const auto stopClient = qScopeGuard([&client] {
        client.terminate();
        if (!client.waitForFinished(10000))
            client.kill();
    });

    // Sign in: the name box, the password box, Enter.
    const std::optional<Window> login = desktop.waitFor(u"Quillory云端文件管理系统"_s, 30000);
    QVERIFY2(login,
        qPrintable(
            u"no sign-in window on %1; the X server: %2; the client: %3"_s.arg(desktop.display(), desktop.serverState(),
                client.state() == QProcess::Running ? u"running"_s : u"ended with %1"_s.arg(client.exitCode()))));
    const QString geometry = desktop.xdotool({u"getwindowgeometry"_s, QString::number(login->id)});
    const QStringList position = geometry.section(u"Position: "_s, 1).section(u' ', 0, 0).split(u',');
    QCOMPARE(position.size(), 2);
    const QPoint origin(position.at(0).toInt(), position.at(1).toInt());
    desktop.click(origin + QPoint(175, 35));
    desktop.type(u"alice"_s);
    desktop.click(origin + QPoint(175, 75));
    desktop.type(u"Secret1"_s);
    desktop.key(u"Return"_s);
    QVERIFY(desktop.waitFor(kMainTitle, 30000));
    QVERIFY(desktop.answerUntil([] { return true; }));

    // Three stores one after another into docs, each through the file dialog with a typed path.
    desktop.click(kDocsFolder);
    for (const auto& [name, content] : files) {
        desktop.click(kRemark);
        desktop.type(u"r"_s);
        desktop.click(kStoreButton);
        const std::optional<Window> dialog = desktop.waitFor(u"打开"_s);
        QVERIFY2(dialog, qPrintable(name));
        desktop.focus(*dialog);
        desktop.type(local.filePath(name));
        desktop.key(u"Return"_s);
        QVERIFY2(QTest::qWaitFor([&] { return !desktop.waitFor(u"打开"_s, 0); }, 10000), qPrintable(name));
        QVERIFY2(desktop.answerUntil([&tc, name = name] {
            return tc.scalar(u"select count(*) from lbname where url = '"_s + name + u"'"_s).toInt() == 1;
        }),
            qPrintable(name));
    }
    // The list shows them in the order they were stored.
    const auto storedName = [&tc](const QString& fileName) {
        return tc.scalar(u"select name from lbname where url = '"_s + fileName + u"'"_s).toString();
    };
    const auto row = [](int index) { return kFirstRow + QPoint(0, index * kRowHeight); };

    // Download the second.
    desktop.click(row(1));
    desktop.click(kDownloadButton);
    const QString downloaded = program.filePath(u"Download/"_s + storedName(u"mid.txt"_s));
    QVERIFY2(desktop.answerUntil([&downloaded] { return QFileInfo::exists(downloaded); }), qPrintable(downloaded));
    QCOMPARE(testing::readAll(downloaded), files.at(1).second);

    // Share the first with bob (named in the remark box), then with everyone (it then leaves
    // the folder's list).
    desktop.click(row(0));
    desktop.click(kRemark);
    desktop.type(u"bob"_s);
    desktop.click(kShareWithButton);
    QVERIFY(desktop.answerUntil(
        [&tc] { return tc.scalar(u"select count(*) from lbname where us = 'bob' and lx = '分享'"_s).toInt() == 1; }));
    desktop.click(row(0));
    desktop.click(kShareButton);
    QVERIFY(desktop.answerUntil([&tc] {
        return tc.scalar(u"select lx from lbname where us = 'alice' and url = 'big.bin'"_s).toString() == u"共享"_s;
    }));

    // Search the public files for the first one's name (the keyword in the search box).
    desktop.click(kSearchBox);
    desktop.type(u"big"_s);
    desktop.click(kSearchButton);
    // Found: the list shows it, and no box says that nothing was.
    QTest::qWait(1500);
    QVERIFY(desktop.others().isEmpty());

    // Delete the empty file: back in docs, whose list now holds mid.txt and empty.
    desktop.click(kDocsFolder);
    desktop.click(row(1));
    desktop.click(kDeleteButton);
    const QString emptyName = storedName(u"empty"_s);
    QVERIFY(desktop.answerUntil([&] {
        return !QFile::exists(server.root() + u'/' + emptyName)
            && tc.scalar(u"select count(*) from lbname where url = 'empty'"_s).toInt() == 0;
    }));

    // The program ends; every row it reported stands, read on a connection of the test's own.
    client.terminate();
    QVERIFY(client.waitForFinished(15000));
    QCOMPARE(tc.scalar(u"select count(*) from lbname where us = 'alice'"_s).toInt(), 2);
    for (const QString& name : {u"big.bin"_s, u"mid.txt"_s}) {
        QCOMPARE(QFileInfo(server.root() + u'/' + storedName(name)).size(),
            qint64(name == u"big.bin" ? files.at(0).second.size() : files.at(1).second.size()));
    }
    QCOMPARE(tc.scalar(u"select count(*) from lbname where url = 'empty'"_s).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestUserPath)
#include "tst_userpath.moc"
