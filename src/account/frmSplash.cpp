/*
 * Shows a frameless splash window whose status text moves on with a 150 ms timer. Each timeout
 * counts SplashTick up; chosen ticks change the text, tick 10 asks for the main window through
 * mainWindowWanted, and tick 19 stops the timer and unloads the splash, about 2.85 seconds after
 * the start.
 */
#include "frmSplash.h"

#include "toolkit/Artwork.h"
#include "toolkit/Twips.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>

using namespace Qt::StringLiterals;

frmSplash::frmSplash(const qjhs::Session& session)
    : m_session(session)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setClientSizeTwips(5370, 2730);
    // The size is set from twips first and then frozen, so the window cannot be resized.
    setFixedSize(size());

    lblMain = new QLabel(u"正在校验系统..."_s, this);
    place(lblMain, 360, 240, 3645, 375);
    lblAbout[0] = new QLabel(u"授权使用: "_s, this);
    place(lblAbout[0], 1680, 2280, 3300, 375);
    for (QLabel* label : {lblMain, lblAbout[0]}) {
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setStyleSheet(u"color: white;"_s);
    }
    Image1 = new QLabel(this);
    Image1->setPixmap(artwork::splashEmblem());
    place(Image1, 360, 1080, 960, 960);

    Timer1 = new QTimer(this);
    Timer1->setInterval(150);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
    Timer1->start();
    centreOnScreen();
}

void frmSplash::Form_Load()
{
    // Restarts the sequence from tick 1 whenever the form is loaded.
    SplashTick = 0;
}

void frmSplash::Timer1_Timer()
{
    // Refreshed on every tick, so a user name set after construction still appears.
    lblAbout[0]->setText(u"授权使用: %1"_s.arg(m_session.UserName));
    ++SplashTick;
    // Raised on every tick, so the splash stays above the main window shown at tick 10.
    raise();
    switch (SplashTick) {
    case 1:
        lblMain->setText(u"组件注册..."_s);
        // The window first appears here, one interval after the timer starts.
        show();
        break;
    case 3:
        lblMain->setText(u"正在验证..."_s);
        break;
    case 4:
        lblMain->setText(u"正在验证..."_s);
        toolkit::doEvents();
        break;
    case 5:
        lblMain->setText(u"正在装入窗体..."_s);
        break;
    case 8:
        lblMain->setText(u"正在装入文件夹保险锁..."_s);
        break;
    case 10:
        Q_EMIT mainWindowWanted();
        break;
    case 12:
        lblMain->setText(u"正在读入用户..."_s);
        break;
    case 19:
        lblMain->setText(u"正在准备启动系统..."_s);
        toolkit::doEvents();
        Timer1->stop();
        unload();
        break;
    default:
        break;
    }
}

void frmSplash::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), artwork::splashBackground(size()));
}
