/*
 * Drives the update window against a local HTTP server that UpdateWorld sets up, then checks what
 * the window shows, what ends up in the program folder and which boxes appear. Each test first
 * sets the server's body, pacing, length header, status or cut point. It then opens FrmUpDate,
 * directly or through Formwl's menu, and waits until the window closes or a box shows. The checks
 * compare world.ui.shown() with the expected boxes, the archive's bytes with the served body or
 * the 5000 'E' bytes of the earlier archive, and the folder's files with the archive's name alone.
 * Other tests cover HttpTransfer's state order, closing mid-download, the program ending, a full
 * disk and signature checks.
 */
#include "main/Formwl.h"
#include "support/Files.h"
#include "support/Worlds.h"
#include "update/FrmUpDate.h"
#include "update/HttpTransfer.h"
#include "update/Signature.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using testing::HttpServer;
using testing::UpdateWorld;
using toolkit::Icon;
using toolkit::Windows;

namespace {

// Title shared by every box the update shows; warning() and kDone pair it with their text and
// icon.
const QString kTitle = u"在线升级"_s;

// Expected record of a warning box with the update title, which failures and signatures compare
// against the boxes that were shown.
toolkit::ShownMessage warning(const QString& text)
{
    return testing::ok(text, Icon::Warning, kTitle);
}

// The single box expected whenever a download is kept; successful runs compare shown() with
// exactly this.
const toolkit::ShownMessage kDone = testing::ok(u"升级完成，您可以解压升级包替换原程序"_s, Icon::Information, kTitle);

// Deterministic bytes that vary with position, so a truncated or shifted archive cannot match the
// body. Byte i is (i*31+7) mod 256: byte 0 is 7, byte 1 is 38, and byte 9 is 30 (286 minus 256).
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) % 256);
    return bytes;
}

// Runs a bare HttpTransfer on url and returns every stateChanged value in order. It waits up to 10
// s for a state of 11 or more, the values that end the lists statesInOrder expects. It then waits
// 100 ms more, so a state emitted after that one would still land in the list and break the
// comparison.
QList<int> statesOf(const QString& url)
{
    HttpTransfer transfer;
    QSignalSpy states(&transfer, &HttpTransfer::stateChanged);
    transfer.execute(url);
    (void)QTest::qWaitFor([&states] { return !states.isEmpty() && states.last().at(0).toInt() >= 11; }, 10000);
    QTest::qWait(100);
    QList<int> order;
    for (const QList<QVariant>& state : states)
        order.append(state.at(0).toInt());
    return order;
}

// Opens the update window and waits until it has gone or has shown a box.
FrmUpDate* runUpdate()
{
    // The extra 200 ms after the wait lets whatever is queued right after the box or the close run
    // before callers read shown() and the folder.
    FrmUpDate* window = Windows::instance().show<FrmUpDate>();
    (void)QTest::qWaitFor(
        [] { return !Windows::instance().find<FrmUpDate>() || toolkit::MessageBox::shownCount() > 0; }, 15000);
    QTest::qWait(200);
    return window;
}

// Files in the folder, the archive's temporary ones included.
QStringList filesIn(const QString& folder)
{
    // QDir::Hidden makes dot-named files count as well, so the single-name comparisons also catch
    // hidden leftovers.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// Each slot is one test; a slot ending in _data supplies the rows for the slot of the same name.
class TestUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void download_data();
    void download();
    void aFastDownloadEndsOnItsByteCount();
    void statesInOrder();
    void barFollowsASlowServer();
    void failures_data();
    void failures();
    void closing_data();
    void closing();
    void theProgramEndsDuringTheDownload();
    void fullFolderKeepsTheEarlierArchive();
    void signatures_data();
    void signatures();
};

// 1536 is an exact multiple of the 512-byte chunks that chunkTexts shows, giving three chunks;
// 1000 is not, giving 512 then 488. Either way the final text must carry the full byte count at
// 100%.
void TestUpdate::download_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("last");
    QTest::newRow("1536 bytes") << 1536 << u"已下载 1536 字节 (100%)"_s;
    QTest::newRow("1000 bytes") << 1000 << u"已下载 1000 字节 (100%)"_s;
}

void TestUpdate::download()
{
    QFETCH(int, size);
    QFETCH(QString, last);
    UpdateWorld world;
    world.server.body = pattern(size);
    // The end of the response comes while the window waits for it, with the closing states.
    world.server.spreadOverMs = 300;
    // The earlier archive exists before the run; the later comparison with the body proves the
    // download replaced it.
    world.writeEarlierArchive();

    // Opened from the main window's menu, as the user does.
    Formwl* main = Windows::instance().show<Formwl>();
    QVERIFY(main);
    // The menu handler creates the window before returning: find<FrmUpDate>() sees it with no
    // event pass in between.
    main->sj_Click();
    FrmUpDate* window = Windows::instance().find<FrmUpDate>();
    QVERIFY(window);
    // The archive URL is the test server's address followed by the fixed path
    // /images/QuilloryBOX.rar.
    QCOMPARE(FrmUpDate::archiveUrl(), world.server.url() + u"/images/QuilloryBOX.rar"_s);
    QCOMPARE(window->Label1->text(), u"请等待..."_s);
    QString lastText;
    // Records the label on every bar change, so lastText holds the text at the last progress step.
    connect(window->ProgressBar1, &QProgressBar::valueChanged, window,
        [&lastText, window] { lastText = window->Label1->text(); });
    // What the window shows as the completion message comes: no event pass lies between them.
    QString shownWithTheMessage;
    connect(&Windows::instance(), &Windows::unloaded, window,
        [&shownWithTheMessage, window] { shownWithTheMessage = window->Label1->text(); });
    QTRY_VERIFY_WITH_TIMEOUT(!Windows::instance().find<FrmUpDate>(), 10000);
    QCOMPARE(lastText, last);
    // The label at the last progress step must still be the one showing when the window unloads; a
    // later write would make these two differ.
    QCOMPARE(shownWithTheMessage, last);
    QCOMPARE(world.ui.shown(), {kDone});
    // The archive holds exactly the body; nothing else is left beside it.
    QCOMPARE(testing::readAll(world.archive()), world.server.body);
    QCOMPARE(filesIn(world.folder.path()), QStringList{u"QuilloryBOX.rar"_s});

    // Opened again after a completed update, it downloads again.
    world.server.body = pattern(700);
    main->sj_Click();
    QVERIFY(Windows::instance().find<FrmUpDate>());
    QTRY_VERIFY_WITH_TIMEOUT(!Windows::instance().find<FrmUpDate>(), 10000);
    // Two requests: the second opening fetched the archive again instead of reusing the first
    // result.
    QCOMPARE(world.server.requests(), 2);
    QCOMPARE(testing::readAll(world.archive()), pattern(700));
}

// A fast download's closing states come while the completion message shows, as a real box runs
// events: the label keeps the byte count, the first time and the second.
void TestUpdate::aFastDownloadEndsOnItsByteCount()
{
    UpdateWorld world;
    world.server.body = pattern(3000000);
    // Each box now processes events for 300 ms while it shows, so states that arrive late get
    // their chance to overwrite the label.
    toolkit::MessageBox::runEventsWhileShown(300);
    Formwl* main = Windows::instance().show<Formwl>();
    QVERIFY(main);
    // Two rounds, so the second download after a completed one must end on the same text.
    for (int time = 1; time <= 2; ++time) {
        main->sj_Click();
        FrmUpDate* window = Windows::instance().find<FrmUpDate>();
        QVERIFY(window);
        QString shownAtTheEnd;
        connect(&Windows::instance(), &Windows::unloaded, window,
            [&shownAtTheEnd, window] { shownAtTheEnd = window->Label1->text(); });
        QTRY_VERIFY_WITH_TIMEOUT(!Windows::instance().find<FrmUpDate>(), 20000);
        QCOMPARE(shownAtTheEnd, u"已下载 3000000 字节 (100%)"_s);
    }
    QCOMPARE(world.ui.shown(), (QList<toolkit::ShownMessage>{kDone, kDone}));
}

void TestUpdate::statesInOrder()
{
    UpdateWorld world;
    world.server.body = pattern(100);
    // A full transfer passes states 1 to 10 in order and ends on 12 without 11. A refused
    // connection ends on 11 right after 3.
    QCOMPARE(statesOf(FrmUpDate::archiveUrl()), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
    // A refused connection reports no disconnect: straight from connecting to the error.
    QCOMPARE(statesOf(u"http://127.0.0.1:%1/images/QuilloryBOX.rar"_s.arg(testing::freeLoopbackPort())),
        (QList<int>{1, 2, 3, 11}));

    // The transfer's own API: waitForBody waits up to 1000 ms, ended() is polled because it may
    // come later, and the header is looked up by its lowercase name.
    HttpTransfer transfer;
    transfer.execute(FrmUpDate::archiveUrl());
    transfer.waitForBody(1000);
    QTRY_VERIFY(transfer.ended());
    QVERIFY(transfer.succeeded());
    QCOMPARE(transfer.header(u"content-length"_s), u"100"_s);
    QCOMPARE(transfer.body(), pattern(100));
}

void TestUpdate::barFollowsASlowServer()
{
    UpdateWorld world;
    // 200 KiB spread over 2 s, so progress has to follow the arrival instead of coming all at
    // once.
    world.server.body = pattern(200 * 1024);
    world.server.spreadOverMs = 2000;
    FrmUpDate* window = Windows::instance().show<FrmUpDate>();
    QElapsedTimer clock;
    clock.start();
    QList<QPair<qint64, int>> seen;
    connect(window->ProgressBar1, &QProgressBar::valueChanged, window, [&seen, &clock](int value) {
        seen.append({clock.elapsed(), value});
    });
    // Waits for the box rather than for the window to go, because only the box marks the end here.
    QTRY_VERIFY_WITH_TIMEOUT(toolkit::MessageBox::shownCount() > 0, 15000);
    QCOMPARE(world.ui.shown(), {kDone});
    QCOMPARE(testing::readAll(world.archive()), world.server.body);
    // The bar rose while the server was still sending: half way in the first second and a half.
    QVERIFY(!seen.isEmpty() && seen.last().second == 100);
    const auto halfway = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.second >= 50; });
    QVERIFY(halfway != seen.end());
    // Halfway before 1700 ms and the end after 1500 ms means the bar rose while bytes were still
    // arriving. Jumping to the end only after the last byte would fail this.
    QVERIFY2(halfway->first < 1700 && seen.last().first > 1500,
        qPrintable(u"half at %1 ms, end at %2 ms"_s.arg(halfway->first).arg(seen.last().first)));
    // Sorted under < means the bar never went back.
    QVERIFY(std::is_sorted(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; }));
}

// Each row maps a server situation to the warning text expected; a length of 0 and a non-numeric
// length share the same text.
void TestUpdate::failures_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("server down") << u"down"_s << u"与服务器通信出错"_s;
    QTest::newRow("no Content-Length") << u"none"_s << u"ERROR!"_s;
    QTest::newRow("Content-Length 0") << u"0"_s << u"读取远程数据出错"_s;
    QTest::newRow("Content-Length not a number") << u"abc"_s << u"读取远程数据出错"_s;
    QTest::newRow("not found") << u"404"_s << u"与服务器通信出错"_s;
    QTest::newRow("cut in the middle") << u"cut"_s << u"与服务器通信出错"_s;
}

// Each situation changes one thing. down points webHost at an unused loopback port, none drops the
// length header, 404 sets the status, and cut stops after 1200 of the 3000 bytes. Any other value
// is sent as the raw Content-Length.
void TestUpdate::failures()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    UpdateWorld world;
    world.server.body = pattern(3000);
    world.writeEarlierArchive();
    if (situation == u"down") {
        world.tc.writeConfig(u"[update]\nwebHost=http://127.0.0.1:"_s + QString::number(testing::freeLoopbackPort())
            + u"\n[paths]\nprogramFolder="_s + world.folder.path());
    } else if (situation == u"none") {
        world.server.length = HttpServer::Length::None;
    } else if (situation == u"404") {
        world.server.status = 404;
    } else if (situation == u"cut") {
        world.server.cutAfter = 1200;
    } else {
        world.server.length = HttpServer::Length::Custom;
        world.server.customLength = situation.toLatin1();
        // For "0" the body is emptied so that header and body agree; for "abc" the 3000 bytes
        // stay.
        world.server.body = situation == u"0" ? QByteArray() : world.server.body;
    }

    FrmUpDate* window = runUpdate();
    const QList<toolkit::ShownMessage> shown = world.ui.shown();
    QCOMPARE(shown, {warning(message)});
    // The box belongs to the update window, which stays in front with it.
    QCOMPARE(shown.first().owner, u"FrmUpDate"_s);
    QCOMPARE(Windows::instance().find<FrmUpDate>(), window);
    // The 5000 'E' bytes are the earlier archive; a failed download must leave it untouched.
    QCOMPARE(testing::readAll(world.archive()), QByteArray(5000, 'E'));
    QCOMPARE(filesIn(world.folder.path()), QStringList{u"QuilloryBOX.rar"_s});
}

// Closing while bytes still arrive over 3 s, once they are all in, or while the signature is
// served slowly over 3 s.
void TestUpdate::closing_data()
{
    QTest::addColumn<int>("spreadOverMs");
    QTest::addColumn<bool>("duringTheSignature");
    QTest::newRow("during the transfer") << 3000 << false;
    QTest::newRow("during the save") << 0 << false;
    // The window was destroyed inside the signature's wait, then used.
    QTest::newRow("during the signature's fetch") << 0 << true;
}

void TestUpdate::closing()
{
    QFETCH(int, spreadOverMs);
    QFETCH(bool, duringTheSignature);
    UpdateWorld world;
    world.server.body = pattern(400 * 1024);
    world.server.spreadOverMs = spreadOverMs;
    world.writeEarlierArchive();
    if (duringTheSignature) {
        // The key pair only puts a public key in the configuration so that the window fetches the
        // signature; the 64 's' bytes are never checked, because the window closes first.
        const update::KeyPair maker = update::generateKeyPair();
        world.server.otherFiles.insert("/images/QuilloryBOX.rar.sig", QByteArray(64, 's'));
        world.server.otherFilesSpreadOverMs = 3000;
        world.tc.writeConfig(u"[update]\nwebHost="_s + world.server.url() + u"\npublicKey="_s
            + QString::fromLatin1(maker.publicKey) + u"\n[paths]\nprogramFolder="_s + world.folder.path() + u"\n"_s);
    }
    FrmUpDate* window = Windows::instance().show<FrmUpDate>();
    QPointer<FrmUpDate> alive(window);
    QTimer closer;
    if (duringTheSignature) {
        // Once the signature is asked for.
        connect(&closer, &QTimer::timeout, window, [&world, window] {
            if (world.server.requests() == 2)
                window->close();
        });
        closer.start(5);
    } else {
        // Closes at 10%, in the middle of the transfer or of the save, depending on the row.
        connect(window->ProgressBar1, &QProgressBar::valueChanged, window, [window](int value) {
            if (value >= 10)
                window->close();
        });
    }
    // The QPointer goes null once the window is destroyed, so the wait ends only then.
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 10000);
    QTest::qWait(100);
    QCOMPARE(world.ui.shown(), {});
    QCOMPARE(testing::readAll(world.archive()), QByteArray(5000, 'E'));
    QCOMPARE(filesIn(world.folder.path()), QStringList{u"QuilloryBOX.rar"_s});

    // Nothing of the stopped transfer is left running: the next update goes through.
    world.ui.restart();
    world.tc.writeConfig(
        u"[update]\nwebHost="_s + world.server.url() + u"\n[paths]\nprogramFolder="_s + world.folder.path() + u"\n"_s);
    world.server.spreadOverMs = 0;
    world.server.body = pattern(900);
    QVERIFY(Windows::instance().show<FrmUpDate>());
    QTRY_VERIFY_WITH_TIMEOUT(!Windows::instance().find<FrmUpDate>(), 10000);
    QCOMPARE(world.ui.shown(), {kDone});
    QCOMPARE(testing::readAll(world.archive()), pattern(900));
}

// Another window ends the program (a changed password) while the archive arrives: the download
// stops, the earlier archive stays, and the program ends then, not once the archive is in.
void TestUpdate::theProgramEndsDuringTheDownload()
{
    UpdateWorld world;
    world.server.body = pattern(400 * 1024);
    // 5 s of sending, so the 4 s limit below can only pass if the end does not wait for the whole
    // archive.
    world.server.spreadOverMs = 5000;
    world.writeEarlierArchive();
    FrmUpDate* window = Windows::instance().show<FrmUpDate>();
    QPointer<FrmUpDate> alive(window);
    QElapsedTimer took;
    took.start();
    // Ends the program once the bar reaches 10%.
    connect(window->ProgressBar1, &QProgressBar::valueChanged, window, [](int value) {
        if (value >= 10)
            Windows::instance().end();
    });
    QTRY_VERIFY_WITH_TIMEOUT(Windows::instance().ended(), 10000);
    QVERIFY2(took.elapsed() < 4000, "the program waited for the whole archive");
    QTRY_VERIFY(!alive);
    QCOMPARE(world.ui.shown(), {});
    QCOMPARE(testing::readAll(world.archive()), QByteArray(5000, 'E'));
    QCOMPARE(filesIn(world.folder.path()), QStringList{u"QuilloryBOX.rar"_s});
}

void TestUpdate::fullFolderKeepsTheEarlierArchive()
{
    UpdateWorld world;
    // 256 KiB cannot fit the 64 KiB tmpfs below, while the 5000-byte earlier archive does.
    world.server.body = pattern(256 * 1024);
    // A small file system of its own for the program folder, full long before the archive is in.
    const QString small = world.folder.filePath(u"small"_s);
    QDir().mkpath(small);
    // Mounting needs root; without it the test is skipped instead of failing.
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=64k"_s, u"tmpfs"_s, small}) != 0)
        QSKIP("no tmpfs can be mounted here (needs root)");
    // Unmounts even when a check fails and the test returns early.
    const auto unmount = qScopeGuard([&small] { QProcess::execute(u"umount"_s, {small}); });
    world.tc.writeConfig(
        u"[update]\nwebHost="_s + world.server.url() + u"\n[paths]\nprogramFolder="_s + small + u"\n"_s);
    testing::writeFile(small + u"/QuilloryBOX.rar"_s, QByteArray(5000, 'E'));

    runUpdate();
    const QList<toolkit::ShownMessage> shown = world.ui.shown();
    QCOMPARE(shown.size(), 1);
    // The box starts with its fixed prefix, CR and LF, and the error text follows.
    QVERIFY2(shown.first().text.startsWith(u"升级包保存失败：\r\n"_s), qPrintable(shown.first().text));
    QCOMPARE(testing::readAll(small + u"/QuilloryBOX.rar"_s), QByteArray(5000, 'E'));
    QCOMPARE(filesIn(small), QStringList{u"QuilloryBOX.rar"_s});

    // A program folder that cannot hold a file at all is told at once.
    world.ui.restart();
    // A plain file given as the program folder, so no archive can be written under it.
    const QString notAFolder = world.folder.filePath(u"plain-file"_s);
    testing::writeFile(notAFolder, "x");
    world.tc.writeConfig(
        u"[update]\nwebHost="_s + world.server.url() + u"\n[paths]\nprogramFolder="_s + notAFolder + u"\n"_s);
    runUpdate();
    const QList<toolkit::ShownMessage> refused = world.ui.shown();
    QCOMPARE(refused.size(), 1);
    QVERIFY(refused.first().text.startsWith(u"升级包保存失败：\r\n"_s));
}

// good is signed with the configured key, other with a different key, and missing serves an empty
// .sig. With none, neither a key nor a .sig is set up, and the archive is still kept.
void TestUpdate::signatures_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("kept");
    QTest::newRow("good") << u"good"_s << true;
    QTest::newRow("another key's") << u"other"_s << false;
    QTest::newRow("missing") << QString() << false;
    QTest::newRow("no key configured") << u"none"_s << true;
}

void TestUpdate::signatures()
{
    QFETCH(QString, signature);
    QFETCH(bool, kept);
    UpdateWorld world;
    world.server.body = pattern(5000);
    world.writeEarlierArchive();
    const update::KeyPair maker = update::generateKeyPair();
    // signFile works on a file, so the body is written out and signed, then removed, leaving only
    // the archive in the folder listing.
    testing::writeFile(world.folder.filePath(u"release.rar"_s), world.server.body);
    if (signature == u"good")
        world.server.otherFiles.insert("/images/QuilloryBOX.rar.sig",
            update::signFile(world.folder.filePath(u"release.rar"_s), maker.secretKey).value());
    else if (signature == u"other")
        world.server.otherFiles.insert("/images/QuilloryBOX.rar.sig",
            update::signFile(world.folder.filePath(u"release.rar"_s), update::generateKeyPair().secretKey).value());
    else if (signature.isEmpty())
        world.server.otherFiles.insert("/images/QuilloryBOX.rar.sig", "");
    QFile::remove(world.folder.filePath(u"release.rar"_s));
    if (signature != u"none")
        world.tc.writeConfig(u"[update]\nwebHost="_s + world.server.url() + u"\npublicKey="_s
            + QString::fromLatin1(maker.publicKey) + u"\n[paths]\nprogramFolder="_s + world.folder.path() + u"\n"_s);

    // The signature's fetch lets events run after the archive's last chunk; the last progress
    // text is still the one on screen with the completion message.
    QString shownWithTheMessage;
    // The window is created inside runUpdate, so the unloaded watcher is attached from loaded,
    // once the window exists.
    connect(&Windows::instance(), &Windows::loaded, this, [&shownWithTheMessage](const QString& name) {
        FrmUpDate* window = Windows::instance().find<FrmUpDate>();
        if (name == u"FrmUpDate"_s && window)
            connect(&Windows::instance(), &Windows::unloaded, window,
                [&shownWithTheMessage, window] { shownWithTheMessage = window->Label1->text(); });
    });
    runUpdate();
    QCOMPARE(world.ui.shown(), {kept ? kDone : warning(u"升级包签名无效，没有保存！"_s)});
    if (kept)
        QCOMPARE(shownWithTheMessage, u"已下载 5000 字节 (100%)"_s);
    // A rejected signature leaves the earlier 5000 'E' bytes in place.
    QCOMPARE(testing::readAll(world.archive()), kept ? world.server.body : QByteArray(5000, 'E'));
    QCOMPARE(filesIn(world.folder.path()), QStringList{u"QuilloryBOX.rar"_s});
}

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
