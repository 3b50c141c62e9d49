/*
 * Drives the main window's store, download and delete commands end to end, against a local FTP
 * server and a test catalogue database that a StoreWorld brings up together with a local folder
 * and a scripted UI. Each test fills the catalogue and the server, opens Formwl, picks a folder or
 * a file, queues the file dialog's result with ui.pick or the next question's answer with
 * ui.answer, then starts the command from its menu slot (a1 store, a2 download, a3 delete) or a
 * toolbar button. It then compares the recorded message boxes from ui.shown, the server's files,
 * the lbname rows, the downloaded copy and whether a ForBar progress window is still open. Most
 * cases run once per database engine.
 */
#include "lock/forlock.h"
#include "main/Formwl.h"
#include "platform/Clock.h"
#include "support/Files.h"
#include "support/FtpServer.h"
#include "support/Worlds.h"
#include "transfer/ForBar.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using testing::Engine;
using testing::FtpServer;
using testing::ok;
using testing::yesNo;
using toolkit::Answer;
using toolkit::Icon;
using toolkit::kSystemTitle;
using toolkit::ShownMessage;
using toolkit::Windows;

namespace {

using testing::StoreWorld;

// The Yes/No warnings that open a download or a delete; every run of those commands shows one
// first, so a run that stops on the answer shows only this box.
const ShownMessage kDownloadQuestion = yesNo(u"确定要下载文件？"_s, Icon::Warning, kSystemTitle);
const ShownMessage kDeleteQuestion = yesNo(u"确定要删除文件？"_s, Icon::Warning, kSystemTitle);

} // namespace

class TestFileCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void store_data();
    void store();
    void storeRefusals_data();
    void storeRefusals();
    void cancelAfterAnEarlierStoreEndsTheCommand();
    void storedNamesNeverClash();
    void failedUploadAddsNoRow();
    void download_data();
    void download();
    void downloadRefusals_data();
    void downloadRefusals();
    void failedDownloadKeepsTheEarlierCopy();
    void deleteFile_data();
    void deleteFile();
    void deleteKeepsTheRowWhenTheServerIsDown();
    void deleteKeepsAFileSharedWithOthers_data();
    void deleteKeepsAFileSharedWithOthers();
    void downloadGetsTheModeOfAPlainFile_data();
    void downloadGetsTheModeOfAPlainFile();
    void progressWindowGoesWithTheMainWindow();
    void namesTheServerCannotTakeAreRefused();
    void toolbarDispatch();
};

void TestFileCommands::store_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("siz");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QString>("stored");
    for (Engine engine : testing::kEngines) {
        // The start time is 10:00:12, the same second the clock gives, so 0 seconds pass and the
        // stored name is "0a.txt"; the other rows start at 10:00:00, 12 seconds earlier, which
        // gives "12a.txt".
        testing::engineRow(engine, "0 bytes, same second")
            << engine << 0 << u"0.000M"_s << QTime(10, 0, 12) << u"0a.txt"_s;
        // 400 bytes is 0.00038M and is recorded as "0.000M"; 1000 bytes rounds to "0.001M".
        testing::engineRow(engine, "400 bytes") << engine << 400 << u"0.000M"_s << QTime(10, 0, 0) << u"12a.txt"_s;
        testing::engineRow(engine, "1000 bytes") << engine << 1000 << u"0.001M"_s << QTime(10, 0, 0) << u"12a.txt"_s;
        testing::engineRow(engine, "1.5 MiB") << engine << 1572864 << u"1.500M"_s << QTime(10, 0, 0) << u"12a.txt"_s;
    }
    // Started at 23:59:58 the day before the clock's 00:00:12.
    QTest::newRow("across midnight") << Engine::Sqlite << 10 << u"0.000M"_s << QTime(23, 59, 58) << u"14a.txt"_s;
}

// Pairs with store_data: the siz column is the size text expected in the catalogue, and stored is
// the name on the server, its digits being the seconds the store took.
void TestFileCommands::store()
{
    QFETCH(Engine, engine);
    QFETCH(int, bytes);
    QFETCH(QString, siz);
    QFETCH(QTime, start);
    QFETCH(QString, stored);
    StoreWorld world(engine);
    REQUIRE_WORLD(world);
    world.tc.addFolder(u"alice"_s, u"照片"_s, 0);
    const QString path = world.local.filePath(u"a.txt"_s);
    // Byte i is i × 7 mod 256, so the file holds CR, LF, NUL and high bytes, and any line-end or
    // text-mode change shows up in the server copy.
    QByteArray content(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        content[i] = char(i * 7 % 256);
    testing::writeFile(path, content);

    Formwl* w = world.open();
    QVERIFY(w);
    world.clickFolder(u"照片"_s);
    w->Text1->setText(u"假期"_s);
    world.ui.pick(path);
    // Only the midnight row starts later than 10:00:12, so for it the clock is fixed at 00:00:12
    // of the next day; 2 seconds to midnight plus 12 after gives 14 and "14a.txt".
    if (start > QTime(10, 0, 12))
        platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(0, 0, 12)));
    // store() is called directly, after setting StartTime, so the elapsed seconds are known in
    // advance instead of depending on how long the click takes.
    w->files().StartTime = start;
    w->files().store();

    // The expected timing message takes its seconds from the stored name: "14a.txt" gives 14 and
    // "0a.txt" gives 0.
    const int seconds = stored.left(stored.indexOf(u'a')).toInt();
    QCOMPARE(world.ui.shown(),
        (QList{ok(u"您要存储的文件为"_s + path + u"a.txt"_s), ok(u"存储完毕!"_s, Icon::Information, kSystemTitle),
            ok(u"此次存储耗时%1秒！"_s.arg(seconds))}));
    QCOMPARE(testing::readAll(world.server.root() + u'/' + stored), content);
    QSqlQuery row(world.tc.db());
    QVERIFY(row.exec(u"select url, path, us, lx, name, siz, bz, \"date\" from lbname"_s) && row.next());
    QCOMPARE(row.value(0).toString(), u"a.txt"_s);
    // The path column always gets this fixed Windows path ending in the file name, whatever the
    // local path is.
    QCOMPARE(row.value(1).toString(), u"F:\\wenb\\upd\\upload\\a.txt"_s);
    QCOMPARE(row.value(2).toString(), u"alice"_s);
    // lx is folder name, user, a backslash, then the folder name again: "照片" for alice becomes
    // "照片alice\照片".
    QCOMPARE(row.value(3).toString(), u"照片alice\\照片"_s);
    QCOMPARE(row.value(4).toString(), stored);
    QCOMPARE(row.value(5).toString(), siz);
    QCOMPARE(row.value(6).toString(), u"假期"_s);
    QCOMPARE(row.value(7).toDate(), platform::Clock::today());
    // A store that succeeds empties the remark box and closes the progress window.
    QVERIFY(w->Text1->text().isEmpty());
    QVERIFY(!Windows::instance().find<ForBar>());
    // The folder is listed again once the command has ended.
    QCOMPARE(testing::listedNames(w->LV), QStringList{stored});
}

void TestFileCommands::storeRefusals_data()
{
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<ShownMessage>>("messages");
    QTest::addColumn<bool>("progressWindow");
    const ShownMessage noFile = ok(u"没有可以传送的文件!"_s, Icon::Stop, kSystemTitle);
    // With no remark or no folder, one prompt asks for both and no progress window opens.
    QTest::newRow("no remark") << QString() << u"docs"_s << QString()
                               << QList{ok(u"请在右下角输入备注或选定存储位置！"_s)} << false;
    QTest::newRow("no folder") << u"r"_s << QString() << QString() << QList{ok(u"请在右下角输入备注或选定存储位置！"_s)}
                               << false;
    // The public "共享" and received "分享" folders are refused before the file dialog, so no progress
    // window opens.
    QTest::newRow("public folder") << u"r"_s << u"共享"_s << QString()
                                   << QList{ok(u"不能存储文件到'共享'或'分享'文件夹中！"_s)} << false;
    QTest::newRow("received folder") << u"r"_s << u"分享"_s << QString()
                                     << QList{ok(u"不能存储文件到'共享'或'分享'文件夹中！"_s)} << false;
    // Once the folder checks pass, the progress window opens before the file is chosen; a
    // cancelled dialog, a hidden file or a folder then ends the command with the window still
    // open.
    QTest::newRow("dialog cancelled") << u"r"_s << u"docs"_s << QString() << QList{noFile} << true;
    QTest::newRow("hidden file") << u"r"_s << u"docs"_s << u".hidden"_s << QList{noFile} << true;
    QTest::newRow("a folder") << u"r"_s << u"docs"_s << u"sub"_s << QList{noFile} << true;
}

void TestFileCommands::storeRefusals()
{
    QFETCH(QString, remark);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QList<ShownMessage>, messages);
    QFETCH(bool, progressWindow);
    StoreWorld world;
    REQUIRE_WORLD(world);
    for (const QString& name : {u"docs"_s, u"共享"_s, u"分享"_s})
        world.tc.addFolder(u"alice"_s, name, 0);
    testing::writeFile(world.local.filePath(u".hidden"_s), "x");
    QDir(world.local.path()).mkdir(u"sub"_s);
    Formwl* w = world.open();
    QVERIFY(w);
    if (!folder.isEmpty())
        world.clickFolder(folder);
    w->Text1->setText(remark);
    // An empty file column means the dialog is cancelled.
    world.ui.pick(file.isEmpty() ? std::nullopt : std::optional<QString>(world.local.filePath(file)));
    w->a1_Click();
    QCOMPARE(world.ui.shown(), messages);
    QCOMPARE(Windows::instance().find<ForBar>() != nullptr, progressWindow);
    QCOMPARE(world.rows(), 0);
    // A refused store leaves the remark as typed, so the user can try again without typing it.
    QCOMPARE(w->Text1->text(), remark);
}

// After a store that succeeded, a second store whose dialog is cancelled ends without any box and
// closes the progress window; the first row is still the only one.
void TestFileCommands::cancelAfterAnEarlierStoreEndsTheCommand()
{
    StoreWorld world;
    REQUIRE_WORLD(world);
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    testing::writeFile(world.local.filePath(u"a.txt"_s), "a");
    Formwl* w = world.open();
    world.clickFolder(u"docs"_s);
    w->Text1->setText(u"r"_s);
    world.ui.pick(world.local.filePath(u"a.txt"_s));
    w->a1_Click();
    // Takes the first store's boxes out of the record, so the check after the second click sees
    // only what that click showed.
    world.ui.shown();
    w->Text1->setText(u"again"_s);
    world.ui.pick(std::nullopt);
    w->a1_Click();
    QCOMPARE(world.ui.shown(), {});
    QCOMPARE(world.rows(), 1);
    QVERIFY(!Windows::instance().find<ForBar>());
}

void TestFileCommands::storedNamesNeverClash()
{
    StoreWorld world;
    REQUIRE_WORLD(world);
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    // Bob's catalogue row holds "12a.txt" and the server already has "13a.txt", so the 12 seconds
    // since 10:00:00 collide twice and the name moves on to "14a.txt".
    world.tc.addFile(u"bob"_s, u"12a.txt"_s, u"docsbob\\docs"_s);
    testing::writeFile(world.server.root() + u"/13a.txt"_s, "someone else's file");
    testing::writeFile(world.local.filePath(u"a.txt"_s), "mine");
    Formwl* w = world.open();
    world.clickFolder(u"docs"_s);
    w->Text1->setText(u"r"_s);
    world.ui.pick(world.local.filePath(u"a.txt"_s));
    w->files().StartTime = QTime(10, 0, 0);
    w->files().store();
    QCOMPARE(w->files().StoredNamePrefix, u"14"_s);
    // The file that was already on the server under 13a.txt keeps its bytes, so the store never
    // wrote over an earlier name.
    QCOMPARE(testing::readAll(world.server.root() + u"/13a.txt"_s), QByteArray("someone else's file"));
    QCOMPARE(testing::readAll(world.server.root() + u"/14a.txt"_s), QByteArray("mine"));
    QCOMPARE(world.rows(u"name = '14a.txt' and us = 'alice'"_s), 1);
}

void TestFileCommands::failedUploadAddsNoRow()
{
    // With false the world has no reachable server, as in the delete test below, so the upload
    // fails.
    StoreWorld world(Engine::Sqlite, false);
    REQUIRE_WORLD(world);
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    testing::writeFile(world.local.filePath(u"a.txt"_s), "a");
    Formwl* w = world.open();
    world.clickFolder(u"docs"_s);
    w->Text1->setText(u"r"_s);
    world.ui.pick(world.local.filePath(u"a.txt"_s));
    w->a1_Click();
    const QList<ShownMessage> shown = world.ui.shown();
    // Two boxes, the confirmation and the failure, with no success or timing box after them; no
    // row is added and the remark stays.
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown.at(1).text.startsWith(u"文件上传失败，没有存储：\r\n"_s));
    QCOMPARE(shown.at(1).icon, Icon::Stop);
    QCOMPARE(world.rows(), 0);
    QCOMPARE(w->Text1->text(), u"r"_s);
    QVERIFY(!Windows::instance().find<ForBar>());
}

void TestFileCommands::download_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("toolbar");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("confirmation");
    for (Engine engine : testing::kEngines) {
        // The confirmation text differs by route: the toolbar one reads "您要下载的文件为", the menu one
        // "您下载的文件为".
        testing::engineRow(engine, "toolbar") << engine << true << u"alice"_s << u"您要下载的文件为12报告.doc"_s;
        testing::engineRow(engine, "menu") << engine << false << u"alice"_s << u"您下载的文件为12报告.doc"_s;
        // Another user's file in the public folder can be downloaded, but no confirmation box is
        // shown for it.
        testing::engineRow(engine, "another user's public file") << engine << true << u"bob"_s << QString();
    }
}

void TestFileCommands::download()
{
    QFETCH(Engine, engine);
    QFETCH(bool, toolbar);
    QFETCH(QString, owner);
    QFETCH(QString, confirmation);
    StoreWorld world(engine);
    REQUIRE_WORLD(world);
    static const char raw[] = "binary\r\n\0\r\xff";
    const QByteArray content(raw, sizeof raw - 1);
    testing::writeFile(world.server.root() + u"/12报告.doc"_s, content);
    world.tc.addFile(owner, u"12报告.doc"_s, owner == u"alice" ? u"docsalice\\docs"_s : u"共享"_s, u"1.500M"_s);
    QDir().mkpath(world.downloads());
    // A longer local copy already exists, so a download that does not replace it fully would leave
    // bytes of it behind.
    testing::writeFile(world.downloads() + u"12报告.doc"_s, "an older, longer local copy of the file");

    Formwl* w = world.open();
    world.selectFile(u"12报告.doc"_s);
    world.ui.answer(Answer::Yes);
    // The progress window goes after "下载成功" and before the timing message.
    qsizetype boxesWhenTheBarWent = -1;
    // Records how many boxes had been shown when ForBar was unloaded; the disconnect below stops
    // this handler from reaching later tests.
    connect(&Windows::instance(), &Windows::unloaded, this, [&boxesWhenTheBarWent](const QString& name) {
        if (name == u"ForBar")
            boxesWhenTheBarWent = toolkit::MessageBox::shownCount();
    });
    if (toolbar)
        w->Toolbar1_ButtonClick(2);
    else
        w->a2_Click();
    disconnect(&Windows::instance(), &Windows::unloaded, this, nullptr);
    QList<ShownMessage> expected{kDownloadQuestion};
    if (!confirmation.isEmpty())
        expected.append(ok(confirmation));
    expected.append({ok(u"下载成功"_s), ok(u"此次下载耗时0秒！"_s)});
    // expected.size() − 1 means every box but the timing one had been shown, so the progress
    // window closes after "下载成功" and before the timing message.
    QCOMPARE(boxesWhenTheBarWent, expected.size() - 1);
    const QList<ShownMessage> shown = world.ui.shown();
    QCOMPARE(shown, expected);
    for (const ShownMessage& box : shown)
        QCOMPARE(box.owner, u"Formwl"_s);
    QCOMPARE(testing::readAll(world.downloads() + u"12报告.doc"_s), content);
    // Only the downloaded file is in the folder, so no temporary file is left next to it.
    QCOMPARE(QDir(world.downloads()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QVERIFY(!Windows::instance().find<ForBar>());
}

void TestFileCommands::downloadRefusals_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<ShownMessage>>("messages");
    QTest::newRow("answer No") << u"1a.doc"_s << int(Answer::No) << QList{kDownloadQuestion};
    QTest::newRow("nothing selected") << QString() << int(Answer::Yes)
                                      << QList{kDownloadQuestion, ok(u"请选定要下载的文件！"_s)};
    // Names with a path or a separator are refused after the question, before any transfer.
    QTest::newRow("path in the name") << u"1../../escape.doc"_s << int(Answer::Yes)
                                      << QList{kDownloadQuestion,
                                             ok(u"文件名不安全，不能下载：1../../escape.doc"_s, Icon::Stop,
                                                 kSystemTitle)};
    QTest::newRow("separator in the name")
        << u"1a/b.doc"_s << int(Answer::Yes)
        << QList{kDownloadQuestion, ok(u"文件名不安全，不能下载：1a/b.doc"_s, Icon::Stop, kSystemTitle)};
}

void TestFileCommands::downloadRefusals()
{
    QFETCH(QString, selected);
    QFETCH(int, answer);
    QFETCH(QList<ShownMessage>, messages);
    StoreWorld world;
    REQUIRE_WORLD(world);
    world.tc.addFile(u"alice"_s, selected, u"docsalice\\docs"_s);
    Formwl* w = world.open();
    if (!selected.isEmpty())
        world.selectFile(selected);
    world.ui.answer(Answer(answer));
    w->a2_Click();
    QCOMPARE(world.ui.shown(), messages);
    // A refused download creates neither the downloads folder nor anything else in the program
    // folder.
    QVERIFY(!QFileInfo::exists(world.downloads()));
    QCOMPARE(QDir(world.programFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestFileCommands::failedDownloadKeepsTheEarlierCopy()
{
    StoreWorld world;
    REQUIRE_WORLD(world);
    // The catalogue lists "3gone.doc" but the server has no such file, so the transfer itself
    // fails.
    world.tc.addFile(u"alice"_s, u"3gone.doc"_s, u"docsalice\\docs"_s);
    QDir().mkpath(world.downloads());
    testing::writeFile(world.downloads() + u"3gone.doc"_s, "earlier");
    Formwl* w = world.open();
    world.selectFile(u"3gone.doc"_s);
    world.ui.answer(Answer::Yes);
    w->a2_Click();
    const QList<ShownMessage> shown = world.ui.shown();
    // The question, the confirmation and then the failure, whose text starts with "文件下载失败：" and a
    // CRLF.
    QCOMPARE(shown.size(), 3);
    QVERIFY(shown.at(2).text.startsWith(u"文件下载失败：\r\n"_s));
    QCOMPARE(testing::readAll(world.downloads() + u"3gone.doc"_s), QByteArray("earlier"));
    QCOMPARE(QDir(world.downloads()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestFileCommands::deleteFile_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("toolbar");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("lx");
    QTest::addColumn<bool>("deleted");
    for (Engine engine : testing::kEngines) {
        // Who may delete: one's own file in one's folder, from both routes; one's own file in
        // "共享", only from the menu; a received file in "分享" or another user's file, never.
        testing::engineRow(engine, "toolbar, own file") << engine << true << u"alice"_s << u"docsalice\\docs"_s << true;
        testing::engineRow(engine, "menu, own file") << engine << false << u"alice"_s << u"docsalice\\docs"_s << true;
        testing::engineRow(engine, "toolbar, own public file") << engine << true << u"alice"_s << u"共享"_s << false;
        testing::engineRow(engine, "menu, own public file") << engine << false << u"alice"_s << u"共享"_s << true;
        testing::engineRow(engine, "toolbar, received file") << engine << true << u"alice"_s << u"分享"_s << false;
        testing::engineRow(engine, "menu, received file") << engine << false << u"alice"_s << u"分享"_s << false;
        testing::engineRow(engine, "toolbar, another user's hit") << engine << true << u"bob"_s << u"共享"_s << false;
        testing::engineRow(engine, "menu, another user's hit") << engine << false << u"bob"_s << u"共享"_s << false;
    }
}

void TestFileCommands::deleteFile()
{
    QFETCH(Engine, engine);
    QFETCH(bool, toolbar);
    QFETCH(QString, owner);
    QFETCH(QString, lx);
    QFETCH(bool, deleted);
    StoreWorld world(engine);
    REQUIRE_WORLD(world);
    testing::writeFile(world.server.root() + u"/12report.doc"_s, "bytes");
    world.tc.addFile(owner, u"12report.doc"_s, lx);
    // A received file is added to Bob's own folder as well, as a received file is shared with its
    // sender.
    if (lx == u"分享")
        world.tc.addFile(u"bob"_s, u"12report.doc"_s, u"docsbob\\docs"_s);
    const int rowsBefore = world.rows();

    Formwl* w = world.open();
    world.selectFile(u"12report.doc"_s);
    world.ui.answer(Answer::Yes);
    if (toolbar)
        w->Toolbar1_ButtonClick(7);
    else
        w->a3_Click();
    if (deleted)
        QCOMPARE(world.ui.shown(),
            (QList{kDeleteQuestion, ok(u"您要删除的文件为12report.doc"_s), ok(u"12report.doc删除完成！"_s)}));
    else
        QCOMPARE(world.ui.shown(), (QList{kDeleteQuestion, ok(u"您无权限删除此文件！"_s)}));
    QCOMPARE(QFile::exists(world.server.root() + u"/12report.doc"_s), !deleted);
    // A delete removes exactly one catalogue row; a refusal keeps them all.
    QCOMPARE(world.rows(), deleted ? rowsBefore - 1 : rowsBefore);
    // A deleted file is no longer listed; a refusal leaves the list alone.
    QCOMPARE(testing::listedNames(w->LV), deleted ? QStringList() : QStringList{u"12report.doc"_s});
}

void TestFileCommands::deleteKeepsAFileSharedWithOthers_data()
{
    testing::engineRows();
}

// Alice deletes her row, but Bob's "分享" row still names the same stored file, so the server copy
// stays and only Alice's row goes.
void TestFileCommands::deleteKeepsAFileSharedWithOthers()
{
    QFETCH(Engine, engine);
    StoreWorld world(engine);
    REQUIRE_WORLD(world);
    testing::writeFile(world.server.root() + u"/12report.doc"_s, "bytes");
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    world.tc.addFile(u"alice"_s, u"12report.doc"_s, u"docsalice\\docs"_s);
    world.tc.addFile(u"bob"_s, u"12report.doc"_s, u"分享"_s);
    Formwl* w = world.open();
    world.clickFolder(u"docs"_s);
    world.selectFile(u"12report.doc"_s);
    world.ui.answer(Answer::Yes);
    w->a3_Click();
    QCOMPARE(world.ui.shown(),
        (QList{kDeleteQuestion, ok(u"您要删除的文件为12report.doc"_s), ok(u"12report.doc删除完成！"_s)}));
    // Bob's copy still reaches the file; only Alice's row went.
    QCOMPARE(testing::readAll(world.server.root() + u"/12report.doc"_s), QByteArray("bytes"));
    QCOMPARE(world.rows(u"us = 'alice'"_s), 0);
    QCOMPARE(world.rows(u"us = 'bob'"_s), 1);
    QCOMPARE(testing::listedNames(w->LV), QStringList());
}

void TestFileCommands::downloadGetsTheModeOfAPlainFile_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");
    // The downloaded file gets 0666 less the process umask, like a file the user makes: 0666 &
    // ~022 = 0644 and 0666 & ~077 = 0600.
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("077") << 077 << 0600;
}

void TestFileCommands::downloadGetsTheModeOfAPlainFile()
{
    QFETCH(int, umask);
    QFETCH(int, mode);
    StoreWorld world;
    REQUIRE_WORLD(world);
    testing::writeFile(world.server.root() + u"/1a.doc"_s, "bytes");
    world.tc.addFile(u"alice"_s, u"1a.doc"_s, u"docsalice\\docs"_s);
    Formwl* w = world.open();
    world.selectFile(u"1a.doc"_s);
    world.ui.answer(Answer::Yes);
    // The umask is set only around the click and put back after it, so later tests run with the
    // mask they had before.
    const mode_t before = ::umask(mode_t(umask));
    w->a2_Click();
    ::umask(before);
    struct stat info { };
    QCOMPARE(::stat(QFile::encodeName(world.downloads() + u"1a.doc"_s).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), mode);
}

void TestFileCommands::progressWindowGoesWithTheMainWindow()
{
    StoreWorld world;
    REQUIRE_WORLD(world);
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    Formwl* w = world.open();
    world.clickFolder(u"docs"_s);
    w->Text1->setText(u"r"_s);
    world.ui.pick(std::nullopt);
    // A cancelled dialog leaves the progress window open; closing the main window must take it
    // along and leave no window at all.
    w->a1_Click();
    QCOMPARE(world.ui.shown(), {ok(u"没有可以传送的文件!"_s, Icon::Stop, kSystemTitle)});
    QVERIFY(Windows::instance().find<ForBar>());
    w->close();
    QVERIFY(!Windows::instance().find<ForBar>());
    QVERIFY(Windows::instance().ended());
}

void TestFileCommands::deleteKeepsTheRowWhenTheServerIsDown()
{
    StoreWorld world(Engine::Sqlite, false);
    REQUIRE_WORLD(world);
    world.tc.addFile(u"alice"_s, u"12report.doc"_s, u"docsalice\\docs"_s);
    Formwl* w = world.open();
    world.selectFile(u"12report.doc"_s);
    world.ui.answer(Answer::Yes);
    w->a3_Click();
    const QList<ShownMessage> shown = world.ui.shown();
    QCOMPARE(shown.size(), 3);
    QVERIFY(shown.at(2).text.startsWith(u"文件删除失败，文件仍然保留：\r\n"_s));
    // A delete that fails on the server keeps the catalogue row, and the third box starts with
    // "文件删除失败，文件仍然保留：" and a CRLF.
    QCOMPARE(world.rows(), 1);

    // No and nothing selected end the command before anything happens.
    world.ui.answer(Answer::No);
    w->a3_Click();
    QCOMPARE(world.ui.shown(), {kDeleteQuestion});
    w->LV->clearSelection();
    world.ui.answer(Answer::Yes);
    // With nothing selected and Yes answered, the toolbar delete shows the question and then asks
    // for a file to be picked.
    w->Toolbar1_ButtonClick(7);
    QCOMPARE(world.ui.shown(), (QList{kDeleteQuestion, ok(u"请选定要删除的文件！"_s)}));
}

void TestFileCommands::toolbarDispatch()
{
    StoreWorld world;
    REQUIRE_WORLD(world);
    Formwl* w = world.open();
    // Button 2 asks the download question, which ends the command here since no answer was queued,
    // and it has already set StartTime to the clock's 10:00:12.
    w->Toolbar1_ButtonClick(2);
    QCOMPARE(world.ui.shown(), {kDownloadQuestion});
    QCOMPARE(w->files().StartTime, QTime(10, 0, 12));
    // Buttons 8 and 0 show no box.
    w->Toolbar1_ButtonClick(8);
    w->Toolbar1_ButtonClick(0);
    QCOMPARE(world.ui.shown(), {});

    // Button 6 opens one folder lock window; the main window stays.
    w->Toolbar1_ButtonClick(6);
    forlock* lock = Windows::instance().find<forlock>();
    QVERIFY(lock && lock->isVisible());
    // A second press of button 6 brings back the same lock window instead of opening another, and
    // the main window stays open.
    w->Toolbar1_ButtonClick(6);
    QCOMPARE(Windows::instance().find<forlock>(), lock);
    QCOMPARE(Windows::instance().find<Formwl>(), w);
}

void TestFileCommands::namesTheServerCannotTakeAreRefused()
{
    StoreWorld world;
    REQUIRE_WORLD(world);
    // Rewrites the configuration with the world's port and program folder but with GBK as the
    // server's text encoding.
    world.tc.writeConfig(u"[ftp]\nhost=127.0.0.1\nport="_s + QString::number(world.server.port())
        + u"\nencoding=GBK\n[paths]\nprogramFolder="_s + world.programFolder.path() + u"\n"_s);
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    // GBK cannot encode an emoji, so this name cannot be sent to the server.
    const QString path = world.local.filePath(u"a😀.txt"_s);
    testing::writeFile(path, "emoji");
    Formwl* w = world.open();
    world.clickFolder(u"docs"_s);
    w->Text1->setText(u"r"_s);
    world.ui.pick(path);
    w->a1_Click();
    const ShownMessage refused = ok(u"文件名无法用服务器的文字编码（GBK）传送：a😀.txt"_s, Icon::Stop, kSystemTitle);
    // The refusal comes after the confirmation but before any transfer: no row, an empty server
    // folder and no progress window.
    QCOMPARE(world.ui.shown(), (QList{ok(u"您要存储的文件为"_s + path + u"a😀.txt"_s), refused}));
    QCOMPARE(world.rows(), 0);
    QVERIFY(QDir(world.server.root()).isEmpty());
    QVERIFY(!Windows::instance().find<ForBar>());

    world.tc.addFile(u"alice"_s, u"1b😀.txt"_s, u"docsalice\\docs"_s);
    world.selectFile(u"1b😀.txt"_s);
    world.ui.answer(Answer::Yes);
    // A download whose catalogue name cannot be encoded is refused the same way, after the
    // question is answered.
    w->a2_Click();
    QCOMPARE(world.ui.shown(),
        (QList{
            kDownloadQuestion, ok(u"文件名无法用服务器的文字编码（GBK）传送：1b😀.txt"_s, Icon::Stop, kSystemTitle)}));
}

// QTEST_MAIN, not the GUI-less form, since the tests create widgets.
QTEST_MAIN(TestFileCommands)
#include "tst_filecommands.moc"
