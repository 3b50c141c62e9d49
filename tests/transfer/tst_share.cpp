/*
 * Drives the main window's search and its two sharing commands against a test catalogue, checking
 * the messages shown, the rows of lbname and account levels. Each test builds a Session, seeds
 * accounts, folders and files through its catalogue, opens a window for one user, and calls the
 * window's click handlers directly. The answer to a coming yes/no question is queued on the
 * recorded user interface before the click, because the question is asked inside the handler.
 * Search rows check which names are listed, the column widths, the header icons and the status
 * panel; sharing rows check level changes and whether a row is moved or copied.
 */
#include "main/Formwl.h"
#include "platform/Clock.h"
#include "support/Worlds.h"
#include "toolkit/Twips.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using testing::Engine;
using testing::ok;
using testing::TestCatalogue;
using testing::yesNo;
using toolkit::Answer;
using toolkit::Icon;
using toolkit::kSystemTitle;
using toolkit::ShownMessage;
using toolkit::Windows;

namespace {

// Expected date of rows written by a share or a copy; those checks pass only when the session's
// clock reports this day.
const QDate kToday(2026, 12, 13);

using Session = testing::MainWindowWorld;

} // namespace

// Each slot is a Qt Test case; a slot with a _data partner runs once per row added there and reads
// its columns with QFETCH.
class TestShare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void search_data();
    void search();
    void emptyKeyword();
    void publicShare_data();
    void publicShare();
    void publicShareRefusals_data();
    void publicShareRefusals();
    void shareWithUser_data();
    void shareWithUser();
    void shareWithUserRefusals();
};

// Rows for each engine in testing::kEngines. found lists the names expected in the list view, and
// an empty list means the search must report that nothing was found.
void TestShare::search_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("toolbar");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("found");
    for (Engine engine : testing::kEngines) {
        testing::engineRow(engine, "button, another user's public file")
            << engine << false << u"shared"_s << QStringList{u"1shared.doc"_s};
        testing::engineRow(engine, "toolbar, another user's public file")
            << engine << true << u"shared"_s << QStringList{u"1shared.doc"_s};
        // A typed wildcard matches itself, not every name.
        testing::engineRow(engine, "percent") << engine << false << u"%"_s << QStringList{u"5ten%.doc"_s};
        testing::engineRow(engine, "underscore") << engine << false << u"_"_s << QStringList{u"6a_b.doc"_s};
        // 4mine.doc is public, but its name has no underscore, so a literal _mine matches nothing.
        testing::engineRow(engine, "underscore before a word") << engine << false << u"_mine"_s << QStringList{};
        // 2private.doc has a folder path as its lx instead of 共享, so the search does not list it.
        testing::engineRow(engine, "a file before sharing") << engine << false << u"private"_s << QStringList{};
        // 3gift.doc sits in lx 分享, a received file, which the search leaves out even for its
        // owner.
        testing::engineRow(engine, "a received file") << engine << true << u"gift"_s << QStringList{};
        // The lbname row count is checked afterwards, so a keyword that closed the statement and
        // ran a delete would drop it below six.
        testing::engineRow(engine, "quote in the keyword")
            << engine << false << u"'; delete from lbname; --"_s << QStringList{};
    }
}

// Seeds six files for three users and searches as alice, either through the toolbar's button 3 or
// through the command button. In both cases the list view must replace Image2.
void TestShare::search()
{
    QFETCH(Engine, engine);
    QFETCH(bool, toolbar);
    QFETCH(QString, keyword);
    QFETCH(QStringList, found);
    Session s(engine);
    REQUIRE_CATALOGUE(s.tc);
    s.tc.addFile(u"bob"_s, u"1shared.doc"_s, u"共享"_s, u"0.100M"_s, u"公开"_s);
    s.tc.addFile(u"bob"_s, u"2private.doc"_s, u"docsbob\\docs"_s);
    s.tc.addFile(u"alice"_s, u"3gift.doc"_s, u"分享"_s);
    s.tc.addFile(u"alice"_s, u"4mine.doc"_s, u"共享"_s);
    s.tc.addFile(u"carol"_s, u"5ten%.doc"_s, u"共享"_s);
    s.tc.addFile(u"carol"_s, u"6a_b.doc"_s, u"共享"_s);
    Formwl* w = s.open(u"alice"_s);
    // Preset so the test can tell whether the search wrote to panel 2: only the command button's
    // search with hits replaces this text.
    w->setPanelText(2, u"before"_s);
    w->Text2->setText(keyword);
    if (toolbar)
        w->Toolbar1_ButtonClick(3);
    else
        w->Command2_Click();

    QVERIFY(w->LV->isVisible());
    QVERIFY(!w->Image2->isVisible());
    // All six rows survive every keyword, including the one with a quote.
    QCOMPARE(s.tc.scalar(u"select count(*) from lbname"_s).toInt(), 6);
    if (found.isEmpty()) {
        // An empty result shows exactly one message and leaves the panel text untouched.
        QCOMPARE(s.ui.shown(), {ok(u"没有您需要的资料！"_s)});
        QCOMPARE(w->panelText(2), u"before"_s);
        return;
    }
    QCOMPARE(s.ui.shown(), {});
    QCOMPARE(testing::listedNames(w->LV), found);
    // Widths are in twips and converted to pixels before the comparison. The toolbar path sets
    // 3500, 2000, 2500 and 3000; the button path sets 2500 for all four columns.
    const QList<int> widths = toolbar ? QList{3500, 2000, 2500, 3000} : QList{2500, 2500, 2500, 2500};
    for (int column = 0; column < 4; ++column) {
        QCOMPARE(w->LV->header()->sectionSize(column), toolkit::twipsToPixels(widths[column]));
        // The toolbar path leaves every header icon null, while the button path sets an icon on
        // every column.
        QCOMPARE(w->LV->headerItem()->icon(column).isNull(), toolbar);
    }
    // For example, two hits through the button would read 您搜索出2个文件.
    QCOMPARE(w->panelText(2), toolbar ? u"before"_s : u"您搜索出%1个文件"_s.arg(found.size()));
    if (keyword == u"shared") {
        const QTreeWidgetItem* item = w->LV->topLevelItem(0);
        // Columns 1 to 3 hold size, date and remark. The date differs from kToday, so the list
        // shows the stored date and not the clock's.
        QCOMPARE(QStringList({item->text(1), item->text(2), item->text(3)}),
            QStringList({u"0.100M"_s, u"2026-01-02"_s, u"公开"_s}));
    }
}

// With an empty search box, the button and the toolbar each refuse with their own message, in that
// order, and the list view stays hidden behind Image2.
void TestShare::emptyKeyword()
{
    Session s(Engine::Sqlite);
    Formwl* w = s.open(u"alice"_s);
    w->Command2_Click();
    w->Toolbar1_ButtonClick(3);
    QCOMPARE(s.ui.shown(), (QList{ok(u"请输入关键字！"_s), ok(u"请输入要搜索的资料的关键字！"_s)}));
    QVERIFY(!w->LV->isVisible());
    QVERIFY(w->Image2->isVisible());
}

// lx is where the file sits before it is shared; a non-empty searchedFirst is a keyword searched
// before the share.
void TestShare::publicShare_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("lx");
    QTest::addColumn<QString>("searchedFirst");
    for (Engine engine : testing::kEngines) {
        testing::engineRow(engine, "stored file") << engine << u"docsalice\\docs"_s << QString();
        testing::engineRow(engine, "received file") << engine << u"分享"_s << QString();
    }
    // The search box still holds the word, but the list shows the folder again.
    QTest::newRow("after a search that found nothing") << Engine::Sqlite << u"docsalice\\docs"_s << u"zzz"_s;
}

// Alice starts at level 5. Sharing turns her file's own row into lx 共享 (no copy is made) and adds
// 3 levels; a second share is refused and does not raise the level again.
void TestShare::publicShare()
{
    QFETCH(Engine, engine);
    QFETCH(QString, lx);
    QFETCH(QString, searchedFirst);
    Session s(engine);
    REQUIRE_CATALOGUE(s.tc);
    s.tc.addAccount(u"alice"_s, u"x"_s, 5);
    s.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    s.tc.addFolder(u"alice"_s, u"共享"_s, 0);
    s.tc.addFolder(u"alice"_s, u"分享"_s, 0);
    s.tc.addFile(u"alice"_s, u"5a.doc"_s, lx, u"0.500M"_s, u"备注"_s);
    Formwl* w = s.open(u"alice"_s);
    if (!searchedFirst.isEmpty()) {
        w->Text2->setText(searchedFirst);
        w->Command2_Click();
        QCOMPARE(s.ui.shown(), {ok(u"没有您需要的资料！"_s)});
    }
    // A received file is reached through the 分享 folder and a stored one through docs. Clicking a
    // folder also brings the folder list back after a search.
    s.clickFolder(lx == u"分享" ? u"分享"_s : u"docs"_s);
    s.selectFile(u"5a.doc"_s);

    const QList<ShownMessage> shared{yesNo(u"确定要共享文件？"_s, Icon::Warning, kSystemTitle),
        ok(u"您要共享的文件为5a.doc"_s),
        ok(u"5a.doc共享完毕，奖励3分，恭喜您又升三级!"_s, Icon::Information, kSystemTitle)};
    s.ui.answer(Answer::Yes);
    w->Toolbar1_ButtonClick(4);
    const QList<ShownMessage> shown = s.ui.shown();
    QCOMPARE(shown, shared);
    // Every box, the confirmation included, must belong to the main window.
    for (const ShownMessage& box : shown)
        QCOMPARE(box.owner, u"Formwl"_s);
    // The level of 5 at the start plus the reward of 3.
    QCOMPARE(s.level(u"alice"_s), 8);
    QSqlQuery row(s.tc.db());
    // With a single row, each max() is just that row's value, so one query reads every column.
    QVERIFY(row.exec(u"select count(*), max(lx), max(\"date\"), max(url), max(path), max(siz), max(bz) from lbname"_s)
        && row.next());
    QCOMPARE(row.value(0).toInt(), 1);
    // The row now has lx 共享 and today's date, and both url and path hold the file name.
    QCOMPARE(row.value(1).toString(), u"共享"_s);
    QCOMPARE(row.value(2).toDate(), kToday);
    QCOMPARE(row.value(3).toString(), u"5a.doc"_s);
    QCOMPARE(row.value(4).toString(), u"5a.doc"_s);
    QCOMPARE(row.value(5).toString(), u"0.500M"_s);
    QCOMPARE(row.value(6).toString(), u"备注"_s);

    // Listed again: the public file left the folder.
    QCOMPARE(testing::listedNames(w->LV), QStringList());

    // Shared twice: refused, and the level rose once.
    s.selectFile(u"5a.doc"_s);
    s.ui.answer(Answer::Yes);
    w->Toolbar1_ButtonClick(4);
    // Only the last message is compared; it shows where the second share stopped.
    QCOMPARE(s.ui.shown().last(), ok(u"此文件已经是共享文件不能再次共享！"_s));
    QCOMPARE(s.level(u"alice"_s), 8);

    // The file has left docs and is listed under alice's 共享 folder.
    s.clickFolder(u"docs"_s);
    QCOMPARE(testing::listedNames(w->LV), QStringList());
    s.clickFolder(u"共享"_s);
    QCOMPARE(testing::listedNames(w->LV), QStringList{u"5a.doc"_s});
}

// Each row ends with alice still at level 5 and bob's 5p.doc as the one public file. messages is
// the full expected sequence, so its last entry shows the step at which the command stopped.
void TestShare::publicShareRefusals_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<ShownMessage>>("messages");
    const ShownMessage question = yesNo(u"确定要共享文件？"_s, Icon::Warning, kSystemTitle);
    const ShownMessage confirmation = ok(u"您要共享的文件为5a.doc"_s);
    const ShownMessage already = ok(u"此文件已经是共享文件不能再次共享！"_s);
    // Answering No ends the command right after the question.
    QTest::newRow("answer No") << u"5a.doc"_s << u"docs"_s << QString() << int(Answer::No) << QList{question};
    QTest::newRow("no file") << QString() << u"docs"_s << QString() << int(Answer::Yes)
                             << QList{question, ok(u"请选定要共享的文件!"_s, Icon::Information, kSystemTitle)};
    // After a search, the list holds another user's public file; the command names it and then
    // refuses it as already shared.
    QTest::newRow("search results listed") << u"5p.doc"_s << u"docs"_s << u"5p"_s << int(Answer::Yes)
                                           << QList{question, ok(u"您要共享的文件为5p.doc"_s), already};
    // With no folder clicked, or with 共享 clicked, 5a.doc is named and then refused with the
    // already-shared message.
    QTest::newRow("no folder selected") << u"5a.doc"_s << QString() << QString() << int(Answer::Yes)
                                        << QList{question, confirmation, already};
    QTest::newRow("public folder selected")
        << u"5a.doc"_s << u"共享"_s << QString() << int(Answer::Yes) << QList{question, confirmation, already};
    // Another user's stored file is refused with that same already-shared message.
    QTest::newRow("another user's file") << u"5b.doc"_s << u"docs"_s << QString() << int(Answer::Yes)
                                         << QList{question, ok(u"您要共享的文件为5b.doc"_s), already};
}

// answer is held as an int so that it can be a data column, and Answer(answer) converts it back.
void TestShare::publicShareRefusals()
{
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(QString, keyword);
    QFETCH(int, answer);
    QFETCH(QList<ShownMessage>, messages);
    Session s(Engine::Sqlite);
    s.tc.addAccount(u"alice"_s, u"x"_s, 5);
    s.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    s.tc.addFolder(u"alice"_s, u"共享"_s, 0);
    s.tc.addFile(u"alice"_s, u"5a.doc"_s, u"docsalice\\docs"_s);
    s.tc.addFile(u"bob"_s, u"5b.doc"_s, u"docsbob\\docs"_s);
    s.tc.addFile(u"bob"_s, u"5p.doc"_s, u"共享"_s);
    Formwl* w = s.open(u"alice"_s);
    if (!folder.isEmpty())
        s.clickFolder(folder);
    if (!keyword.isEmpty()) {
        w->Text2->setText(keyword);
        w->Command2_Click();
    }
    if (!file.isEmpty())
        s.selectFile(file);
    s.ui.answer(Answer(answer));
    w->Toolbar1_ButtonClick(4);
    QCOMPARE(s.ui.shown(), messages);
    // No refusal changes the level or adds a public row; only 5p.doc keeps lx 共享.
    QCOMPARE(s.level(u"alice"_s), 5);
    QCOMPARE(s.tc.scalar(u"select count(*) from lbname where lx = '共享'"_s).toInt(), 1);
}

// Both a stored file and a file that is already public can be handed on; bob is the recipient in
// every row.
void TestShare::shareWithUser_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("lx");
    QTest::addColumn<QString>("recipient");
    for (Engine engine : testing::kEngines) {
        testing::engineRow(engine, "stored file") << engine << u"docsalice\\docs"_s << u"bob"_s;
        testing::engineRow(engine, "public file") << engine << u"共享"_s << u"bob"_s;
    }
}

// Shares the same file with bob twice. Each share writes a new bob row in lx 分享 and gives alice
// one level, so 5 becomes 7, while bob stays at level 1 with two identical rows.
void TestShare::shareWithUser()
{
    QFETCH(Engine, engine);
    QFETCH(QString, lx);
    QFETCH(QString, recipient);
    Session s(engine);
    REQUIRE_CATALOGUE(s.tc);
    s.tc.addAccount(u"alice"_s, u"x"_s, 5);
    s.tc.addAccount(u"bob"_s, u"y"_s, 1);
    s.tc.addFolder(u"bob"_s, u"分享"_s, 0);
    s.tc.addFile(u"alice"_s, u"7r.doc"_s, lx, u"2.000M"_s, u"给你"_s);
    Formwl* w = s.open(u"alice"_s);
    s.selectFile(u"7r.doc"_s);
    w->Text1->setText(recipient);
    const QList<ShownMessage> done{yesNo(u"确定要与他人分享文件？"_s, Icon::Warning, kSystemTitle),
        ok(u"您要分享的文件为7r.doc"_s),
        ok(u"7r.doc分享完毕，请让对方创建'分享'文件夹!奖励1分，恭喜您又升一级"_s, Icon::Information, kSystemTitle)};
    for (int share = 1; share <= 2; ++share) {
        s.ui.answer(Answer::Yes);
        w->Toolbar1_ButtonClick(5);
        QCOMPARE(s.ui.shown(), done);
    }
    QCOMPARE(s.level(u"alice"_s), 7);
    QCOMPARE(s.level(u"bob"_s), 1);
    QSqlQuery row(s.tc.db());
    // Both copies are identical, so each max() gives their common value.
    QVERIFY(row.exec(u"select count(*), max(lx), max(name), max(siz), max(bz), max(\"date\"), max(url), max(path)"
                     " from lbname where us = '"_s
                + recipient + u"'"_s)
        && row.next());
    QCOMPARE(row.value(0).toInt(), 2);
    QCOMPARE(row.value(1).toString(), u"分享"_s);
    QCOMPARE(row.value(2).toString(), u"7r.doc"_s);
    QCOMPARE(row.value(3).toString(), u"2.000M"_s);
    QCOMPARE(row.value(4).toString(), u"给你"_s);
    QCOMPARE(row.value(5).toDate(), kToday);
    // The copies carry no url or path; an engine may store that as NULL or as an empty string, and
    // both are accepted.
    QVERIFY(row.value(6).isNull() || row.value(6).toString().isEmpty());
    QVERIFY(row.value(7).isNull() || row.value(7).toString().isEmpty());
    // Alice's original keeps its lx: sharing with a user copies the row and does not move it.
    QCOMPARE(s.tc.scalar(u"select lx from lbname where us = 'alice'"_s).toString(), lx);

    if (recipient == u"bob") {
        Formwl* bob = s.open(u"bob"_s);
        s.clickFolder(u"分享"_s);
        // Bob's 分享 folder lists both copies, dated by the share rather than by the original.
        QCOMPARE(testing::listedNames(bob->LV), (QStringList{u"7r.doc"_s, u"7r.doc"_s}));
        QCOMPARE(bob->LV->topLevelItem(0)->text(2), u"2026-12-13"_s);
        // Bob's top entry lists nothing, so the copies appear only under 分享.
        s.clickFolder(u"bob"_s);
        QCOMPARE(testing::listedNames(bob->LV), QStringList());
    }
}

// Runs the refusals in order on one window: No after the question, no recipient typed, another
// user's public file, an unknown recipient, and alice herself. The row count and alice's level are
// checked after the steps that reach the catalogue.
void TestShare::shareWithUserRefusals()
{
    Session s(Engine::Sqlite);
    s.tc.addAccount(u"alice"_s, u"x"_s, 5);
    s.tc.addFile(u"bob"_s, u"8pub.doc"_s, u"共享"_s);
    Formwl* w = s.open(u"alice"_s);
    const ShownMessage question = yesNo(u"确定要与他人分享文件？"_s, Icon::Warning, kSystemTitle);

    s.ui.answer(Answer::No);
    w->Toolbar1_ButtonClick(5);
    QCOMPARE(s.ui.shown(), {question});

    s.selectFile(u"8pub.doc"_s);
    s.ui.answer(Answer::Yes);
    w->Toolbar1_ButtonClick(5);
    QCOMPARE(s.ui.shown(),
        (QList{question,
            ok(u"请选定要分享的文件或请在右下角输入分享此资料人员名称!"_s, Icon::Information, kSystemTitle)}));

    // Another user's public file found by a search: nothing of the user's own to hand on.
    w->Text1->setText(u"carol"_s);
    s.ui.answer(Answer::Yes);
    w->Toolbar1_ButtonClick(5);
    QCOMPARE(s.ui.shown(),
        (QList{question, ok(u"您要分享的文件为8pub.doc"_s),
            ok(u"您的文件夹中没有此文件，只能分享您自己的文件！"_s, Icon::Warning, kSystemTitle)}));
    // Still the single seeded row, so nothing was copied.
    QCOMPARE(s.tc.scalar(u"select count(*) from lbname"_s).toInt(), 1);
    QCOMPARE(s.level(u"alice"_s), 5);

    // A name that no account has (a copy would reach nobody), or the user's own: no copy is
    // written and nothing is earned.
    s.tc.addFile(u"alice"_s, u"9own.doc"_s, u"docsalice\\docs"_s);
    // The docs folder is added after the window opened and is then clicked, so the list shows the
    // newly seeded 9own.doc.
    s.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    s.clickFolder(u"docs"_s);
    s.selectFile(u"9own.doc"_s);
    const QList<std::pair<QString, QString>> refused{
        {u"nobody"_s, u"没有这个用户：nobody"_s}, {u"alice"_s, u"不能把文件分享给自己！"_s}};
    for (const auto& [recipient, message] : refused) {
        w->Text1->setText(recipient);
        s.ui.answer(Answer::Yes);
        w->Toolbar1_ButtonClick(5);
        QCOMPARE(s.ui.shown(),
            (QList{question, ok(u"您要分享的文件为9own.doc"_s), ok(message, Icon::Warning, kSystemTitle)}));
        // Still one row named 9own.doc, so the refused recipient got no copy.
        QCOMPARE(s.tc.scalar(u"select count(*) from lbname where name = '9own.doc'"_s).toInt(), 1);
        QCOMPARE(s.level(u"alice"_s), 5);
    }
}

// QTEST_MAIN creates a QApplication, which the tests need because they open widgets.
QTEST_MAIN(TestShare)
#include "tst_share.moc"
