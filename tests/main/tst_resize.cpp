/*
 * Checks applyResizeRule against layouts worked out by hand. Each data row gives a window width
 * and height in twips together with the MainLayout expected for them. rule() applies the rule to a
 * default-built MainLayout and compares every control's rectangle. It then applies the rule a
 * second time and checks that the whole layout compares equal.
 */
#include "main/ResizeRule.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(MainLayout)

namespace QTest {
// Lets QCOMPARE print a mismatched TwipRect as (left, top, width, height).
template <> char* toString(const TwipRect& r)
{
    return QTest::toString(QStringLiteral("(%1, %2, %3, %4)").arg(r.left).arg(r.top).arg(r.width).arg(r.height));
}
} // namespace QTest

class TestResize : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rule_data();
    void rule();
};

namespace {

// The layout the rule gives for a window whose panes are `paneHeight` high and `rightWidth` wide,
// with the tree `treeHeight` high.
MainLayout expected(int W, int paneHeight, int rightWidth, int treeHeight, int H)
{
    // The data rows pass paneHeight = H - 795 - 375 (the bar above, the status bar below),
    // rightWidth = W - 1995 and treeHeight = paneHeight - 310 - 255 - 405; for 9960×6885 that
    // gives 5715, 7965 and 4745.
    MainLayout l;
    l.CoolBar1 = {0, 0, W, 795};
    l.Picture2 = {30, 30, W, 735};
    l.Toolbar1 = {360, 0, 5535, 795};
    l.Picture1 = {0, 795, 1935, paneHeight};
    l.Picture3 = {1995, 795, rightWidth, paneHeight};
    l.Picture5 = {1935, 795, 60, paneHeight};
    l.LV = {0, 0, rightWidth, paneHeight};
    l.TV = {0, 310, 1935, treeHeight};
    // The three buttons sit right under the tree and Text1 under them, so all four move with
    // treeHeight.
    l.Command3 = {0, treeHeight + 310, 625, 255};
    l.Command4 = {625, treeHeight + 310, 625, 255};
    l.Command1 = {1250, treeHeight + 310, 625, 255};
    l.Text1 = {0, 255 + treeHeight + 310, 1935, 405};
    l.Image2 = {0, 0, rightWidth, paneHeight};
    l.Text2 = {0, 0, 1560, 310};
    l.Command2 = {1528, 0, 345, 310};
    l.StatusBar1 = {0, H - 375, W, 375};
    return l;
}

} // namespace

void TestResize::rule_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<MainLayout>("layout");
    QTest::newRow("designer size") << 9960 << 6885 << expected(9960, 5715, 7965, 4745, 6885);
    QTest::newRow("1000 larger each way") << 10960 << 7885 << expected(10960, 6715, 8965, 5745, 7885);
    // The tree would be 640 twips negative: it keeps its design height, the rest still moves.
    QTest::newRow("too low for the tree") << 3000 << 1500 << expected(3000, 330, 1005, 3135, 1500);
    // Here W - 1995 would be -995: Picture3, LV and Image2 keep 4815 wide, while CoolBar1,
    // Picture2 and StatusBar1 still take W.
    MainLayout narrow = expected(1000, 5715, 0, 4745, 6885);
    narrow.Picture3.width = 4815;
    narrow.LV.width = 4815;
    narrow.Image2.width = 4815;
    QTest::newRow("narrower than the left pane") << 1000 << 6885 << narrow;
}

void TestResize::rule()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(MainLayout, layout);
    MainLayout actual;
    applyResizeRule(actual, width, height);
    // Compared one control at a time so that a failure names the control; the == check below then
    // covers the whole layout.
    QCOMPARE(actual.CoolBar1, layout.CoolBar1);
    QCOMPARE(actual.Picture2, layout.Picture2);
    QCOMPARE(actual.Toolbar1, layout.Toolbar1);
    QCOMPARE(actual.Picture1, layout.Picture1);
    QCOMPARE(actual.Picture3, layout.Picture3);
    QCOMPARE(actual.Picture5, layout.Picture5);
    QCOMPARE(actual.LV, layout.LV);
    QCOMPARE(actual.TV, layout.TV);
    QCOMPARE(actual.Command3, layout.Command3);
    QCOMPARE(actual.Command4, layout.Command4);
    QCOMPARE(actual.Command1, layout.Command1);
    QCOMPARE(actual.Text1, layout.Text1);
    QCOMPARE(actual.Image2, layout.Image2);
    QCOMPARE(actual.Text2, layout.Text2);
    QCOMPARE(actual.Command2, layout.Command2);
    QCOMPARE(actual.StatusBar1, layout.StatusBar1);
    // Applying the rule again for the same size changes nothing.
    MainLayout again = actual;
    applyResizeRule(again, width, height);
    QVERIFY(again == actual);
}

QTEST_GUILESS_MAIN(TestResize)
#include "tst_resize.moc"
