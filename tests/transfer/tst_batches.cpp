// Several files at once in the main window: stored from the dialog or dropped on the list,
// downloaded and deleted as a selection, against a real FTP server.
#include "main/Formwl.h"
#include "support/Files.h"
#include "support/Worlds.h"
#include "transfer/ForBar.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

using namespace Qt::StringLiterals;
using testing::Engine;
using testing::ok;
using testing::StoreWorld;
using testing::yesNo;
using toolkit::Answer;
using toolkit::Icon;
using toolkit::kSystemTitle;
using toolkit::ShownMessage;
using toolkit::Windows;

namespace {

const ShownMessage kContinue = yesNo(u"是否继续存储其余文件？"_s, Icon::Question, kSystemTitle);
const ShownMessage kDuration = ok(u"此次存储耗时0秒！"_s);

QString chosenBox(const QStringList& paths)
{
    QString text = u"您要存储以下 %1 个文件："_s.arg(paths.size());
    for (qsizetype i = 0; i < qMin<qsizetype>(paths.size(), 10); ++i)
        text += u'\n' + paths.at(i);
    if (paths.size() > 10)
        text += u"\n……共 %1 个文件"_s.arg(paths.size());
    return text;
}

// alice's main window on the folder docs with the remark typed, and these files beside it.
Formwl* readyToStore(StoreWorld& world, const QStringList& names, int size = 1000)
{
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    for (const QString& name : names)
        testing::writeFile(world.local.filePath(name), QByteArray(size, char(name.at(0).unicode())));
    Formwl* w = world.open();
    world.clickFolder(u"docs"_s);
    w->Text1->setText(u"r"_s);
    return w;
}

// The world's client moves several files on that many FTP sessions at once (pyftpdlib: in passive
// mode, where its sessions may overlap).
void useSessions(StoreWorld& world, int sessions)
{
    world.tc.writeConfig(world.server.configLines(testing::FtpServer::ClientMode::Passive)
        + u"transfers=%1\n[paths]\nprogramFolder=%2\n"_s.arg(sessions).arg(world.programFolder.path()));
}

QStringList pathsOf(StoreWorld& world, const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names)
        paths.append(world.local.filePath(name));
    return paths;
}

} // namespace

class TestBatches : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storeSeveral_data();
    void storeSeveral();
    void storesOneAfterAnotherEachGetTheirRow();
    void cancelMidBatch();
    void cancelOnSessions();
    void refusedRowsTakeTheFilesBack();
    void dropOnTheList();
    void downloadSelection_data();
    void downloadSelection();
    void deleteSelection();
    void sharesTakeOneFile();
};

void TestBatches::storeSeveral_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<int>("serverTakes");
    QStringList eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(u"f%1.txt"_s.arg(i));
    for (const int sessions : {1, 4}) {
        const QByteArray on = " on " + QByteArray::number(sessions);
        QTest::newRow(QByteArray("two files" + on).constData())
            << QStringList{u"a.txt"_s, u"b.txt"_s} << QString() << 0 << sessions << 0;
        QTest::newRow(QByteArray("eleven files" + on).constData()) << eleven << QString() << 0 << sessions << 0;
        QTest::newRow(QByteArray("a failing file, go on" + on).constData())
            << QStringList{u"a.txt"_s, u"gone.txt"_s, u"c.txt"_s} << u"gone.txt"_s << int(Answer::Yes) << sessions << 0;
        // With several sessions the third file is on the server by then: it is taken back.
        QTest::newRow(QByteArray("a failing file, stop" + on).constData())
            << QStringList{u"a.txt"_s, u"gone.txt"_s, u"c.txt"_s} << u"gone.txt"_s << int(Answer::No) << sessions << 0;
    }
    // The server refuses the sessions past two (421): the files go on the two it took.
    QTest::newRow("eleven files on 4, the server takes 2") << eleven << QString() << 0 << 4 << 2;
}

void TestBatches::storeSeveral()
{
    QFETCH(QStringList, names);
    QFETCH(QString, failing);
    QFETCH(int, answer);
    QFETCH(int, sessions);
    QFETCH(int, serverTakes);
    StoreWorld world(Engine::Sqlite, true, testing::FtpOptions{.maxSessions = serverTakes});
    REQUIRE_WORLD(world);
    useSessions(world, sessions);
    QStringList present = names;
    present.removeAll(failing);
    Formwl* w = readyToStore(world, present);
    const QStringList paths = pathsOf(world, names);
    toolkit::Dialogs::queueFiles(paths);
    if (answer)
        world.ui.answer(Answer(answer));
    w->Toolbar1_ButtonClick(1);

    QList<ShownMessage> expected{ok(chosenBox(paths))};
    int stored = int(names.size());
    if (!failing.isEmpty()) {
        expected += {ok(u"没有可以传送的文件!"_s, Icon::Stop, kSystemTitle), kContinue};
        stored = Answer(answer) == Answer::Yes ? 2 : 1;
    }
    expected.append(stored == names.size()
            ? ok(u"存储完毕! 共 %1 个文件"_s.arg(stored), Icon::Information, kSystemTitle)
            : ok(u"存储完毕! 共 %1 个文件，%2 个没有存储"_s.arg(stored).arg(names.size() - stored), Icon::Information,
                kSystemTitle));
    expected.append(kDuration);
    QCOMPARE(world.ui.shown(), expected);
    QCOMPARE(world.rows(u"us = 'alice' and lx = 'docsalice\\docs'"_s), stored);
    QCOMPARE(QDir(world.server.root()).entryList(QDir::Files | QDir::Hidden).size(), stored);
    // Each under a name of its own, with its own bytes.
    for (const QString& name : present.mid(0, stored)) {
        const QString storedName
            = world.tc.scalar(u"select name from lbname where url = '"_s + name + u"'"_s).toString();
        QCOMPARE(
            testing::readAll(world.server.root() + u'/' + storedName), QByteArray(1000, char(name.at(0).unicode())));
    }
    QVERIFY(!Windows::instance().find<ForBar>());
    QCOMPARE(testing::listedNames(w->LV).size(), stored);
}

// Three stores one after another in one window session, as a user makes them: each is told
// stored only with its row committed, which a connection of its own reads once the window went.
void TestBatches::storesOneAfterAnotherEachGetTheirRow()
{
    StoreWorld world;
    REQUIRE_WORLD(world);
    const QList<std::pair<QString, int>> files{
        {u"big.bin"_s, 3 * 1024 * 1024}, {u"mid.txt"_s, 36 * 1000}, {u"empty"_s, 0}};
    Formwl* w = readyToStore(world, {});
    for (const auto& [name, size] : files) {
        testing::writeFile(world.local.filePath(name), QByteArray(size, 'x'));
        w->Text1->setText(u"r"_s);
        toolkit::Dialogs::queueFiles({world.local.filePath(name)});
        w->Toolbar1_ButtonClick(1);
        QVERIFY(world.ui.shown().contains(ok(u"存储完毕!"_s, Icon::Information, kSystemTitle)));
    }
    Windows::instance().unload<Formwl>();
    QTRY_VERIFY(!Windows::instance().find<Formwl>());
    for (const auto& [name, size] : files) {
        const QString storedName
            = world.tc.scalar(u"select name from lbname where url = '"_s + name + u"'"_s).toString();
        QVERIFY2(!storedName.isEmpty(), qPrintable(name));
        QCOMPARE(QFileInfo(world.server.root() + u'/' + storedName).size(), qint64(size));
    }
}

void TestBatches::cancelMidBatch()
{
    // About three seconds a file on the wire.
    constexpr int kSize = 4 * 1024 * 1024;
    StoreWorld world(Engine::Sqlite, true, testing::FtpOptions{.throttle = 1024 * 1024});
    REQUIRE_WORLD(world);
    const QStringList names{u"a.bin"_s, u"b.bin"_s, u"c.bin"_s};
    Formwl* w = readyToStore(world, names, kSize);
    toolkit::Dialogs::queueFiles(pathsOf(world, names));

    // The second file's line says which it is; halfway through it the user closes the window.
    QStringList lines;
    QTimer watch;
    watch.setInterval(20);
    bool closed = false;
    connect(&watch, &QTimer::timeout, this, [&] {
        ForBar* bar = Windows::instance().find<ForBar>();
        if (!bar)
            return;
        lines.append(bar->Label1->text());
        if (!closed && bar->Label1->text().startsWith(u"第 2/3 个  "_s) && bar->ProgressBar1->value() > kSize / 2) {
            closed = true;
            world.ui.answer(Answer::Yes);
            bar->close();
        }
    });
    watch.start();
    w->Toolbar1_ButtonClick(1);
    QVERIFY2(closed, qPrintable(lines.join(u" | "_s)));
    QVERIFY(lines.first().startsWith(u"第 1/3 个  已传送 "_s));
    QCOMPARE(world.ui.shown(),
        (QList{ok(chosenBox(pathsOf(world, names))), yesNo(u"确定要取消本次传送吗？"_s, Icon::Question, kSystemTitle),
            ok(u"存储已取消，已存储 1 个文件。"_s, Icon::Information, kSystemTitle)}));
    // The first stays stored; nothing of the second is left; the third was never sent.
    QCOMPARE(world.rows(), 1);
    QCOMPARE(QDir(world.server.root()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(world.tc.scalar(u"select url from lbname"_s).toString(), u"a.bin"_s);
}

// Three files on three sessions at once; the user cancels when half of all the bytes moved: none
// was told stored, so none stays, and nothing is left on the server.
void TestBatches::cancelOnSessions()
{
    constexpr int kSize = 4 * 1024 * 1024;
    StoreWorld world(Engine::Sqlite, true, testing::FtpOptions{.throttle = 1024 * 1024});
    REQUIRE_WORLD(world);
    useSessions(world, 3);
    const QStringList names{u"a.bin"_s, u"b.bin"_s, u"c.bin"_s};
    Formwl* w = readyToStore(world, names, kSize);
    toolkit::Dialogs::queueFiles(pathsOf(world, names));
    QTimer watch;
    watch.setInterval(20);
    bool closed = false;
    connect(&watch, &QTimer::timeout, this, [&] {
        ForBar* bar = Windows::instance().find<ForBar>();
        if (closed || !bar || qint64(bar->ProgressBar1->value()) * 2 < qint64(bar->ProgressBar1->maximum()))
            return;
        closed = true;
        world.ui.answer(Answer::Yes);
        bar->close();
    });
    watch.start();
    w->Toolbar1_ButtonClick(1);
    QVERIFY(closed);
    QCOMPARE(world.ui.shown(),
        (QList{ok(chosenBox(pathsOf(world, names))), yesNo(u"确定要取消本次传送吗？"_s, Icon::Question, kSystemTitle),
            ok(u"存储已取消，已存储 0 个文件。"_s, Icon::Information, kSystemTitle)}));
    QCOMPARE(world.rows(), 0);
    QCOMPARE(QDir(world.server.root()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The catalogue refuses the batch's rows while the server takes no more sessions than the
// client's four: the uploads are taken back on those sessions, and nothing is left on the server.
void TestBatches::refusedRowsTakeTheFilesBack()
{
    StoreWorld world(Engine::Sqlite, true, testing::FtpOptions{.maxSessions = 4});
    REQUIRE_WORLD(world);
    useSessions(world, 4);
    const QStringList names{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s, u"e.txt"_s, u"f.txt"_s};
    Formwl* w = readyToStore(world, names);
    world.tc.exec(u"CREATE TRIGGER refuse BEFORE INSERT ON lbname BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    toolkit::Dialogs::queueFiles(pathsOf(world, names));
    world.ui.answer(Answer::No);
    w->Toolbar1_ButtonClick(1);

    // The first file's box says why; "No" stops the rest.
    QList<ShownMessage> shown = world.ui.shown();
    QCOMPARE(shown.size(), 5);
    QVERIFY2(shown.at(1).text.startsWith(u"文件信息保存失败，没有存储：\r\nrefused"_s), qPrintable(shown.at(1).text));
    shown.removeAt(1);
    QCOMPARE(shown,
        (QList<ShownMessage>{ok(chosenBox(pathsOf(world, names))), kContinue,
            ok(u"存储完毕! 共 0 个文件，6 个没有存储"_s, Icon::Information, kSystemTitle), kDuration}));
    QCOMPARE(world.rows(u"us = 'alice'"_s), 0);
    QCOMPARE(QDir(world.server.root()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestBatches::dropOnTheList()
{
    StoreWorld world;
    REQUIRE_WORLD(world);
    Formwl* w = readyToStore(world, {u"a.txt"_s, u"b.txt"_s});
    QDir(world.local.path()).mkdir(u"photos"_s);
    const QStringList paths = pathsOf(world, {u"a.txt"_s, u"photos"_s, u"b.txt"_s});
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(paths.at(0)), QUrl::fromLocalFile(paths.at(1)), QUrl::fromLocalFile(paths.at(2))});
    QVERIFY(data.formats().contains(u"text/uri-list"_s));
    const QPoint at = w->LV->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w->LV->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w->LV->viewport(), &drop);
    QVERIFY(drop.isAccepted());

    QCOMPARE(world.ui.shown(),
        (QList{ok(u"只能存储文件，不能存储文件夹：photos"_s, Icon::Warning, kSystemTitle),
            ok(chosenBox({paths.at(0), paths.at(2)})), ok(u"存储完毕! 共 2 个文件"_s, Icon::Information, kSystemTitle),
            kDuration}));
    QCOMPARE(world.rows(), 2);

    // With no folder selected: the store's own word, nothing stored.
    w->TV->setCurrentItem(nullptr);
    w->TV->clearSelection();
    QDragEnterEvent enterAgain(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w->LV->viewport(), &enterAgain);
    QDropEvent again(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w->LV->viewport(), &again);
    QCOMPARE(world.ui.shown(), {ok(u"请在右下角输入备注或选定存储位置！"_s)});
    QCOMPARE(world.rows(), 2);
}

void TestBatches::downloadSelection_data()
{
    QTest::addColumn<int>("sessions");
    QTest::newRow("one session") << 1;
    QTest::newRow("four sessions") << 4;
}

void TestBatches::downloadSelection()
{
    QFETCH(int, sessions);
    StoreWorld world;
    REQUIRE_WORLD(world);
    useSessions(world, sessions);
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    for (const QString& name : {u"1a.doc"_s, u"2b.doc"_s, u"3c.doc"_s}) {
        world.tc.addFile(u"alice"_s, name, u"docsalice\\docs"_s);
        testing::writeFile(world.server.root() + u'/' + name, name.toUtf8());
    }
    Formwl* w = world.open();
    world.clickFolder(u"docs"_s);
    w->LV->topLevelItem(0)->setSelected(true);
    w->LV->topLevelItem(2)->setSelected(true);
    world.ui.answer(Answer::Yes);
    w->Toolbar1_ButtonClick(2);
    QCOMPARE(world.ui.shown(),
        (QList{yesNo(u"确定要下载选中的 2 个文件？"_s, Icon::Warning, kSystemTitle), ok(u"下载成功，共 2 个文件"_s),
            ok(u"此次下载耗时0秒！"_s)}));
    QCOMPARE(testing::readAll(world.downloads() + u"1a.doc"_s), QByteArray("1a.doc"));
    QCOMPARE(testing::readAll(world.downloads() + u"3c.doc"_s), QByteArray("3c.doc"));
    QVERIFY(!QFile::exists(world.downloads() + u"2b.doc"_s));
}

void TestBatches::deleteSelection()
{
    StoreWorld world;
    REQUIRE_WORLD(world);
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    world.tc.addFile(u"alice"_s, u"1a.doc"_s, u"docsalice\\docs"_s);
    world.tc.addFile(u"alice"_s, u"2b.doc"_s, u"docsalice\\docs"_s);
    testing::writeFile(world.server.root() + u"/1a.doc"_s, "a");
    testing::writeFile(world.server.root() + u"/2b.doc"_s, "b");
    // A received copy is refused (its file belongs to another user) and so is a public file.
    world.tc.addFile(u"alice"_s, u"3gift.doc"_s, u"分享"_s);
    world.tc.addFile(u"alice"_s, u"4pub.doc"_s, u"共享"_s);
    Formwl* w = world.open();
    w->LV->setColumnCount(1);
    for (const QString& name : {u"1a.doc"_s, u"2b.doc"_s, u"3gift.doc"_s, u"4pub.doc"_s})
        new QTreeWidgetItem(w->LV, {name});
    w->LV->selectAll();
    world.ui.answer(Answer::Yes);
    w->Toolbar1_ButtonClick(7);
    QCOMPARE(world.ui.shown(),
        (QList{yesNo(u"确定要删除选中的 4 个文件？"_s, Icon::Warning, kSystemTitle),
            ok(u"删除完成！共 2 个文件\r\n3gift.doc：您无权限删除此文件！\r\n4pub.doc：您无权限删除此文件！"_s)}));
    QCOMPARE(QDir(world.server.root()).entryList(QDir::Files), QStringList());
    QCOMPARE(world.rows(u"us = 'alice'"_s), 2);
    // The deleted ones left the list; the refused ones stay.
    QCOMPARE(testing::listedNames(w->LV), (QStringList{u"3gift.doc"_s, u"4pub.doc"_s}));
}

void TestBatches::sharesTakeOneFile()
{
    StoreWorld world;
    REQUIRE_WORLD(world);
    Formwl* w = world.open();
    w->LV->setColumnCount(1);
    new QTreeWidgetItem(w->LV, {u"1a.doc"_s});
    new QTreeWidgetItem(w->LV, {u"2b.doc"_s});
    w->LV->selectAll();
    w->Toolbar1_ButtonClick(4);
    w->Toolbar1_ButtonClick(5);
    const ShownMessage one = ok(u"请只选择一个文件。"_s, Icon::Information, kSystemTitle);
    QCOMPARE(world.ui.shown(), (QList{one, one}));
}

QTEST_MAIN(TestBatches)
#include "tst_batches.moc"
