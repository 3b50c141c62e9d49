#pragma once

#include "platform/Windows.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Registration of a new account.
class Forgl : public toolkit::Form {
    Q_OBJECT
public:
    Forgl();

    void Command1_Click();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Text1[3];
    QPushButton* Command1;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
