// Loading the main window: the folder tree and the level; browsing a folder's files.
#include "Formwl.h"

#include "Folders.h"
#include "account/Accounts.h"
#include "account/mconn.h"
#include "toolkit/Twips.h"
#include "transfer/Files.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {
// Roles next to Qt::UserRole, which holds the node key. They keep each node's normal and selected
// picture numbers, 1-based into ImageList1. The currentItemChanged handler reads them back as
// UserRole + 1 and + 2, so those values must stay in step.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kSelectedImageRole = Qt::UserRole + 2;
} // namespace

// Hides and empties the file list and shows the background picture, then builds the tree.
void Formwl::Form_Load()
{
    Image2->setVisible(true);
    LV->setVisible(false);
    LV->clear();
    LV->setColumnCount(0);
    loadFolderTree();
}

void Formwl::loadFolderTree()
{
    // Clearing the widget deletes its items, so both indexes must be cleared too or they would
    // hold dangling pointers.
    TV->clear();
    m_nodes.clear();
    m_nodesByKey.clear();
    // The account node is added first, so it is m_nodes[0], the node expanded below, and nodeIndex
    // gives it 1. Its key "boot" is what top-level rows attach to. It is added even when the
    // catalogue cannot be opened.
    addFolderNode(nullptr, u"boot"_s, m_session.UserName, 4, 4);
    if (!mconn::OpenCatalogue(this, m_session))
        return;

    const Result<QList<folders::FolderRow>> rows = folders::tree(m_session);
    // A failed read leaves only the account node. Rows are taken in catalogue order, and a child
    // whose parent row comes later finds no parent node and is dropped.
    for (const folders::FolderRow& row : rows ? rows.value() : QList<folders::FolderRow>()) {
        const QString text = folders::nodeText(row.name);
        // A NULL ind names no parent: "K_" matches no node, so the row adds nothing.
        if (!row.parent.isNull() && row.parent.toLongLong() == 0)
            AddRootNode(u"boot"_s, row.number, text);
        else
            AddChildNode(u"K_"_s + row.parent.toString(), u"K_"_s + row.number, text);
    }
    m_nodes.value(0)->setExpanded(true);

    // Panel 1 changes only when the read succeeds and gives a value; a level "3" shows as "3级".
    if (const Result<std::optional<QString>> level = accounts::level(m_session); level && *level)
        setPanelText(1, u"%1级"_s.arg(**level));
}

// Nothing is reloaded while the file commands report busy. The key is saved first because the
// rebuild deletes every item, and the node is then found again by key. The same node-click and
// click steps as a user's left click follow.
void Formwl::reloadFromCatalogue()
{
    if (m_files.busy())
        return;
    const QString selected = nodeKey(selectedNode());
    loadFolderTree();
    QTreeWidgetItem* node = selected.isEmpty() ? nullptr : nodeByKey(selected);
    if (!node)
        return;
    TV->setCurrentItem(node);
    TV_NodeClick(node);
    TV_Click();
}

void Formwl::addFolderNode(
    QTreeWidgetItem* parent, const QString& key, const QString& text, int image, int selectedImage)
{
    // Nodes with an empty key, such as folders just created in this window, are still appended to
    // m_nodes, so they count in nodeIndex, but nodeByKey cannot find them.
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TV);
    node->setText(0, text);
    node->setData(0, Qt::UserRole, key);
    node->setData(0, kImageRole, image);
    node->setData(0, kSelectedImageRole, selectedImage);
    // Picture number n is ImageList1[n - 1]; value() gives an empty pixmap when n is out of range.
    node->setIcon(0, ImageList1.value(image - 1));
    if (!key.isEmpty())
        m_nodesByKey.insert(key, node);
    m_nodes.append(node);
}

void Formwl::AddRootNode(const QString& parentKey, const QString& folderNumber, const QString& text)
{
    QTreeWidgetItem* parent = nodeByKey(parentKey);
    const QString key = u"K_"_s + folderNumber;
    // A repeated folder number is ignored, so the first row with that number keeps the node.
    if (!parent || m_nodesByKey.contains(key))
        return;
    // Top-level folders use picture 2 and child folders picture 3; both show picture 5 when
    // selected. The account node uses 4 and 4, and newly created folders use 1 and 1.
    addFolderNode(parent, key, text, 2, 5);
}

void Formwl::AddChildNode(const QString& parentKey, const QString& key, const QString& text)
{
    QTreeWidgetItem* parent = nodeByKey(parentKey);
    if (!parent || m_nodesByKey.contains(key))
        return;
    addFolderNode(parent, key, text, 3, 5);
}

QTreeWidgetItem* Formwl::selectedNode() const
{
    const QList<QTreeWidgetItem*> selected = TV->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QString Formwl::nodeKey(const QTreeWidgetItem* node) const
{
    return node ? node->data(0, Qt::UserRole).toString() : QString();
}

QTreeWidgetItem* Formwl::nodeByKey(const QString& key) const
{
    return m_nodesByKey.value(key);
}

int Formwl::nodeIndex(const QTreeWidgetItem* node) const
{
    // This is the 1-based position in creation order, so a node not in the list gives 0 (indexOf's
    // -1 plus 1).
    return int(m_nodes.indexOf(const_cast<QTreeWidgetItem*>(node))) + 1;
}

QString Formwl::nodeFullPath(const QTreeWidgetItem* node) const
{
    QStringList texts;
    // The walk runs up to the account node, whose parent() is null. A folder "Phot" under account
    // "ann" gives "ann\Phot".
    for (; node; node = node->parent())
        texts.prepend(node->text(0));
    return texts.join(u'\\');
}

// With nothing selected, the previous CurrentFolderName is listed again. Files are looked up by
// the node's four-character text, and panel 2 changes only when a node is selected and the read
// succeeded.
void Formwl::TV_Click()
{
    QTreeWidgetItem* node = selectedNode();
    if (node)
        SelectedNodeIndex = qint16(nodeIndex(node));
    showFileList();
    if (node)
        CurrentFolderName = node->text(0);
    if (!mconn::OpenCatalogue(this, m_session))
        return;
    const Result<QList<files::Entry>> rows = files::inFolder(m_session, CurrentFolderName);
    listrec(rows ? rows.value() : QList<files::Entry>(), LV);
    if (node && rows)
        setPanelText(
            2, u"当前系统打开的为'%1'目录当前目录中有%2个文件"_s.arg(node->text(0), QString::number(rows->size())));
}

void Formwl::TV_NodeClick(QTreeWidgetItem* node)
{
    m_session.CurrentFolderPath = nodeFullPath(node);
}

void Formwl::TV_MouseUp(int button, const QPoint& globalPosition)
{
    // Button numbers come from eventFilter: 2 for a right release, 1 for any other.
    if (button == 2)
        mnuPopUp->popup(globalPosition);
}

void Formwl::listrec(const QList<files::Entry>& rows, QTreeWidget* lv)
{
    // This marks the list as showing a folder, not search results, for the file commands.
    m_showsSearchResults = false;
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->setSortingEnabled(false);
    lv->clear();
    lv->setColumnCount(0);
    // An empty folder leaves the list with no columns and no header.
    if (rows.isEmpty())
        return;
    // The widths are in twips; setFileListHeaders converts each one to pixels.
    static const int widths[4] = {2500, 2500, 2500, 2500};
    setFileListHeaders(lv, widths, true);
    addFileItems(lv, rows);
}

void Formwl::addFileItems(QTreeWidget* lv, const QList<files::Entry>& rows)
{
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const files::Entry& row : rows) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, row.name);
        // Every file gets the first list picture, whatever its type.
        item->setIcon(0, ImageList4.value(0));
        item->setText(1, row.size);
        item->setText(2, row.date);
        item->setText(3, row.remark);
        items.append(item);
    }
    // The items are added in one batch after they are all built.
    lv->addTopLevelItems(items);
}

void Formwl::setFileListHeaders(QTreeWidget* lv, const int widths[4], bool headerImages)
{
    static const QString headers[] = {u"文件"_s, u"大小"_s, u"存储时间"_s, u"备注"_s};
    auto* header = new QTreeWidgetItem;
    for (int column = 0; column < 4; ++column) {
        header->setText(column, headers[column]);
        if (headerImages)
            header->setIcon(column, ImageList5.value(column));
    }
    lv->setHeaderItem(header);
    lv->setHeaderHidden(false);
    for (int column = 0; column < 4; ++column)
        lv->header()->resizeSection(column, toolkit::twipsToPixels(widths[column]));
}
