// Search of public files, and the two share commands.
#include "main/Formwl.h"

#include "account/Statements.h"
#include "account/mconn.h"
#include "account/qjhs.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using toolkit::Buttons;
using toolkit::Icon;
using toolkit::MessageBox;

namespace {

const Formwl::SearchLayout kButtonSearch{{2500, 2500, 2500, 2500}, true, true};
const Formwl::SearchLayout kToolbarSearch{{3500, 2000, 2500, 3000}, false, false};

// Raises the signed-in user's level; reports and returns false when the catalogue refuses.
bool raiseLevel(QWidget* owner, int points, const QString& failureText)
{
    catalogue::Recordset level;
    level.open(statements::levelUpdate(qjhs::UserName), *qjhs::Conn, CursorType::Keyset, LockType::Optimistic);
    if (level.addToField(u"jb"_s, points))
        return true;
    MessageBox::show(owner, failureText + level.errorText(), Buttons::Ok, Icon::Warning, toolkit::kSystemTitle);
    return false;
}

} // namespace

void Formwl::Command2_Click()
{
    searchPublicFiles(u"请输入关键字！"_s, kButtonSearch);
}

void Formwl::toolbarSearch()
{
    searchPublicFiles(u"请输入要搜索的资料的关键字！"_s, kToolbarSearch);
}

void Formwl::searchPublicFiles(const QString& emptyKeywordMessage, const SearchLayout& layout)
{
    if (Text2->text().isEmpty()) {
        MessageBox::show(this, emptyKeywordMessage);
        return;
    }
    LV->setVisible(true);
    Image2->setVisible(false);
    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    catalogue::Recordset rs;
    rs.open(statements::publicSearch(Text2->text()), *qjhs::Conn, CursorType::Keyset, LockType::ReadOnly);
    if (rs.eof() && !rs.failed()) {
        MessageBox::show(this, u"没有您需要的资料！"_s);
        return;
    }
    showSearchResults(rs, layout.widths, layout.headerImages);
    // Only the button's search reports its count.
    if (layout.reportsCount && !rs.failed())
        setPanelText(2, u"您搜索出"_s + QString::number(rs.recordCount()) + u"个文件"_s);
}

void Formwl::showSearchResults(catalogue::Recordset& rs, const int widths[4], bool headerImages)
{
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV->clear();
    LV->setColumnCount(0);
    if (rs.failed())
        return;
    setFileListHeaders(LV, widths, headerImages);
    QList<QTreeWidgetItem*> items;
    for (; !rs.eof(); rs.moveNext()) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, rs.field(u"name"_s).toString());
        item->setIcon(0, ImageList4.value(0));
        item->setText(1, rs.field(u"siz"_s).toString());
        item->setText(2, rs.field(u"date"_s).toString());
        item->setText(3, rs.field(u"bz"_s).toString());
        items.append(item);
    }
    LV->addTopLevelItems(items);
}

void Formwl::sharePublicly()
{
    if (!MessageBox::confirm(this, u"确定要共享文件？"_s))
        return;
    const QString name = selectedFileName();
    if (name.isEmpty()) {
        MessageBox::show(this, u"请选定要共享的文件!"_s, Buttons::Ok, Icon::Information, toolkit::kSystemTitle);
        return;
    }
    MessageBox::show(this, u"您要共享的文件为"_s + name);
    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    const QString kAlreadyPublic = u"此文件已经是共享文件不能再次共享！"_s;
    // A keyword in the search box means the list shows search results, which are public already.
    const QTreeWidgetItem* node = selectedNode();
    if (!node || node->text(0) == u"共享" || !Text2->text().isEmpty()) {
        MessageBox::show(this, kAlreadyPublic);
        return;
    }
    catalogue::Recordset source;
    source.open(
        statements::publicShareSource(qjhs::UserName, name), *qjhs::Conn, CursorType::Keyset, LockType::ReadOnly);
    if (source.eof() || source.field(u"lx"_s).toString() == u"共享") {
        MessageBox::show(this, kAlreadyPublic);
        return;
    }

    catalogue::Recordset target;
    target.open(
        statements::publicShareTarget(qjhs::UserName, name), *qjhs::Conn, CursorType::Keyset, LockType::Optimistic);
    target.setField(u"lx"_s, u"共享"_s);
    target.setField(u"date"_s, platform::Clock::today());
    if (!target.update()) {
        MessageBox::show(this, u"共享失败，文件没有共享：\r\n"_s + target.errorText(), Buttons::Ok, Icon::Warning,
            toolkit::kSystemTitle);
        return;
    }
    if (raiseLevel(this, 3, u"文件已共享，但奖励分未能记入：\r\n"_s))
        MessageBox::show(this, name + u"共享完毕，奖励3分，恭喜您又升三级!"_s, Buttons::Ok, Icon::Information,
            toolkit::kSystemTitle);
    relistCurrentFolder();
}

void Formwl::shareWithUser()
{
    if (!MessageBox::confirm(this, u"确定要与他人分享文件？"_s))
        return;
    const QString name = selectedFileName();
    const QString recipient = Text1->text();
    if (name.isEmpty() || recipient.isEmpty()) {
        MessageBox::show(this, u"请选定要分享的文件或请在右下角输入分享此资料人员名称!"_s, Buttons::Ok,
            Icon::Information, toolkit::kSystemTitle);
        return;
    }
    MessageBox::show(this, u"您要分享的文件为"_s + name);
    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    catalogue::Recordset source;
    source.open(statements::shareSource(qjhs::UserName, name), *qjhs::Conn, CursorType::Keyset, LockType::ReadOnly);
    if (source.eof()) {
        // Another user's public file, or a name the user does not hold: there is nothing to hand on.
        MessageBox::show(this, u"您的文件夹中没有此文件，只能分享您自己的文件！"_s, Buttons::Ok, Icon::Warning,
            toolkit::kSystemTitle);
        return;
    }

    catalogue::Recordset target;
    target.open(statements::shareTarget(recipient), *qjhs::Conn, CursorType::Keyset, LockType::Optimistic);
    target.addNew();
    target.setField(u"us"_s, recipient);
    target.setField(u"lx"_s, u"分享"_s);
    target.setField(u"name"_s, source.field(u"name"_s));
    target.setField(u"siz"_s, source.field(u"siz"_s));
    target.setField(u"bz"_s, source.field(u"bz"_s));
    target.setField(u"date"_s, platform::Clock::today());
    if (!target.update()) {
        MessageBox::show(this, u"分享失败，文件没有分享：\r\n"_s + target.errorText(), Buttons::Ok, Icon::Warning,
            toolkit::kSystemTitle);
        return;
    }
    if (raiseLevel(this, 1, u"文件已分享，但奖励分未能记入：\r\n"_s))
        MessageBox::show(this, name + u"分享完毕，请让对方创建'分享'文件夹!奖励1分，恭喜您又升一级"_s, Buttons::Ok,
            Icon::Information, toolkit::kSystemTitle);
    relistCurrentFolder();
}
