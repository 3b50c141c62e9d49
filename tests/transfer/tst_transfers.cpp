// Transfers seen from the window: the main window keeps painting while a file moves, the progress
// window follows the bytes, and a transfer can be cancelled, by the user or by closing the window.
#include "account/Forxg.h"
#include "account/PasswordHash.h"
#include "main/Formwl.h"
#include "support/Files.h"
#include "support/Worlds.h"
#include "transfer/ForBar.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindow>

using namespace Qt::StringLiterals;
using testing::Engine;
using testing::FtpServer;
using testing::ok;
using testing::StoreWorld;
using testing::yesNo;
using toolkit::Answer;
using toolkit::Icon;
using toolkit::kSystemTitle;
using toolkit::ShownMessage;
using toolkit::Windows;

namespace {

// 16 MiB at 4 MiB a second: about four seconds on the wire, more than the sockets buffer.
constexpr int kSize = 16 * 1024 * 1024;
constexpr int kThrottle = 4 * 1024 * 1024;

QByteArray content()
{
    QByteArray bytes(kSize, '\0');
    for (int i = 0; i < kSize; ++i)
        bytes[i] = char(i * 31 % 251);
    return bytes;
}

// alice's main window with the stored 5a.bin selected, and Yes ready for the download question.
Formwl* readyToDownload(StoreWorld& world)
{
    testing::writeFile(world.server.root() + u"/5a.bin"_s, content());
    world.tc.addFile(u"alice"_s, u"5a.bin"_s, u"docsalice\\docs"_s, u"16.000M"_s);
    Formwl* w = world.open();
    world.selectFile(u"5a.bin"_s);
    world.ui.answer(Answer::Yes);
    return w;
}

const ShownMessage kCancelQuestion = yesNo(u"确定要取消本次传送吗？"_s, Icon::Question, kSystemTitle);

// What happens on the user-interface thread while a command transfers: a timer keeps counting,
// and the progress window's bar values are recorded.
struct Watch {
    Watch()
    {
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [this] {
            ++ticks;
            ForBar* bar = Windows::instance().find<ForBar>();
            if (bar && bar != watched) {
                watched = bar;
                QObject::connect(bar->ProgressBar1, &QProgressBar::valueChanged, bar, [this, bar](int value) {
                    values.append(value);
                    maximum = bar->ProgressBar1->maximum();
                    line = bar->Label1->text();
                });
            }
            if (during)
                during(bar);
        });
        ticker.start();
    }
    QTimer ticker;
    int ticks = 0;
    QPointer<ForBar> watched;
    QList<int> values;
    int maximum = 0;
    QString line;
    // Called at every tick with the progress window, if there is one.
    std::function<void(ForBar*)> during;
};

} // namespace

class TestTransfers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void progressFollowsTheBytes_data();
    void progressFollowsTheBytes();
    void cancelStore();
    void cancelDownload();
    void noSecondCommandDuringATransfer();
    void closingTheMainWindowCancels_data();
    void closingTheMainWindowCancels();
    void otherWindowsWaitForTheCommand();
    void aCutConnectionIsRetried();
};

void TestTransfers::progressFollowsTheBytes_data()
{
    QTest::addColumn<bool>("store");
    QTest::newRow("store") << true;
    QTest::newRow("download") << false;
}

void TestTransfers::progressFollowsTheBytes()
{
    QFETCH(bool, store);
    StoreWorld world(Engine::Sqlite, true, testing::FtpOptions{.throttle = kThrottle});
    REQUIRE_WORLD(world);
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    testing::writeFile(world.local.filePath(u"a.bin"_s), content());
    testing::writeFile(world.server.root() + u"/5a.bin"_s, content());
    world.tc.addFile(u"alice"_s, u"5a.bin"_s, u"docsalice\\docs"_s, u"16.000M"_s);
    Formwl* w = world.open();
    world.clickFolder(u"docs"_s);

    Watch watch;
    // The progress window stays above the main window, whose transient window it is.
    bool aboveTheMainWindow = false;
    watch.during = [&aboveTheMainWindow, w](ForBar* bar) {
        if (bar && bar->windowHandle())
            aboveTheMainWindow = bar->windowHandle()->transientParent() == w->windowHandle();
    };
    if (store) {
        w->Text1->setText(u"r"_s);
        world.ui.pick(world.local.filePath(u"a.bin"_s));
        w->a1_Click();
        QCOMPARE(testing::readAll(world.server.root() + u"/0a.bin"_s), content());
    } else {
        world.selectFile(u"5a.bin"_s);
        world.ui.answer(Answer::Yes);
        w->a2_Click();
        QCOMPARE(testing::readAll(world.downloads() + u"5a.bin"_s), content());
    }
    // The window's own timer went on all along (seconds of 20 ms ticks), and the bar moved with
    // the bytes: the test server sends and takes them in bursts, a second apart.
    QVERIFY2(watch.ticks > 50, qPrintable(QString::number(watch.ticks)));
    QVERIFY2(
        watch.values.size() >= 2 && watch.values.first() < kSize, qPrintable(QString::number(watch.values.size())));
    QVERIFY(std::is_sorted(watch.values.begin(), watch.values.end()));
    QVERIFY(aboveTheMainWindow);
    QCOMPARE(watch.maximum, kSize);
    QCOMPARE(watch.values.last(), kSize);
    QVERIFY2(
        watch.line.startsWith(u"已传送 16.0M / 16.0M  "_s) && watch.line.contains(u"/秒"_s), qPrintable(watch.line));
    QVERIFY(!Windows::instance().find<ForBar>());
}

void TestTransfers::cancelStore()
{
    StoreWorld world(Engine::Sqlite, true, testing::FtpOptions{.throttle = kThrottle});
    REQUIRE_WORLD(world);
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    testing::writeFile(world.local.filePath(u"a.bin"_s), content());
    Formwl* w = world.open();
    world.clickFolder(u"docs"_s);
    w->Text1->setText(u"r"_s);
    world.ui.pick(world.local.filePath(u"a.bin"_s));

    Watch watch;
    // Once a third has gone, the user closes the progress window and answers Yes.
    bool closed = false;
    watch.during = [&world, &closed](ForBar* bar) {
        if (bar && !closed && bar->ProgressBar1->value() > kSize / 3) {
            closed = true;
            world.ui.answer(Answer::Yes);
            bar->close();
        }
    };
    QElapsedTimer took;
    took.start();
    w->a1_Click();
    QVERIFY2(took.elapsed() < 2500, "the cancel stops the transfer within a second");
    const QList<ShownMessage> shown = world.ui.shown();
    QCOMPARE(shown,
        (QList{ok(u"您要存储的文件为"_s + world.local.filePath(u"a.bin"_s) + u"a.bin"_s), kCancelQuestion,
            ok(u"存储已取消，没有存储文件。"_s, Icon::Information, kSystemTitle)}));
    QCOMPARE(shown.at(1).owner, u"ForBar"_s);
    QCOMPARE(world.rows(), 0);
    // Neither the stored name nor the temporary upload is left on the server.
    QCOMPARE(QDir(world.server.root()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(!Windows::instance().find<ForBar>());
    QCOMPARE(w->Text1->text(), u"r"_s);
}

void TestTransfers::cancelDownload()
{
    StoreWorld world(Engine::Sqlite, true, testing::FtpOptions{.throttle = kThrottle});
    REQUIRE_WORLD(world);
    QDir().mkpath(world.downloads());
    testing::writeFile(world.downloads() + u"5a.bin"_s, "an earlier copy");
    Formwl* w = readyToDownload(world);

    Watch watch;
    int asked = 0;
    // The first time the user says No and the transfer goes on; the second time Yes.
    watch.during = [&world, &asked](ForBar* bar) {
        if (!bar || bar->ProgressBar1->value() < kSize / 4)
            return;
        if (asked == 0) {
            ++asked;
            world.ui.answer(Answer::No);
            bar->close();
        } else if (asked == 1 && bar->ProgressBar1->value() > kSize / 2) {
            ++asked;
            world.ui.answer(Answer::Yes);
            bar->close();
        }
    };
    w->a2_Click();
    QCOMPARE(world.ui.shown(),
        (QList{yesNo(u"确定要下载文件？"_s, Icon::Warning, kSystemTitle), ok(u"您下载的文件为5a.bin"_s),
            kCancelQuestion, kCancelQuestion, ok(u"下载已取消。"_s, Icon::Information, kSystemTitle)}));
    QCOMPARE(testing::readAll(world.downloads() + u"5a.bin"_s), QByteArray("an earlier copy"));
    QCOMPARE(QDir(world.downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{u"5a.bin"_s});
    QVERIFY(!Windows::instance().find<ForBar>());
}

void TestTransfers::noSecondCommandDuringATransfer()
{
    StoreWorld world(Engine::Sqlite, true, testing::FtpOptions{.throttle = kThrottle});
    REQUIRE_WORLD(world);
    Formwl* w = readyToDownload(world);

    Watch watch;
    int tried = 0;
    watch.during = [w, &tried](ForBar* bar) {
        if (!bar || tried++ != 10)
            return;
        // A real click on the toolbar's delete button, and the handlers called as the menu would.
        QWidget* button = w->Toolbar1->widgetForAction(w->Toolbar1->actions().at(6));
        QTest::mouseClick(button, Qt::LeftButton);
        w->Toolbar1_ButtonClick(7);
        w->a1_Click();
        w->a3_Click();
        w->Command2_Click();
    };
    w->a2_Click();
    QVERIFY(tried > 10);
    QCOMPARE(world.ui.shown(),
        (QList{yesNo(u"确定要下载文件？"_s, Icon::Warning, kSystemTitle), ok(u"您下载的文件为5a.bin"_s),
            ok(u"下载成功"_s), ok(u"此次下载耗时0秒！"_s)}));
    QCOMPARE(world.rows(), 1);
    QVERIFY(QFile::exists(world.server.root() + u"/5a.bin"_s));

    // Once the command has ended, the toolbar works again.
    world.ui.answer(Answer::No);
    w->Toolbar1->widgetForAction(w->Toolbar1->actions().at(6))->setFocus();
    QTest::mouseClick(w->Toolbar1->widgetForAction(w->Toolbar1->actions().at(6)), Qt::LeftButton);
    QCOMPARE(world.ui.shown(), {yesNo(u"确定要删除文件？"_s, Icon::Warning, kSystemTitle)});
}

void TestTransfers::closingTheMainWindowCancels_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes: the transfer stops, the program ends") << int(Answer::Yes);
    QTest::newRow("No: the transfer goes on, the window stays") << int(Answer::No);
}

void TestTransfers::closingTheMainWindowCancels()
{
    QFETCH(int, answer);
    StoreWorld world(Engine::Sqlite, true, testing::FtpOptions{.throttle = kThrottle});
    REQUIRE_WORLD(world);
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    testing::writeFile(world.local.filePath(u"a.bin"_s), content());
    Formwl* w = world.open();
    const QPointer<Formwl> alive(w);
    world.clickFolder(u"docs"_s);
    w->Text1->setText(u"r"_s);
    world.ui.pick(world.local.filePath(u"a.bin"_s));

    Watch watch;
    bool closed = false;
    watch.during = [&](ForBar* bar) {
        if (bar && bar->ProgressBar1->value() > kSize / 3 && !closed) {
            closed = true;
            world.ui.answer(Answer(answer));
            w->close();
        }
    };
    w->a1_Click();
    const ShownMessage stored = ok(u"您要存储的文件为"_s + world.local.filePath(u"a.bin"_s) + u"a.bin"_s);
    QList<ShownMessage> shown = world.ui.shown();
    QCOMPARE(shown.value(1).owner, u"Formwl"_s);
    if (Answer(answer) == Answer::Yes) {
        // No message after the question; nothing stored; the program ends.
        QCOMPARE(shown, (QList{stored, kCancelQuestion}));
        QCOMPARE(world.rows(), 0);
        QCOMPARE(QDir(world.server.root()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(Windows::instance().ended());
    } else {
        QCOMPARE(shown,
            (QList{stored, kCancelQuestion, ok(u"存储完毕!"_s, Icon::Information, kSystemTitle),
                ok(u"此次存储耗时0秒！"_s)}));
        QCOMPARE(world.rows(), 1);
        QVERIFY(alive && w->isVisible());
        QVERIFY(!Windows::instance().ended());
    }
}

// The password change, open beside the main window, during a store: a real click on its button
// does nothing, and its command, run all the same, ends the program only once the store has
// ended. Ending the program inside the store's wait destroyed the main window and the channel
// whose transfer the engine still drove: the program hung for good.
void TestTransfers::otherWindowsWaitForTheCommand()
{
    StoreWorld world(Engine::Sqlite, true, testing::FtpOptions{.throttle = kThrottle});
    REQUIRE_WORLD(world);
    const QString stored = passwords::hash(u"Secret1"_s).value();
    world.tc.addAccount(u"alice"_s, stored);
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    testing::writeFile(world.local.filePath(u"a.bin"_s), content());
    Formwl* w = world.open();
    world.ui.session.UserPassword = stored;
    world.clickFolder(u"docs"_s);
    w->Text1->setText(u"r"_s);
    world.ui.pick(world.local.filePath(u"a.bin"_s));
    Forxg* change = Windows::instance().show<Forxg>();
    change->Text1->setText(u"Secret1"_s);
    change->Text2->setText(u"Better2"_s);
    change->Text3->setText(u"Better2"_s);

    Watch watch;
    bool changed = false;
    bool endedDuringTheStore = false;
    int boxesBeforeTheClick = -1;
    watch.during = [&](ForBar* bar) {
        if (!bar || changed || bar->ProgressBar1->value() < kSize / 4)
            return;
        changed = true;
        boxesBeforeTheClick = int(toolkit::MessageBox::shownCount());
        QTest::mouseClick(change->Command1, Qt::LeftButton);
        QTest::keyClick(change->Text3, Qt::Key_Return);
        QCOMPARE(int(toolkit::MessageBox::shownCount()), boxesBeforeTheClick);
        change->Command1_Click();
        endedDuringTheStore = Windows::instance().ended();
    };
    // From the event loop, as in the program: there a window deleted later goes at the next
    // pass of events, also one that a wait runs.
    QEventLoop program;
    QTimer::singleShot(0, w, [w, &program] {
        w->a1_Click();
        program.quit();
    });
    program.exec();
    QVERIFY(changed);
    QVERIFY(!endedDuringTheStore);
    QCOMPARE(world.ui.shown(),
        (QList{ok(u"您要存储的文件为"_s + world.local.filePath(u"a.bin"_s) + u"a.bin"_s),
            ok(u"密码设置完成，请重新登陆！"_s, Icon::Warning, u"提示"_s),
            ok(u"存储完毕!"_s, Icon::Information, kSystemTitle), ok(u"此次存储耗时0秒！"_s)}));
    QCOMPARE(world.rows(), 1);
    QVERIFY(Windows::instance().ended());
}

void TestTransfers::aCutConnectionIsRetried()
{
    StoreWorld world(Engine::Sqlite, true, testing::FtpOptions{.throttle = kThrottle, .cutAfter = kSize / 4});
    REQUIRE_WORLD(world);
    Formwl* w = readyToDownload(world);

    Watch watch;
    QStringList lines;
    watch.during = [&lines](ForBar* bar) {
        if (bar && (lines.isEmpty() || lines.last() != bar->Label1->text()))
            lines.append(bar->Label1->text());
    };
    w->a2_Click();
    // The line said so while the channel waited to try again; then the bytes went on.
    QVERIFY2(lines.contains(u"连接中断，正在重试（1/3）…"_s), qPrintable(lines.join(u" | "_s)));
    QCOMPARE(world.ui.shown().at(2), ok(u"下载成功"_s));
    QCOMPARE(testing::readAll(world.downloads() + u"5a.bin"_s), content());
}

QTEST_MAIN(TestTransfers)
#include "tst_transfers.moc"
