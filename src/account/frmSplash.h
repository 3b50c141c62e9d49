#pragma once

#include "account/qjhs.h"
#include "toolkit/Windows.h"

class QLabel;
class QTimer;

// The timed presentation between sign-in and the main window.
class frmSplash : public toolkit::Form {
    Q_OBJECT
public:
    explicit frmSplash(const qjhs::Session& session);

    void Form_Load() override;
    void Timer1_Timer();

    QLabel* lblMain;
    QLabel* lblAbout[1];
    QLabel* Image1;
    QTimer* Timer1;
    qint16 SplashTick = 0;

Q_SIGNALS:
    // Tick 10 shows the main window.
    void mainWindowWanted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const qjhs::Session& m_session;
};
