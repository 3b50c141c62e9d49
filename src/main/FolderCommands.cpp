// Creating and deleting folders. Each command acts on the selected node's own row, found by its
// key "K_" + iad, never on another folder that shares the node's four characters.
#include "Formwl.h"

#include "Folders.h"
#include "account/mconn.h"
#include "toolkit/MessageBox.h"

#include <QLineEdit>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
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
    if (!mconn::OpenCatalogue(this, m_session))
        return;
    if (!folders::createTopLevel(m_session, name)) {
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
    if (!mconn::OpenCatalogue(this, m_session))
        return;
    SelectedNodeIndex = qint16(nodeIndex(parent));

    // The account node, or a folder this window has not saved: no row could show the child.
    const QString number = folderNumber(nodeKey(parent));
    const Result<folders::SubFolder> added
        = number.isEmpty() ? folders::SubFolder::NoParentRow : folders::createSub(m_session, number, name);
    if (added && *added == folders::SubFolder::NoParentRow) {
        MessageBox::show(this, u"请选择父目录"_s);
        return;
    }
    if (!added) {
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
    if (!mconn::OpenCatalogue(this, m_session))
        return;
    SelectedNodeIndex = qint16(nodeIndex(node));

    // Files are filed under the node's text followed by its path, as the store writes it.
    const Result<folders::Removal> removed = folders::remove(m_session, number, node->text(0) + nodeFullPath(node));
    if (!removed) {
        MessageBox::show(this, kDeleteFailed, Buttons::Ok, Icon::Warning);
        return;
    }
    if (*removed == folders::Removal::NotEmpty) {
        MessageBox::show(
            this, u"目录不为空，请先删除其中的子目录和文件！"_s, Buttons::Ok, Icon::Warning, toolkit::kSystemTitle);
        return;
    }
    MessageBox::show(this, u"删除成功，请重新启动系统！"_s);
    unload();
}
