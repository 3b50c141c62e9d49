#pragma once

#include "platform/Windows.h"

class QLabel;
class QTimer;

// The timed presentation between sign-in and the main window.
class frmSplash : public toolkit::Form {
    Q_OBJECT
public:
    frmSplash();

    void Form_Load() override;
    void Timer1_Timer();

    QLabel* lblMain;
    QLabel* lblAbout[1];
    QLabel* Image1;
    QTimer* Timer1;
    qint16 SplashTick = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};
