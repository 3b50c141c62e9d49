#include "Forgl.h"

#include "Hint.h"
#include "PasswordHash.h"
#include "RegistrationRules.h"
#include "Statements.h"
#include "lock/forlock.h"
#include "mconn.h"
#include "platform/PasswordEcho.h"
#include "qjhs.h"
#include "resources/Artwork.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;

namespace {

bool accountExists(const QString& account)
{
    catalogue::Recordset rs;
    rs.open(statements::accountByName(account), *qjhs::Conn, CursorType::Keyset, LockType::ReadOnly);
    return !rs.eof();
}

} // namespace

Forgl::Forgl()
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
    const int tops[3] = {240, 960, 1560};
    for (int i = 0; i < 3; ++i) {
        Text1[i] = new QLineEdit(this);
        place(Text1[i], 1080, tops[i], 3735, 375);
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
    centreOnScreen();
}

void Forgl::Command1_Click()
{
    const QString account = Text1[0]->text();
    const QString password = Text1[1]->text();
    if (!registration::acceptable(account, password, Text1[2]->text())) {
        showHint(this,
            u"您的输入出现如下错误:\r\n1密码过于简单;\r\n2账户为中文;\r\n3两次输入的密码不一致;\r\n4用户名和密码为空;"_s);
        return;
    }
    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    const QString kDuplicate = u"您输入的用户名已存在，请换名！"_s;
    if (accountExists(account)) {
        showHint(this, kDuplicate);
        return;
    }

    qjhs::UserPassword = passwords::hash(password);
    catalogue::Recordset rs;
    rs.open(statements::allAccounts(), *qjhs::Conn, CursorType::Keyset, LockType::Optimistic);
    rs.addNew();
    rs.setField(u"us"_s, account);
    rs.setField(u"password"_s, qjhs::UserPassword);
    rs.setField(u"jb"_s, 1);
    if (!rs.update()) {
        // The unique account name refuses a name registered since the test above.
        if (accountExists(account))
            showHint(this, kDuplicate);
        else
            showHint(this, u"注册失败，账号没有建立：\r\n"_s + rs.errorText());
        return;
    }
    showHint(this, u"请您重新启动系统！"_s);
    toolkit::Windows::instance().unload<forlock>();
    unload();
}

void Forgl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Command1_Click();
    else
        toolkit::Form::keyPressEvent(event);
}
