#pragma once

#include "account/qjhs.h"
#include "toolkit/Windows.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Registration of a new account.
class Forgl : public toolkit::Form {
    Q_OBJECT
public:
    explicit Forgl(qjhs::Session& session);

    void Command1_Click();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Text1[3];
    QPushButton* Command1;

Q_SIGNALS:
    // The account was created: the program is about to end.
    void registered();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    qjhs::Session& m_session;
};
