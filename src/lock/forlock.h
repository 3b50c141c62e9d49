#pragma once

#include "toolkit/Windows.h"

class QLineEdit;
class QPushButton;

// Locks and unlocks a local folder by renaming it; also leads to the password change.
class forlock : public toolkit::Form {
    Q_OBJECT
public:
    forlock();

    void Command1_Click();
    void Command4_Click() { LockFolder(); }
    void Command5_Click() { UnlockFolder(); }
    void Command6_Click();
    void LockFolder();
    void UnlockFolder();

    QLineEdit* Text1;
    QPushButton* Command4;
    QPushButton* Command5;
    QPushButton* Command6;
    QPushButton* Command1;

Q_SIGNALS:
    // "修改密码" opens the password change.
    void passwordChangeWanted();

private:
    void report(const QString& text);
};
