/*
 * Tests the splash frmSplash once a user name is in the session. Each call to Timer1_Timer raises
 * SplashTick by one and sets lblMain's text. Formwl appears from the tenth tick, and the
 * nineteenth tick closes the splash while leaving Formwl and the application running. The first
 * test stops Timer1 and drives the ticks by hand; the second lets the timer run on its own.
 */
#include "account/frmSplash.h"
#include "main/Formwl.h"
#include "support/App.h"
#include "support/TestCatalogue.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using toolkit::Windows;

class TestSplash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ticks();
    void timerDrivesTheSequence();
};

void TestSplash::ticks()
{
    testing::TestCatalogue tc(testing::Engine::Sqlite);
    tc.addAccount(u"alice"_s, u"x"_s);
    testing::App ui;
    ui.session.UserName = u"alice"_s;
    frmSplash* splash = Windows::instance().show<frmSplash>();
    QVERIFY(splash);
    // Stopping the timer ensures that only the calls below advance the sequence.
    splash->Timer1->stop();
    QCOMPARE(splash->lblMain->text(), u"正在校验系统..."_s);
    QCOMPARE(splash->size(), QSize(358, 182));

    // Text of lblMain after each tick, and whether the main window exists by then.
    const QString texts[20] = {{}, u"组件注册..."_s, u"组件注册..."_s, u"正在验证..."_s, u"正在验证..."_s,
        u"正在装入窗体..."_s, u"正在装入窗体..."_s, u"正在装入窗体..."_s, u"正在装入文件夹保险锁..."_s,
        u"正在装入文件夹保险锁..."_s, u"正在装入文件夹保险锁..."_s, u"正在装入文件夹保险锁..."_s, u"正在读入用户..."_s,
        u"正在读入用户..."_s, u"正在读入用户..."_s, u"正在读入用户..."_s, u"正在读入用户..."_s, u"正在读入用户..."_s,
        u"正在读入用户..."_s, u"正在准备启动系统..."_s};
    for (int tick = 1; tick <= 18; ++tick) {
        splash->Timer1_Timer();
        QCOMPARE(splash->SplashTick, tick);
        QCOMPARE(splash->lblAbout[0]->text(), u"授权使用: alice"_s);
        QCOMPARE(splash->lblMain->text(), texts[tick]);
        // Formwl is created on tick 10 and exists on every tick after it, while the splash stays
        // visible through tick 18.
        QCOMPARE(Windows::instance().find<Formwl>() != nullptr, tick >= 10);
        QVERIFY(splash->isVisible());
    }
    QVERIFY(Windows::instance().find<Formwl>()->isVisible());
    // The nineteenth tick closes the splash but neither closes Formwl nor ends the application.
    splash->Timer1_Timer();
    QCOMPARE(splash->lblMain->text(), texts[19]);
    QVERIFY(!Windows::instance().find<frmSplash>());
    QVERIFY(Windows::instance().find<Formwl>());
    QVERIFY(!Windows::instance().ended());
}

void TestSplash::timerDrivesTheSequence()
{
    testing::TestCatalogue tc(testing::Engine::Sqlite);
    tc.addAccount(u"alice"_s, u"x"_s);
    testing::App ui;
    ui.session.UserName = u"alice"_s;
    QVERIFY(Windows::instance().show<frmSplash>());
    // Each wait polls for up to 5 seconds, first for the main window and then for the splash to
    // go.
    QTRY_VERIFY_WITH_TIMEOUT(Windows::instance().find<Formwl>(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!Windows::instance().find<frmSplash>(), 5000);
}

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
