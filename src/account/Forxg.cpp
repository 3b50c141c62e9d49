/*
 * Shows the change-password window: the old password, the new one twice, and an OK button.
 * Emptiness, length and repetition are checked first, then the old password against the session's
 * stored value, all before the catalogue is opened. A successful change tells the user to sign in
 * again and ends the program through Windows::end().
 */
#include "Forxg.h"

#include "Accounts.h"
#include "Hint.h"
#include "PasswordHash.h"
#include "mconn.h"
#include "toolkit/Artwork.h"
#include "toolkit/PasswordEcho.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

Forxg::Forxg(qjhs::Session& session)
    : m_session(session)
{
    setWindowTitle(u"密码设置"_s);
    setWindowIcon(artwork::programIcon());
    makeFixedSize(5610, 2400);

    Label1 = new QLabel(u"原密码"_s, this);
    place(Label1, 480, 270);
    Text1 = new QLineEdit(this);
    place(Text1, 1320, 240, 3735, 375);
    Label2 = new QLabel(u"新密码"_s, this);
    place(Label2, 480, 990);
    Text2 = new QLineEdit(this);
    place(Text2, 1320, 900, 3735, 375);
    Label3 = new QLabel(u"再次输入密码"_s, this);
    // Six characters do not fit beside the box on one line: the label wraps, as the original did.
    placeWrapped(Label3, 480, 1590, 780);
    Text3 = new QLineEdit(this);
    Text3->setStyleSheet(u"QLineEdit { background: rgb(224, 224, 224); }"_s);
    place(Text3, 1320, 1560, 3735, 375);
    for (QLineEdit* box : {Text1, Text2, Text3})
        toolkit::echoAsStars(box);
    Command1 = new QPushButton(u"确定"_s, this);
    place(Command1, 3600, 2160, 1695, 240);

    setTabOrder(Command1, Text1);
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    connect(Command1, &QPushButton::clicked, this, &Forxg::Command1_Click);
    Command1->setFocus();
    holdControls();
    centreOnScreen();
}

void Forxg::Command1_Click()
{
    if (Text1->text().isEmpty() || Text2->text().isEmpty() || Text3->text().isEmpty()) {
        showHint(this, u"您输入的密码不能为空！"_s);
        return;
    }
    // Six characters counted without trailing blanks, so "abc   " (three letters, three spaces)
    // counts as 3.
    if (passwords::significantLength(Text2->text()) < 6) {
        showHint(this, u"您输入的密码过于简单，请重新输入！"_s);
        return;
    }
    if (Text3->text() != Text2->text()) {
        showHint(this, u"您输入的两次密码不一致，请重新输入！"_s);
        return;
    }
    // Checked against the session's stored value, with no query, which is why it runs before the
    // catalogue is opened.
    if (!accounts::isOwnPassword(m_session, Text1->text())) {
        showHint(this, u"您输入的原密码不正确，请请重新输入！"_s);
        return;
    }
    if (!mconn::OpenCatalogue(this, m_session))
        return;
    const Result<bool> changed = accounts::changePassword(m_session, Text2->text());
    if (!changed) {
        showHint(this, u"密码设置失败，原密码仍然有效：\r\n%1"_s.arg(changed.failure().reason));
        return;
    }
    // A vanished row returns silently, leaving the window open with its input.
    if (!*changed)
        return;
    showHint(this, u"密码设置完成，请重新登陆！"_s);
    // Ends every window, so the next start signs in with the new password.
    toolkit::Windows::instance().end();
}

void Forxg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Command1_Click();
    else
        toolkit::Form::keyPressEvent(event);
}
