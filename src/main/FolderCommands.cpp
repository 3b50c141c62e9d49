// Creating and deleting folders. Each command acts on the selected node's own row, found by its
// key "K_" + iad, never on another folder that shares the node's four characters.
#include "Formwl.h"

#include "account/Statements.h"
#include "account/mconn.h"
#include "account/qjhs.h"
#include "platform/Logging.h"
#include "platform/MessageBox.h"

#include <QLineEdit>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using toolkit::Buttons;
using toolkit::Icon;
using toolkit::MessageBox;

namespace {

const QString kCreateFailed = u"目录创建失败，请稍后再试！"_s;
const QString kDeleteFailed = u"目录删除失败，请稍后再试！"_s;

// The folder number behind a node key "K_<iad>", or empty for the root and unsaved nodes.
QString folderNumber(const QString& key)
{
    return key.startsWith(u"K_"_s) && key.size() > 2 ? key.mid(2) : QString();
}

bool addFolderRow(const QString& name, const QVariant& parent)
{
    catalogue::Recordset rs;
    rs.open(statements::allFolders(), *qjhs::Conn, CursorType::Keyset, LockType::Optimistic);
    rs.addNew();
    rs.setField(u"us"_s, qjhs::UserName);
    rs.setField(u"wjj"_s, name);
    rs.setField(u"ind"_s, parent);
    return rs.update();
}

} // namespace

void Formwl::Command3_Click()
{
    createTopLevelFolder(u"请给目录起名！"_s, u"目录创建成功,请重新启动系统！"_s);
}

void Formwl::dkd_Click()
{
    createTopLevelFolder(u"请给父目录起名！"_s, u"父目录创建成功,请重新启动系统！"_s);
}

void Formwl::Command4_Click()
{
    createSubFolder(u"请给目录起名！"_s, u"目录创建成功,请重新启动系统！"_s);
}

void Formwl::xkd_Click()
{
    createSubFolder(u"请给子目录起名！"_s, u"子目录创建成功,请重新启动系统！"_s);
}

void Formwl::createTopLevelFolder(const QString& emptyNameMessage, const QString& successMessage)
{
    const QString name = Text1->text();
    if (name.isEmpty()) {
        MessageBox::show(this, emptyNameMessage);
        return;
    }
    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    if (!addFolderRow(name, 0)) {
        MessageBox::show(this, kCreateFailed, Buttons::Ok, Icon::Warning);
        return;
    }
    addFolderNode(nullptr, QString(), name, 1, 1);
    MessageBox::show(this, successMessage);
    unload();
}

void Formwl::createSubFolder(const QString& emptyNameMessage, const QString& successMessage)
{
    const QString name = Text1->text();
    if (name.isEmpty()) {
        MessageBox::show(this, emptyNameMessage);
        return;
    }
    QTreeWidgetItem* parent = selectedNode();
    if (!parent) {
        MessageBox::show(this, u"请选择父目录"_s);
        return;
    }
    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    SelectedNodeIndex = qint16(nodeIndex(parent));

    catalogue::Recordset parentRow;
    const QString number = folderNumber(nodeKey(parent));
    if (!number.isEmpty())
        parentRow.open(
            statements::folderByKey(qjhs::UserName, number), *qjhs::Conn, CursorType::Keyset, LockType::ReadOnly);
    if (number.isEmpty() || parentRow.eof()) {
        // The account node, or a folder this window has not saved: no row could show the child.
        MessageBox::show(this, u"请选择父目录"_s);
        return;
    }
    if (!addFolderRow(name, parentRow.field(u"iad"_s))) {
        MessageBox::show(this, kCreateFailed, Buttons::Ok, Icon::Warning);
        return;
    }
    addFolderNode(parent, QString(), name, 1, 1);
    MessageBox::show(this, successMessage);
    unload();
}

void Formwl::Command1_Click()
{
    if (!MessageBox::confirm(this, u"确定要删除目录？"_s))
        return;
    QTreeWidgetItem* node = selectedNode();
    const QString number = folderNumber(nodeKey(node));
    if (!node || node->text(0).isEmpty() || number.isEmpty()) {
        MessageBox::show(this, u"请选定要删除的目录！"_s);
        return;
    }
    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    SelectedNodeIndex = qint16(nodeIndex(node));

    // A folder's sub-folders and files would be stranded without it: only an empty one goes.
    catalogue::Recordset children;
    children.open(statements::subFolders(qjhs::UserName, number), *qjhs::Conn, CursorType::Keyset, LockType::ReadOnly);
    catalogue::Recordset files;
    files.open(statements::filesFiledUnder(qjhs::UserName, node->text(0) + nodeFullPath(node)), *qjhs::Conn,
        CursorType::Keyset, LockType::ReadOnly);
    if (children.failed() || files.failed()) {
        MessageBox::show(this, kDeleteFailed, Buttons::Ok, Icon::Warning);
        return;
    }
    if (!children.eof() || !files.eof()) {
        MessageBox::show(
            this, u"目录不为空，请先删除其中的子目录和文件！"_s, Buttons::Ok, Icon::Warning, toolkit::kSystemTitle);
        return;
    }

    catalogue::Recordset rs;
    rs.open(statements::folderByKey(qjhs::UserName, number), *qjhs::Conn, CursorType::Keyset, LockType::Optimistic);
    // A row already gone (another client deleted it) leaves nothing to do.
    if (!rs.eof())
        rs.deleteCurrent();
    if (rs.failed()) {
        MessageBox::show(this, kDeleteFailed, Buttons::Ok, Icon::Warning);
        return;
    }
    MessageBox::show(this, u"删除成功，请重新启动系统！"_s);
    unload();
}
