/*
 * Declares the change-password window, which works on the session it is given by reference.
 */
#pragma once

#include "account/qjhs.h"
#include "toolkit/Windows.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Change of the signed-in user's password.
class Forxg : public toolkit::Form {
    Q_OBJECT
public:
    explicit Forxg(qjhs::Session& session);

    void Command1_Click();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QLineEdit* Text3;
    QPushButton* Command1;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The window changes the signed-in user's name-bound password held here.
    qjhs::Session& m_session;
};
