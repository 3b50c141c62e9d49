#pragma once

#include "account/qjhs.h"
#include "toolkit/Windows.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The login window, the first window of the program.
class Fordl : public toolkit::Form {
    Q_OBJECT
public:
    explicit Fordl(qjhs::Session& session);

    void Form_Load() override;
    void Command1_Click();
    void Command2_Click();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Text1[2];
    QCheckBox* Check1;
    QPushButton* Command1;
    QPushButton* Command2;

Q_SIGNALS:
    // A user signed in: the splash sequence starts.
    void signedIn();
    // "注册" opens the registration window.
    void registrationWanted();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    qjhs::Session& m_session;
};
