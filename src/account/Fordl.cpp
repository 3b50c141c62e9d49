/*
 * Shows the sign-in window and, on load, tries the pair kept by SavedSignIn before the user types
 * anything. A match, whether saved or typed, emits signedIn and unloads the window; "注册" emits
 * registrationWanted and unloads. Each action opens the catalogue through mconn first and does
 * nothing more when that fails. The session's UserName and UserPassword hold the signed-in
 * account's name and stored value, which the other account windows use later.
 */
#include "Fordl.h"

#include "Accounts.h"
#include "Hint.h"
#include "PerUserAccounts.h"
#include "SavedSignIn.h"
#include "mconn.h"
#include "platform/Components.h"
#include "toolkit/Artwork.h"
#include "toolkit/Caption.h"
#include "toolkit/PasswordEcho.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

Fordl::Fordl(qjhs::Session& session)
    : m_session(session)
{
    setWindowTitle(u"Quillory云端文件管理系统"_s);
    setWindowIcon(artwork::programIcon());
    setWindowFlags(
        Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    // Sizes are in twips; the fixed size is taken from the client size just set.
    setClientSizeTwips(4560, 2190);
    setFixedSize(size());

    Label1 = new QLabel(u"用  户"_s, this);
    place(Label1, 480, 480);
    Text1[0] = new QLineEdit(this);
    place(Text1[0], 1200, 360, 2775, 375);
    Label2 = new QLabel(u"密  码"_s, this);
    place(Label2, 480, 1080);
    Text1[1] = new QLineEdit(this);
    toolkit::echoAsStars(Text1[1]);
    place(Text1[1], 1200, 960, 2775, 375);
    Check1 = new QCheckBox(this);
    place(Check1, 1200, 1440, 255, 255);
    Label3 = new QLabel(u"记住账号"_s, this);
    place(Label3, 1560, 1440);
    toolkit::makeCaption(Label3, Check1);
    Command1 = new QPushButton(u"确定"_s, this);
    place(Command1, 720, 1800, 1335, 375);
    Command2 = new QPushButton(u"注册"_s, this);
    place(Command2, 2760, 1800, 1335, 375);

    // Tab order starts at the OK button, which also takes the first focus.
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Text1[0]);
    setTabOrder(Text1[0], Text1[1]);
    setTabOrder(Text1[1], Check1);

    connect(Command1, &QPushButton::clicked, this, &Fordl::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Fordl::Command2_Click);
    Command1->setFocus();
    holdControls();
    centreOnScreen();
}

void Fordl::Form_Load()
{
    // The saved pair is loaded into the session before the catalogue opens, so the check below
    // reads it from there.
    m_session.SettingsApp = qjhs::kSettingsApplication;
    const SavedSignIn saved = SavedSignIn::read(m_session.SettingsApp);
    m_session.UserName = saved.user;
    m_session.UserPassword = saved.password;

    if (!mconn::OpenCatalogue(this, m_session))
        return;
    // The saved pair signs in without showing the window; a lookup that fails does not.
    const Result<bool> matches = accounts::savedPairMatches(m_session, m_session.UserName, m_session.UserPassword);
    // A failed lookup or a mismatch leaves the window up for typing; the component check still
    // runs after an unload.
    if (matches && *matches) {
        Q_EMIT signedIn();
        unload();
    }

    platform::checkComponents(qjhs::Session::catalogueProvider());
}

void Fordl::Command1_Click()
{
    if (!mconn::OpenCatalogue(this, m_session))
        return;
    const Result<std::optional<accounts::Account>> account
        = accounts::signIn(m_session, Text1[0]->text(), Text1[1]->text());
    if (!account) {
        // The per-user path fails with kTooManyTries as its reason; that text is shown as it is,
        // and every other failure gets one generic message.
        const bool tooMany = account.failure().reason == accounts::peruser::kTooManyTries;
        showHint(this, tooMany ? accounts::peruser::kTooManyTries : u"无法读取账号信息，请稍后再试！"_s);
        return;
    }
    if (!*account) {
        showHint(this, u"您输入的账号或者密码不正确，请重新输入！"_s);
        return;
    }
    m_session.UserName = (*account)->name;
    // This is the row's hash, a plain value not yet upgraded, or the per-user secret: never the
    // typed password unless a plain row could not be upgraded.
    m_session.UserPassword = (*account)->storedPassword;

    // Only a checked box saves; an unchecked one leaves any earlier saved pair in place.
    if (Check1->isChecked()) {
        m_session.SettingsApp = qjhs::kSettingsApplication;
        SavedSignIn{m_session.UserName, m_session.UserPassword}.save(m_session.SettingsApp);
    }
    Q_EMIT signedIn();
    unload();
}

void Fordl::Command2_Click()
{
    Q_EMIT registrationWanted();
    unload();
}

void Fordl::keyPressEvent(QKeyEvent* event)
{
    // Enter signs in from any control; other keys go to the Form's handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Command1_Click();
    else
        toolkit::Form::keyPressEvent(event);
}
