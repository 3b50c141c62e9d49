/*
 * A fixed-size window that locks or unlocks a local folder by renaming it. The folder is typed
 * into Text1 or picked with the browse button, and picking one enables the lock and unlock
 * buttons. locknames resolves the folder's current name, and winfs moves it to its locked or
 * unlocked name. A successful rename is reported and closes the window; the password button emits
 * passwordChangeWanted and closes it too.
 */
#include "forlock.h"

#include "LockNames.h"
#include "platform/WindowsNames.h"
#include "toolkit/Artwork.h"
#include "toolkit/Dialogs.h"
#include "toolkit/MessageBox.h"

#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {
const QString kNotFound = u"文件没有找到：\r\n%1"_s;
const QString kLockSuffix = u"../"_s;
const QString kUnlockSuffix = u"./"_s;
} // namespace

forlock::forlock()
{
    setWindowTitle(u"Quillory文件夹保险锁"_s);
    setWindowIcon(artwork::programIcon());
    makeFixedSize(4680, 1935);

    Text1 = new QLineEdit(u"请点击右边按钮选择要加锁或解锁的文件夹"_s, this);
    Text1->setStyleSheet(u"QLineEdit { background: rgb(192, 192, 255); color: rgb(0, 128, 0); }"_s);
    Text1->setFont(QFont(u"黑体"_s, 12));
    place(Text1, 0, 0, 4695, 375);
    Command4 = new QPushButton(u"加锁"_s, this);
    place(Command4, 2040, 1560, 1095, 375);
    // Lock and unlock start disabled because Text1 first holds a hint, not a path.
    Command4->setEnabled(false);
    Command5 = new QPushButton(u"解锁"_s, this);
    place(Command5, 3360, 1560, 1095, 375);
    Command5->setEnabled(false);
    Command6 = new QPushButton(u"选择文件夹"_s, this);
    place(Command6, 3840, 360, 855, 375);
    Command1 = new QPushButton(u"修改密码"_s, this);
    place(Command1, 0, 1680, 975, 255);
    for (QPushButton* button : {Command4, Command5, Command1})
        button->setFont(QFont(u"宋体"_s, 9));
    Command6->setFont(QFont(u"宋体"_s, 7.5));

    setTabOrder(Text1, Command4);
    setTabOrder(Command4, Command5);
    setTabOrder(Command5, Command6);
    setTabOrder(Command6, Command1);

    connect(Command1, &QPushButton::clicked, this, &forlock::Command1_Click);
    connect(Command4, &QPushButton::clicked, this, &forlock::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &forlock::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &forlock::Command6_Click);
    holdControls();
    centreOnScreen();
}

void forlock::report(const QString& text)
{
    toolkit::MessageBox::show(this, text, toolkit::Buttons::Ok, toolkit::Icon::Information, u"Quillory文件保险箱"_s);
}

void forlock::Command6_Click()
{
    // A cancelled dialog changes nothing: the text and the buttons stay as they were.
    const std::optional<QString> folder = toolkit::Dialogs::browseForFolder(this, u"选择文件夹："_s);
    if (!folder)
        return;
    Text1->setText(*folder);
    Command4->setEnabled(true);
    Command5->setEnabled(true);
}

void forlock::LockFolder()
{
    QString p = locknames::trimBlanks(Text1->text());
    // A path given in its locked form still locks: "C:/a/b../" becomes "C:/a/b" before the rename.
    if (p.endsWith(kLockSuffix))
        p.chop(kLockSuffix.size());
    if (p.endsWith(u'/'))
        p.chop(1);
    // r is the name the folder can be reached by now; an empty result means the path does not
    // exist.
    const QString r = locknames::GetShortName(p);
    if (r.isEmpty()) {
        report(kNotFound.arg(p));
        return;
    }
    // The folder is renamed to p plus "../"; if the move fails, nothing is reported and the window
    // stays open.
    if (!winfs::moveFile(r, p + kLockSuffix))
        return;
    report(u"加密成功：\r\n%1"_s.arg(p));
    unload();
}

void forlock::UnlockFolder()
{
    QString p = locknames::trimBlanks(Text1->text());
    if (p.endsWith(u'/'))
        p.chop(1);
    // With p ending in ".", as "C:/a/b.", this forms "C:/a/b../", the locked form that
    // GetShortName resolves.
    const QString q = p + kUnlockSuffix;
    const QString r = locknames::GetShortName(q);
    if (r.isEmpty()) {
        report(kNotFound.arg(q));
        return;
    }
    // The folder moves from its resolved name back to p.
    if (!winfs::moveFile(r, p))
        return;
    report(u"解密成功：\r\n%1"_s.arg(q));
    unload();
}

void forlock::Command1_Click()
{
    // The signal is emitted before unload, so its receivers act while the window still exists.
    Q_EMIT passwordChangeWanted();
    unload();
}
