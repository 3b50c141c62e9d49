#include "Fordl.h"

#include "Forgl.h"
#include "Hint.h"
#include "PasswordHash.h"
#include "SavedSignIn.h"
#include "Statements.h"
#include "frmSplash.h"
#include "mconn.h"
#include "platform/Components.h"
#include "platform/Logging.h"
#include "platform/PasswordEcho.h"
#include "qjhs.h"
#include "resources/Artwork.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;

Fordl::Fordl()
{
    setWindowTitle(u"Quillory云端文件管理系统"_s);
    setWindowIcon(artwork::programIcon());
    setWindowFlags(
        Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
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
    Command1 = new QPushButton(u"确定"_s, this);
    place(Command1, 720, 1800, 1335, 375);
    Command2 = new QPushButton(u"注册"_s, this);
    place(Command2, 2760, 1800, 1335, 375);

    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Text1[0]);
    setTabOrder(Text1[0], Text1[1]);
    setTabOrder(Text1[1], Check1);

    connect(Command1, &QPushButton::clicked, this, &Fordl::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Fordl::Command2_Click);
    Command1->setFocus();
    centreOnScreen();
}

void Fordl::Form_Load()
{
    qjhs::SettingsApp = qjhs::kSettingsApplication;
    const SavedSignIn saved = SavedSignIn::read();
    qjhs::UserName = saved.user;
    qjhs::UserPassword = saved.password;

    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    catalogue::Recordset rs;
    rs.open(
        statements::signIn(qjhs::UserName, qjhs::UserPassword), *qjhs::Conn, CursorType::Keyset, LockType::Optimistic);
    const bool signedIn = !rs.eof();
    if (signedIn) {
        toolkit::Windows::instance().show<frmSplash>();
        unload();
    }

    platform::checkComponents(qjhs::ConnString);
}

void Fordl::Command1_Click()
{
    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    const QString typedPassword = Text1[1]->text();
    catalogue::Recordset rs;
    rs.open(statements::accountByName(Text1[0]->text()), *qjhs::Conn, CursorType::Keyset, LockType::Optimistic);
    if (rs.eof() || !passwords::verify(rs.field(u"password"_s).toString(), typedPassword)) {
        if (rs.failed()) {
            showHint(this, u"无法读取账号信息，请稍后再试！"_s);
            return;
        }
        showHint(this, u"您输入的账号或者密码不正确，请重新输入！"_s);
        return;
    }

    if (!passwords::isHash(rs.field(u"password"_s).toString())) {
        // A row from before passwords were hashed: store the hash from now on.
        rs.setField(u"password"_s, passwords::hash(typedPassword));
        if (!rs.update())
            qCWarning(lcCatalogue) << "could not upgrade a stored password:" << rs.errorText();
    }
    qjhs::UserName = rs.field(u"us"_s).toString();
    qjhs::UserPassword = rs.field(u"password"_s).toString();

    if (Check1->isChecked()) {
        qjhs::SettingsApp = qjhs::kSettingsApplication;
        SavedSignIn{qjhs::UserName, qjhs::UserPassword}.save();
    }
    toolkit::Windows::instance().show<frmSplash>();
    unload();
}

void Fordl::Command2_Click()
{
    toolkit::Windows::instance().show<Forgl>();
    unload();
}

void Fordl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Command1_Click();
    else
        toolkit::Form::keyPressEvent(event);
}
