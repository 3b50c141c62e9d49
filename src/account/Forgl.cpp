/*
 * Shows the registration window: three boxes for name, password and repetition, and one button.
 * The input is checked by registration::acceptable before the catalogue is opened; then
 * accounts::registerAccount adds the row, a taken name gets its own hint, and success asks for a
 * restart, emits registered and unloads.
 */
#include "Forgl.h"

#include "Accounts.h"
#include "Hint.h"
#include "RegistrationRules.h"
#include "mconn.h"
#include "toolkit/Artwork.h"
#include "toolkit/PasswordEcho.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

Forgl::Forgl(qjhs::Session& session)
    : m_session(session)
{
    setWindowTitle(u"用户注册"_s);
    setWindowIcon(artwork::programIcon());
    setWindowFlags(
        Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setClientSizeTwips(5175, 2415);
    setFixedSize(size());

    Label1 = new QLabel(u"用户名"_s, this);
    place(Label1, 240, 240);
    Label2 = new QLabel(u"密码"_s, this);
    place(Label2, 240, 960);
    Label3 = new QLabel(u"再次输入密码"_s, this);
    // Six characters do not fit beside the box on one line: the label wraps, as the original did.
    placeWrapped(Label3, 240, 1560, 780);
    // The boxes share their tops with the three labels, so each row lines up.
    const int tops[3] = {240, 960, 1560};
    for (int i = 0; i < 3; ++i) {
        Text1[i] = new QLineEdit(this);
        place(Text1[i], 1080, tops[i], 3735, 375);
        // Only the two password boxes echo stars; the name stays visible.
        if (i > 0)
            toolkit::echoAsStars(Text1[i]);
    }
    Command1 = new QPushButton(u"确定"_s, this);
    place(Command1, 3360, 2160, 1695, 255);

    setTabOrder(Command1, Text1[0]);
    setTabOrder(Text1[0], Text1[1]);
    setTabOrder(Text1[1], Text1[2]);
    connect(Command1, &QPushButton::clicked, this, &Forgl::Command1_Click);
    Command1->setFocus();
    holdControls();
    centreOnScreen();
}

void Forgl::Command1_Click()
{
    const QString account = Text1[0]->text();
    const QString password = Text1[1]->text();
    if (!registration::acceptable(account, password, Text1[2]->text())) {
        // One message lists every rule, whichever of them failed.
        showHint(this,
            u"您的输入出现如下错误:\r\n1密码过于简单;\r\n2账户为中文;\r\n3两次输入的密码不一致;\r\n4用户名和密码为空;"_s);
        return;
    }
    // The catalogue is opened only for input that passed the rules.
    if (!mconn::OpenCatalogue(this, m_session))
        return;
    const Result<accounts::Registration> outcome = accounts::registerAccount(m_session, account, password);
    if (!outcome) {
        showHint(this, u"注册失败，账号没有建立：\r\n%1"_s.arg(outcome.failure().reason));
        return;
    }
    // NameTaken includes a name registered by another client between the check and the insert.
    if (*outcome == accounts::Registration::NameTaken) {
        showHint(this, registration::kNameTaken);
        return;
    }
    // The hint is modal, so registered is emitted only after the user dismisses it.
    showHint(this, u"请您重新启动系统！"_s);
    Q_EMIT registered();
    unload();
}

void Forgl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Command1_Click();
    else
        toolkit::Form::keyPressEvent(event);
}
