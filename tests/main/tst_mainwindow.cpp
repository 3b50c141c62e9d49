/*
 * Tests the main window `Formwl`, usually once per engine in `testing::kEngines` through
 * `engines_data`. Each test fills a `TestCatalogue` with accounts, folder rows of `fwjj` and file
 * rows, then sets the session user in `openMainWindow`. It drives the tree, list, buttons, menus
 * and keys, and checks the tree's texts and keys, the list, the status panels, the boxes collected
 * by `testing::App`, and the catalogue rows left behind. Folder nodes carry the key "K_" plus the
 * row's `iad` under a root keyed "boot", and a row's `ind` holds its parent's `iad`. Other tests
 * cover the help links, the toolbar, reloading with F5, box width, Chinese texts, the resize rule
 * and a PostgreSQL failover.
 */
#include "main/Formwl.h"
#include "support/MainWindowDriver.h"
#include "support/TestCatalogue.h"
#include "support/Worlds.h"
#include "toolkit/Translation.h"
#include "toolkit/Twips.h"
#include "update/FrmUpDate.h"

#include <QAbstractFileIconProvider>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <unistd.h>

using namespace Qt::StringLiterals;
using testing::Engine;
using testing::ok;
using testing::TestCatalogue;
using toolkit::Answer;
using toolkit::Icon;
using toolkit::kSystemTitle;
using toolkit::Windows;

namespace {

// The tree as text: "text<key>" per node, children in brackets.
QString describe(QTreeWidgetItem* node)
{
    // Each node becomes "text<key>", with the key taken from `Qt::UserRole`. A root with one leaf
    // gives "alice<boot>[a<K_1>]", and a node without a key gives "text<>".
    QString text = node->text(0) + u'<' + node->data(0, Qt::UserRole).toString() + u'>';
    QStringList children;
    for (int i = 0; i < node->childCount(); ++i)
        children.append(describe(node->child(i)));
    // Leaves get no brackets, so an empty folder looks the same as any other leaf.
    return children.isEmpty() ? text : text + u'[' + children.join(u',') + u']';
}

Formwl* openMainWindow(testing::App& app, const QString& user)
{
    // The user is set before the window is shown, so the tree and lists are built for that user's
    // rows only.
    app.session.UserName = user;
    return Windows::instance().show<Formwl>();
}

// Caption expected on the delete question and on the non-empty warning.
const QString kWindowTitle = u"Quillory云端文件管理系统"_s;

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void engines_data();
    void treeAndLevel_data() { engines_data(); }
    void treeAndLevel();
    void browsing_data();
    void browsing();
    void clickWithoutSelection();
    void popupMenuOnRightRelease();
    void folderCommandMessages_data();
    void folderCommandMessages();
    void createFolders_data() { engines_data(); }
    void createFolders();
    void deleteActsOnTheSelectedFolderOnly_data() { engines_data(); }
    void deleteActsOnTheSelectedFolderOnly();
    void deleteKeepsAFolderThatHoldsSomething_data();
    void deleteKeepsAFolderThatHoldsSomething();
    void rightClickKeepsTheListedFolder();
    void helpMenu();
    void helpWithoutADesktopHandlerSaysSo();
    void toolbarButtonsNameTheirCommands();
    void f5ReadsTheCatalogueAgain();
    void aBoxIsAsWideAsItsTitle();
    void toolkitTextsAreChinese();
    void windowAppliesTheResizeRule();
    void browsingGoesOnAfterAFailover();

public Q_SLOTS:
    void openedUrl(const QUrl& url) { m_opened.append(url); }

private:
    QList<QUrl> m_opened;
};

void TestMainWindow::engines_data()
{
    // The `_data` functions of the per-engine tests reuse these rows, so each of those tests runs
    // once per engine.
    testing::engineRows();
}

void TestMainWindow::treeAndLevel()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    // The account's level 3 appears in status panel 1 as "3级".
    tc.addAccount(u"alice"_s, u"x"_s, 3);
    const int a = tc.addFolder(u"alice"_s, u"项目资料汇总"_s, 0);
    const int b = tc.addFolder(u"alice"_s, u"ab"_s, 0);
    const int c = tc.addFolder(u"alice"_s, u"合同"_s, a);
    const int d = tc.addFolder(u"alice"_s, u"项目资料归档"_s, 0);
    // A child whose parent row comes later, and one whose ind is empty: neither can be shown.
    tc.exec(u"insert into fwjj (iad, ind, wjj, us) values (900, 901, 'late', 'alice')"_s);
    tc.exec(u"insert into fwjj (iad, ind, wjj, us) values (901, 0, 'parent', 'alice')"_s);
    tc.exec(u"insert into fwjj (iad, ind, wjj, us) values (902, NULL, 'orphan', 'alice')"_s);
    // Bob's folder must not appear in alice's tree.
    tc.addFolder(u"bob"_s, u"bobs"_s, 0);

    testing::App ui;
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    QCOMPARE(w->TV->topLevelItemCount(), 1);
    QTreeWidgetItem* root = w->TV->topLevelItem(0);
    // Shown names are cut to four characters: "项目资料汇总" becomes "项目资料" and "parent" becomes "pare".
    // Rows 900 and 902 are absent, 901 sits under the root, and "合同" sits under its parent a.
    QCOMPARE(describe(root),
        u"alice<boot>[项目资料<K_%1>[合同<K_%3>],ab<K_%2>,项目资料<K_%4>,pare<K_901>]"_s.arg(a).arg(b).arg(c).arg(d));
    // Only the root starts expanded, and the picture stays up instead of the list until a folder
    // is clicked.
    QVERIFY(root->isExpanded());
    QVERIFY(!root->child(0)->isExpanded());
    QCOMPARE(w->panelText(1), u"3级"_s);
    QVERIFY(w->Image2->isVisible());
    QVERIFY(!w->LV->isVisible());
    QCOMPARE(ui.shown(), {});
}

void TestMainWindow::browsing_data()
{
    // Each row names the node to click and the file names the list must then show, in order.
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QStringList>("names");
    for (Engine engine : testing::kEngines) {
        // The list takes the rows whose location starts with the clicked name. The root matches
        // every row of alice, and "doc" also matches "docsalice\docs".
        testing::engineRow(engine, "root lists every stored file")
            << engine << u"alice"_s << QStringList{u"1a.doc"_s, u"2b.doc"_s, u"5e.jpg"_s, u"6f.doc"_s};
        testing::engineRow(engine, "doc lists docs too") << engine << u"doc"_s << QStringList{u"1a.doc"_s, u"2b.doc"_s};
        testing::engineRow(engine, "docs") << engine << u"docs"_s << QStringList{u"2b.doc"_s};
        testing::engineRow(engine, "public files") << engine << u"共享"_s << QStringList{u"3c.doc"_s};
        testing::engineRow(engine, "received files") << engine << u"分享"_s << QStringList{u"4d.doc"_s};
        testing::engineRow(engine, "empty folder") << engine << u"空的"_s << QStringList{};
        // An apostrophe in the folder name must not break the lookup; its file is still listed.
        testing::engineRow(engine, "quote in folder name") << engine << u"o'x"_s << QStringList{u"6f.doc"_s};
    }
}

void TestMainWindow::browsing()
{
    QFETCH(Engine, engine);
    QFETCH(QString, node);
    QFETCH(QStringList, names);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    tc.addAccount(u"alice"_s, u"x"_s);
    for (const QString& folder : {u"doc"_s, u"docs"_s, u"共享"_s, u"分享"_s, u"空的"_s, u"o'x"_s})
        tc.addFolder(u"alice"_s, folder, 0);
    // A location is the folder name, then the user, a backslash and the folder name again, as in
    // "docalice\doc".
    tc.addFile(u"alice"_s, u"1a.doc"_s, u"docalice\\doc"_s, u"1.500M"_s, u"第一"_s);
    tc.addFile(u"alice"_s, u"2b.doc"_s, u"docsalice\\docs"_s);
    tc.addFile(u"alice"_s, u"3c.doc"_s, u"共享"_s);
    tc.addFile(u"alice"_s, u"4d.doc"_s, u"分享"_s);
    tc.addFile(u"alice"_s, u"5e.jpg"_s, u"照片alice\\照片"_s, u"0.000M"_s, QString());
    tc.addFile(u"alice"_s, u"6f.doc"_s, u"o'xalice\\o'x"_s);
    // Bob's file matches "doc" by its location, but it belongs to another user and is never
    // listed.
    tc.addFile(u"bob"_s, u"7g.doc"_s, u"docbob\\doc"_s);

    testing::App ui;
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    QTreeWidgetItem* clicked = testing::findNode(w, node);
    QVERIFY(clicked);
    testing::clickFolder(w, clicked);

    QVERIFY(w->LV->isVisible());
    QVERIFY(!w->Image2->isVisible());
    QCOMPARE(testing::listedNames(w->LV), names);
    // Panel 2 names the folder and the number of files listed, for example 2 for "doc".
    QCOMPARE(w->panelText(2),
        u"当前系统打开的为'"_s + node + u"'目录当前目录中有"_s + QString::number(names.size()) + u"个文件"_s);
    QCOMPARE(w->CurrentFolderName, node);
    // The session path is the account name at the root and "alice\" plus the folder name below it.
    QCOMPARE(ui.session.CurrentFolderPath, node == u"alice" ? u"alice"_s : u"alice\\"_s + node);
    QCOMPARE(w->SelectedNodeIndex, w->nodeIndex(clicked));
    if (names.isEmpty()) {
        // An empty folder gives a list without columns; otherwise there are four headed columns,
        // each 2500 twips wide, with an icon on the remark column.
        QCOMPARE(w->LV->columnCount(), 0);
    } else {
        QCOMPARE(w->LV->columnCount(), 4);
        const QTreeWidgetItem* header = w->LV->headerItem();
        QCOMPARE(QStringList({header->text(0), header->text(1), header->text(2), header->text(3)}),
            QStringList({u"文件"_s, u"大小"_s, u"存储时间"_s, u"备注"_s}));
        QVERIFY(!header->icon(3).isNull());
        for (int column = 0; column < 4; ++column)
            QCOMPARE(w->LV->header()->sectionSize(column), toolkit::twipsToPixels(2500));
    }
    if (node == u"alice") {
        // At the root the first row is "1a.doc" with its size and remark; the third, "5e.jpg", was
        // stored without a remark and shows empty text.
        const QTreeWidgetItem* first = w->LV->topLevelItem(0);
        QCOMPARE(first->text(1), u"1.500M"_s);
        QCOMPARE(first->text(2), u"2026-01-02"_s);
        QCOMPARE(first->text(3), u"第一"_s);
        QCOMPARE(w->LV->topLevelItem(2)->text(3), QString());
    }
    QCOMPARE(ui.shown(), {});
}

void TestMainWindow::clickWithoutSelection()
{
    TestCatalogue tc(Engine::Sqlite);
    tc.addFile(u"alice"_s, u"1a.doc"_s, u"docalice\\doc"_s);
    tc.addFile(u"alice"_s, u"2b.doc"_s, u"共享"_s);
    testing::App ui;
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    // A known text in panel 2 shows that a click without a selected folder leaves the status
    // alone.
    w->setPanelText(2, u"before"_s);
    w->TV->clearSelection();
    w->TV_Click();
    // No folder yet: the pattern is "%%", so every row of the user is listed; the status stays.
    QCOMPARE(testing::listedNames(w->LV), (QStringList{u"1a.doc"_s, u"2b.doc"_s}));
    QCOMPARE(w->panelText(2), u"before"_s);
    // With nothing selected, the stored selection index falls to 0.
    QCOMPARE(w->SelectedNodeIndex, 0);
}

void TestMainWindow::popupMenuOnRightRelease()
{
    TestCatalogue tc(Engine::Sqlite);
    testing::App ui;
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    // A release with button value 1 leaves the popup hidden; value 2 opens it at the given point.
    w->TV_MouseUp(1, w->TV->mapToGlobal(QPoint(5, 5)));
    QVERIFY(!w->mnuPopUp->isVisible());
    w->TV_MouseUp(2, w->TV->mapToGlobal(QPoint(5, 5)));
    QVERIFY(w->mnuPopUp->isVisible());
    QCOMPARE(w->mnuPopUp->title(), u"文件"_s);
    // The menu is hidden again, so it does not stay open after the test.
    w->mnuPopUp->hide();
}

void TestMainWindow::folderCommandMessages_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("select");
    QTest::addColumn<int>("answer");
    // The columns are the command to run, the text for `Text1`, the node to select (empty clears
    // the selection), the answer given to any question, and the boxes expected in order.
    QTest::addColumn<QList<toolkit::ShownMessage>>("messages");
    const auto question = testing::yesNo(u"确定要删除目录？"_s, Icon::Warning, kWindowTitle);
    QTest::newRow("父目录, no name") << u"Command3"_s << QString() << QString() << 0 << QList{ok(u"请给目录起名！"_s)};
    QTest::newRow("设置父目录, no name") << u"dkd"_s << QString() << QString() << 0 << QList{ok(u"请给父目录起名！"_s)};
    QTest::newRow("子目录, no name") << u"Command4"_s << QString() << u"工作"_s << 0 << QList{ok(u"请给目录起名！"_s)};
    QTest::newRow("设置子目录, no name") << u"xkd"_s << QString() << u"工作"_s << 0 << QList{ok(u"请给子目录起名！"_s)};
    QTest::newRow("子目录, no parent") << u"Command4"_s << u"合同"_s << QString() << 0 << QList{ok(u"请选择父目录"_s)};
    QTest::newRow("设置子目录, account node")
        << u"xkd"_s << u"合同"_s << u"alice"_s << 0 << QList{ok(u"请选择父目录"_s)};
    // Answering No ends the delete after the question, without a second box.
    QTest::newRow("删目录, No") << u"Command1"_s << QString() << u"工作"_s << int(Answer::No) << QList{question};
    // Answering Yes with no folder node selected, or with the account node selected, asks for a
    // folder to delete.
    QTest::newRow("删目录, nothing selected") << u"Command1"_s << QString() << QString() << int(Answer::Yes)
                                              << QList{question, ok(u"请选定要删除的目录！"_s)};
    QTest::newRow("删目录, account node") << u"Command1"_s << QString() << u"alice"_s << int(Answer::Yes)
                                          << QList{question, ok(u"请选定要删除的目录！"_s)};
}

void TestMainWindow::folderCommandMessages()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(QString, select);
    QFETCH(int, answer);
    QFETCH(QList<toolkit::ShownMessage>, messages);
    TestCatalogue tc(Engine::Sqlite);
    tc.addFolder(u"alice"_s, u"工作"_s, 0);
    testing::App ui;
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    w->Text1->setText(name);
    if (!select.isEmpty())
        w->TV->setCurrentItem(testing::findNode(w, select));
    else
        w->TV->clearSelection();
    // The answer is queued before the command runs, so the question box gets it.
    ui.answer(Answer(answer));
    // Maps the row's command name to its slot; any name other than the four tested runs
    // `xkd_Click`.
    QMetaObject::invokeMethod(w, [&] {
        if (command == u"Command1")
            w->Command1_Click();
        else if (command == u"Command3")
            w->Command3_Click();
        else if (command == u"Command4")
            w->Command4_Click();
        else if (command == u"dkd")
            w->dkd_Click();
        else
            w->xkd_Click();
    });
    QCOMPARE(ui.shown(), messages);
    // No row refused here adds or deletes a folder, so the one prepared row remains, and the
    // window stays open.
    QCOMPARE(tc.scalar(u"select count(*) from fwjj"_s).toInt(), 1);
    QCOMPARE(Windows::instance().find<Formwl>(), w);
}

void TestMainWindow::createFolders()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    // Two folders share four characters; the sub-folder goes under the selected one.
    tc.addFolder(u"alice"_s, u"工作资料"_s, 0);
    // "工作资料库" is shown as "工作资料", the same as its neighbour, so the node is chosen by key; the new
    // row's `ind` proves the parent was taken from that key.
    const int selected = tc.addFolder(u"alice"_s, u"工作资料库"_s, 0);

    {
        testing::App ui;
        Formwl* w = openMainWindow(ui, u"alice"_s);
        QVERIFY(w);
        w->Text1->setText(u"合同"_s);
        w->TV->setCurrentItem(w->nodeByKey(u"K_"_s + QString::number(selected)));
        // A created folder shows its box, closes the window and ends the window set; the row keeps
        // the user and the selected parent.
        w->Command4_Click();
        QCOMPARE(ui.shown(), {ok(u"目录创建成功,请重新启动系统！"_s)});
        QVERIFY(!Windows::instance().find<Formwl>());
        QVERIFY(Windows::instance().ended());
        QCOMPARE(tc.scalar(u"select ind from fwjj where wjj = '合同'"_s).toInt(), selected);
        QCOMPARE(tc.scalar(u"select us from fwjj where wjj = '合同'"_s).toString(), u"alice"_s);
    }
    {
        testing::App ui;
        Formwl* w = openMainWindow(ui, u"alice"_s);
        QVERIFY(w);
        w->Text1->setText(u"工作"_s);
        // `dkd_Click` creates a top-level folder, stored with `ind` 0.
        w->dkd_Click();
        QCOMPARE(ui.shown(), {ok(u"父目录创建成功,请重新启动系统！"_s)});
        QCOMPARE(tc.scalar(u"select ind from fwjj where wjj = '工作'"_s).toInt(), 0);
    }
    {
        // After the restart the new folders are in the tree.
        testing::App ui;
        Formwl* w = openMainWindow(ui, u"alice"_s);
        QVERIFY(testing::findNode(w, u"合同"_s));
        // The new sub-folder hangs under the node keyed by the selected `iad`.
        QCOMPARE(testing::findNode(w, u"合同"_s)->parent(), w->nodeByKey(u"K_"_s + QString::number(selected)));
        QVERIFY(testing::findNode(w, u"工作"_s));
    }
}

void TestMainWindow::deleteActsOnTheSelectedFolderOnly()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    const int four = tc.addFolder(u"alice"_s, u"工作资料"_s, 0);
    const int five = tc.addFolder(u"alice"_s, u"工作资料库"_s, 0);
    tc.addFolder(u"alice"_s, u"子"_s, four);
    testing::App ui;
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    // The longer-named folder is selected. Only its row is deleted; the other folder and its child
    // remain, leaving 2 of 3 rows.
    w->TV->setCurrentItem(w->nodeByKey(u"K_"_s + QString::number(five)));
    ui.answer(Answer::Yes);
    w->Command1_Click();
    QCOMPARE(ui.shown(),
        (QList{
            testing::yesNo(u"确定要删除目录？"_s, Icon::Warning, kWindowTitle), ok(u"删除成功，请重新启动系统！"_s)}));
    QCOMPARE(tc.scalar(u"select count(*) from fwjj where iad = %1"_s.arg(five)).toInt(), 0);
    QCOMPARE(tc.scalar(u"select count(*) from fwjj where iad = %1"_s.arg(four)).toInt(), 1);
    QCOMPARE(tc.scalar(u"select count(*) from fwjj"_s).toInt(), 2);
    QVERIFY(Windows::instance().ended());
}

void TestMainWindow::deleteKeepsAFolderThatHoldsSomething_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("holds");
    for (Engine engine : testing::kEngines) {
        testing::engineRow(engine, "sub-folder") << engine << u"folder"_s;
        testing::engineRow(engine, "stored file") << engine << u"file"_s;
    }
}

void TestMainWindow::deleteKeepsAFolderThatHoldsSomething()
{
    QFETCH(Engine, engine);
    QFETCH(QString, holds);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    // Either a child folder row or a file located at "工作alice\工作" makes the folder count as not
    // empty.
    const int work = tc.addFolder(u"alice"_s, u"工作"_s, 0);
    if (holds == u"folder")
        tc.addFolder(u"alice"_s, u"合同"_s, work);
    else
        tc.addFile(u"alice"_s, u"3a.doc"_s, u"工作alice\\工作"_s);
    // Another user's rows and files of a folder elsewhere do not count.
    tc.addFile(u"bob"_s, u"4b.doc"_s, u"工作bob\\工作"_s);
    testing::App ui;
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    w->TV->setCurrentItem(w->nodeByKey(u"K_"_s + QString::number(work)));
    ui.answer(Answer::Yes);
    w->Command1_Click();
    QCOMPARE(ui.shown(),
        (QList{testing::yesNo(u"确定要删除目录？"_s, Icon::Warning, kWindowTitle),
            ok(u"目录不为空，请先删除其中的子目录和文件！"_s, Icon::Warning, kWindowTitle)}));
    QCOMPARE(tc.scalar(u"select count(*) from fwjj where iad = %1"_s.arg(work)).toInt(), 1);
    QCOMPARE(Windows::instance().find<Formwl>(), w);
}

void TestMainWindow::rightClickKeepsTheListedFolder()
{
    TestCatalogue tc(Engine::Sqlite);
    const int first = tc.addFolder(u"alice"_s, u"AAA"_s, 0);
    const int second = tc.addFolder(u"alice"_s, u"BBB"_s, 0);
    testing::App ui;
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    // Gives the centre of a folder's row in viewport coordinates, for the simulated mouse clicks.
    const auto centre
        = [w](int folder) { return w->TV->visualItemRect(w->nodeByKey(u"K_"_s + QString::number(folder))).center(); };
    QTest::mouseClick(w->TV->viewport(), Qt::LeftButton, {}, centre(first));
    QCOMPARE(w->CurrentFolderName, u"AAA"_s);
    // A right click on the second folder opens the popup but changes neither the listed folder nor
    // the selection.
    QTest::mouseClick(w->TV->viewport(), Qt::RightButton, {}, centre(second));
    QVERIFY(w->mnuPopUp->isVisible());
    w->mnuPopUp->hide();
    QCOMPARE(w->CurrentFolderName, u"AAA"_s);
    QCOMPARE(w->selectedNode(), w->nodeByKey(u"K_"_s + QString::number(first)));

    // The folder command acts on the folder the list shows.
    ui.answer(Answer::Yes);
    // The delete answered Yes removes the first folder, the one the list shows, and leaves the
    // right-clicked one.
    w->Command1_Click();
    QCOMPARE(tc.scalar(u"select count(*) from fwjj where iad = %1"_s.arg(first)).toInt(), 0);
    QCOMPARE(tc.scalar(u"select count(*) from fwjj where iad = %1"_s.arg(second)).toInt(), 1);
}

void TestMainWindow::helpMenu()
{
    // The second argument supplies a configuration text whose help section gives the home page and
    // the support mailbox.
    TestCatalogue tc(Engine::Sqlite, u"[help]\nhomePage=http://home.example.test\nsupportMailbox=help@example.test"_s);
    testing::App ui;
    // The handlers send mail and web links to `openedUrl`, so the test records them instead of
    // opening anything.
    QDesktopServices::setUrlHandler(u"mailto"_s, this, "openedUrl");
    QDesktopServices::setUrlHandler(u"http"_s, this, "openedUrl");
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    // `em` opens the mailbox and `gy` opens the home page; the recorded order matches the trigger
    // order.
    w->em->trigger();
    w->gy->trigger();
    QCOMPARE(m_opened, (QList<QUrl>{QUrl(u"mailto:help@example.test"_s), QUrl(u"http://home.example.test"_s)}));
    w->sj->trigger();
    FrmUpDate* update = Windows::instance().find<FrmUpDate>();
    QVERIFY(update);
    // A second trigger of `sj` shows the same update window rather than a new one.
    w->sj->trigger();
    QCOMPARE(Windows::instance().find<FrmUpDate>(), update);
    // Both handlers are removed, so later tests see a desktop without them.
    QDesktopServices::unsetUrlHandler(u"mailto"_s);
    QDesktopServices::unsetUrlHandler(u"http"_s);
}

// The desktop has no handler (as offscreen): the user is told, not only the log.
void TestMainWindow::helpWithoutADesktopHandlerSaysSo()
{
    // Without any handler, each failed open shows a warning with the system caption that names the
    // page or the mailbox.
    TestCatalogue tc(Engine::Sqlite, u"[help]\nhomePage=http://home.example.test\nsupportMailbox=help@example.test"_s);
    testing::App ui;
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    // The boxes come in trigger order: the page first, then the mail.
    w->gy->trigger();
    w->em->trigger();
    QCOMPARE(ui.shown(),
        (QList{ok(u"无法打开网页 http://home.example.test：桌面没有可以打开它的程序"_s, Icon::Warning, kSystemTitle),
            ok(u"无法打开邮件程序，请直接写信到 help@example.test"_s, Icon::Warning, kSystemTitle)}));
}

void TestMainWindow::toolbarButtonsNameTheirCommands()
{
    TestCatalogue tc(Engine::Sqlite);
    testing::App ui;
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    QStringList tips;
    // The tooltips are read in toolbar order, so the comparison also checks the button order.
    for (const QAction* button : w->Toolbar1->actions())
        tips.append(button->toolTip());
    QCOMPARE(tips, (QStringList{u"存储"_s, u"下载"_s, u"搜索"_s, u"共享"_s, u"分享"_s, u"加锁"_s, u"删除"_s}));
}

// Another client makes a folder and stores a file meanwhile: F5 shows both, and the folder that
// was selected stays selected.
void TestMainWindow::f5ReadsTheCatalogueAgain()
{
    // The added folder and file are written after the window has loaded the catalogue, so only a
    // fresh read can show them.
    TestCatalogue tc(Engine::Sqlite);
    tc.addAccount(u"alice"_s, u"x"_s);
    tc.addFolder(u"alice"_s, u"docs"_s, 0);
    testing::App ui;
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    testing::clickFolder(w, u"docs"_s);
    QCOMPARE(testing::listedNames(w->LV), QStringList());
    tc.addFolder(u"alice"_s, u"new one"_s, 0);
    tc.addFile(u"alice"_s, u"5a.txt"_s, u"docsalice\\docs"_s);
    // The key press goes to the active window, so the test waits until the window is active.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F5);
    // The new folder is searched as "new " because shown names are cut to four characters.
    QVERIFY(testing::findNode(w, u"new "_s));
    QCOMPARE(w->TV->currentItem()->text(0), u"docs"_s);
    QCOMPARE(testing::listedNames(w->LV), QStringList{u"5a.txt"_s});
}

void TestMainWindow::aBoxIsAsWideAsItsTitle()
{
    const std::unique_ptr<QMessageBox> box
        = toolkit::MessageBox::build(nullptr, u"存储完毕!"_s, toolkit::Buttons::Ok, Icon::Information, kSystemTitle);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // The box must be wider than its title's text plus 100 pixels; on failure the width is
    // printed.
    QVERIFY2(box->width() > box->fontMetrics().horizontalAdvance(kSystemTitle) + 100,
        qPrintable(QString::number(box->width())));
}

void TestMainWindow::toolkitTextsAreChinese()
{
    // After installing the translation, Qt's standard buttons must read in Chinese; `startsWith`
    // allows any text after the word.
    QVERIFY(toolkit::installChineseTranslation());
    QMessageBox box(QMessageBox::Warning, u"t"_s, u"t"_s, QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), u"确定"_s);
    QVERIFY(box.button(QMessageBox::Yes)->text().startsWith(u"是"_s));
    QVERIFY(box.button(QMessageBox::No)->text().startsWith(u"否"_s));
    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    QVERIFY(buttons.button(QDialogButtonBox::Open)->text().startsWith(u"打开"_s));
    QVERIFY(buttons.button(QDialogButtonBox::Cancel)->text().startsWith(u"取消"_s));
    // The file dialog's columns: a folder's type, and dates, whatever the system's locale.
    QAbstractFileIconProvider icons;
    // The file dialog's type column and long dates must also come out in Chinese, whatever the
    // system locale is.
    QCOMPARE(icons.type(QFileInfo(QDir::tempPath())), u"文件夹"_s);
    QCOMPARE(QLocale().toString(QDate(2026, 12, 13), QLocale::LongFormat), u"2026年12月13日星期日"_s);
}

void TestMainWindow::windowAppliesTheResizeRule()
{
    testing::MainWindowWorld world;
    Formwl* w = world.open();
    QVERIFY(w);
    // The menu bar's height is added when resizing, so the client area grows by exactly 60 pixels
    // each way.
    const int menu = w->menuBar->height();

    // Shown at the designer's size, the rule has run once already.
    QCOMPARE(w->clientArea->size(), QSize(664, 459));
    MainLayout designer;
    applyResizeRule(designer, kDesignWidth, kDesignHeight);
    QVERIFY(w->layoutTwips() == designer);
    QCOMPARE(w->LV->geometry(), toolkit::twipsRect(0, 0, 7965, 5715));
    QCOMPARE(w->TV->geometry(), toolkit::twipsRect(0, 310, 1935, 4745));

    w->resize(664 + 60, 459 + 60 + menu);
    MainLayout larger;
    // Growing by 60 pixels each way matches 900 twips in the rule, which is 15 twips per pixel.
    applyResizeRule(larger, kDesignWidth + 900, kDesignHeight + 900);
    QVERIFY(w->layoutTwips() == larger);
    // `Text1`'s top is 255 + 4745 + 900 + 310 = 6210 twips, turned into pixels.
    QCOMPARE(w->Text1->geometry().top(), toolkit::twipsToPixels(255 + 4745 + 900 + 310));

    // Minimising and restoring must not change the layout.
    w->showMinimized();
    w->showNormal();
    QVERIFY(w->layoutTwips() == larger);

    // Dragging the divider sets the left pane's width; the rule then follows it.
    w->setLeftPaneWidth(2535);
    QCOMPARE(w->layoutTwips().Picture1.width, 2535);
    QCOMPARE(w->layoutTwips().Picture3.left, 2535 + 60);
    QCOMPARE(w->layoutTwips().Picture3.width, kDesignWidth + 900 - 2535 - 60);
    QCOMPARE(w->layoutTwips().Text2.width, 2535 - 375);
}

// Runs a PostgreSQL tool as the clusters' owner.
static bool asClusterOwner(const QString& tool, const QStringList& arguments)
{
    // Takes the last folder name under /usr/lib/postgresql by name order and runs that version's
    // tool. When running as root it runs the tool as the postgres user through `runuser`. It
    // succeeds only when the tool finishes within 60 seconds and exits with 0.
    const QStringList found = QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    const QString path = u"/usr/lib/postgresql/"_s + found.value(found.size() - 1) + u"/bin/"_s + tool;
    QProcess process;
    if (geteuid() == 0)
        process.start(u"runuser"_s, QStringList{u"-u"_s, u"postgres"_s, u"--"_s, path} + arguments);
    else
        process.start(path, arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

void TestMainWindow::browsingGoesOnAfterAFailover()
{
    // Four comma-separated items are expected: the primary's port, the standby's port, and the
    // data directories of the primary and of the standby.
    const QStringList pair = qEnvironmentVariable("QUILLORY_TEST_PG_FAILOVER").split(u',');
    if (pair.size() != 4) {
        // Without the pair the test is skipped, unless the environment requires PostgreSQL, in
        // which case it fails.
        if (qEnvironmentVariableIsSet("QUILLORY_TEST_REQUIRE_PG"))
            QFAIL("no failover pair (scripts/test.sh starts one)");
        QSKIP("no failover pair (scripts/test.sh starts one)");
    }
    const QString primary = pair.at(0);
    const QString standby = pair.at(1);
    // A catalogue on the primary, which streams it to the standby.
    const QString database = u"failover"_s;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(u"QPSQL"_s, u"failover-admin"_s);
        admin.setHostName(u"127.0.0.1"_s);
        admin.setPort(primary.toInt());
        admin.setDatabaseName(u"postgres"_s);
        admin.setUserName(u"sa"_s);
        admin.setPassword(u"250913"_s);
        QVERIFY(admin.open());
        // The result of `CREATE DATABASE` is not checked, so an existing database of that name
        // does not stop the test.
        QSqlQuery(admin).exec(u"CREATE DATABASE "_s + database);
        admin.close();
    }
    // The connection is removed only after its handle has left the block, so no `QSqlDatabase`
    // still refers to it.
    QSqlDatabase::removeDatabase(u"failover-admin"_s);
    // The catalogue lists both servers. libpq's `target_session_attrs=read-write` connects only to
    // a writable server, and `connect_timeout` limits each attempt to 3 seconds.
    TestCatalogue tc(Engine::Sqlite,
        u"[catalogue]\nprovider=QPSQL\nsource=127.0.0.1:"_s + primary + u",127.0.0.1:"_s + standby + u"\ndatabase="_s
            + database + u"\nuser=sa\npassword=250913\noptions=target_session_attrs=read-write connect_timeout=3\n"_s);
    testing::App ui;
    QVERIFY(ui.session.openCatalogue().ok());
    QSqlQuery rows(ui.session.Conn().database());
    // The rows go in through the session's own connection to the primary, so the window lists them
    // before the failover.
    QVERIFY(rows.exec(u"INSERT INTO fwjj (ind, wjj, us) VALUES (0, 'docs', 'alice')"_s));
    QVERIFY(
        rows.exec(u"INSERT INTO lbname (us, name, siz, lx) VALUES ('alice', '1a.doc', '0.001M', 'docsalice\\docs')"_s));
    Formwl* w = openMainWindow(ui, u"alice"_s);
    QVERIFY(w);
    testing::clickFolder(w, u"docs"_s);
    QCOMPARE(testing::listedNames(w->LV), QStringList{u"1a.doc"_s});

    // The standby has the rows, the primary stops and the standby becomes the primary.
    QSqlDatabase replica = QSqlDatabase::addDatabase(u"QPSQL"_s, u"failover-standby"_s);
    replica.setHostName(u"127.0.0.1"_s);
    replica.setPort(standby.toInt());
    replica.setDatabaseName(database);
    replica.setUserName(u"sa"_s);
    replica.setPassword(u"250913"_s);
    // Waits up to 15 seconds for the standby to accept connections and have the table, then for
    // the replicated row.
    QTRY_VERIFY_WITH_TIMEOUT(replica.open() && QSqlQuery(replica).exec(u"SELECT 1 FROM lbname"_s), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&replica] {
            QSqlQuery count(replica);
            return count.exec(u"SELECT count(*) FROM lbname"_s) && count.next() && count.value(0).toInt() == 1;
        }(),
        15000);
    // The replica connection is closed before the primary is stopped; the standby is then
    // promoted, waiting until the promotion completes.
    replica.close();
    QVERIFY(asClusterOwner(u"pg_ctl"_s, {u"-D"_s, pair.at(2), u"-m"_s, u"fast"_s, u"stop"_s}));
    QVERIFY(asClusterOwner(u"pg_ctl"_s, {u"-D"_s, pair.at(3), u"-w"_s, u"promote"_s}));

    // The very next click lists the folder again, from the new primary, and nobody is told.
    testing::clickFolder(w, u"docs"_s);
    QCOMPARE(testing::listedNames(w->LV), QStringList{u"1a.doc"_s});
    QCOMPARE(ui.shown(), {});
    QVERIFY(!Windows::instance().ended());
    QSqlDatabase::removeDatabase(u"failover-standby"_s);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
