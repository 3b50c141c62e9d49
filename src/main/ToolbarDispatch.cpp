// The toolbar and the file menu of the main window start the file commands; what those commands
// see of the window.
#include "Formwl.h"

#include "platform/Clock.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using transfer::FileCommands;

namespace {
// The search button's layout: four equal column widths with both flags set; the toolbar's layout
// below has uneven widths with both flags cleared.
const transfer::SearchLayout kButtonSearch{{2500, 2500, 2500, 2500}, true, true};
const transfer::SearchLayout kToolbarSearch{{3500, 2000, 2500, 3000}, false, false};
} // namespace

void Formwl::Toolbar1_ButtonClick(int index)
{
    // Checked before StartTime is stamped, so a click during a transfer leaves the running
    // command's start time untouched.
    if (m_files.busy())
        return;
    // Stamped before the repaint and the dispatch, so the repaint counts toward the command's
    // time; the menu and drop entries stamp inside runFileCommand instead, after its busy check.
    m_files.StartTime = platform::Clock::timeOfDay();
    // Let the window repaint before the command.
    toolkit::doEvents();
    // Button 6 only emits a signal and does not pass through runFileCommand, so no close-when-idle
    // check follows it; any index not listed does nothing.
    switch (index) {
    case 1:
        runFileCommand([this] { m_files.store(); });
        break;
    case 2:
        runFileCommand([this] { m_files.download(FileCommands::Entry::Toolbar); });
        break;
    case 3:
        runFileCommand([this] { m_files.search(u"请输入要搜索的资料的关键字！"_s, kToolbarSearch); });
        break;
    case 4:
        runFileCommand([this] { m_files.sharePublicly(); });
        break;
    case 5:
        runFileCommand([this] { m_files.shareWithUser(); });
        break;
    case 6:
        Q_EMIT folderLockWanted();
        break;
    case 7:
        runFileCommand([this] { m_files.remove(FileCommands::Entry::Toolbar); });
        break;
    default:
        break;
    }
}

void Formwl::a1_Click()
{
    runFileCommand([this] {
        m_files.StartTime = platform::Clock::timeOfDay();
        m_files.store();
    });
}

void Formwl::a2_Click()
{
    runFileCommand([this] { m_files.download(FileCommands::Entry::Menu); });
}

void Formwl::a3_Click()
{
    runFileCommand([this] { m_files.remove(FileCommands::Entry::Menu); });
}

void Formwl::Command2_Click()
{
    runFileCommand([this] { m_files.search(u"请输入关键字！"_s, kButtonSearch); });
}

void Formwl::runFileCommand(const std::function<void()>& command)
{
    // Commands never overlap: one started while another waits for its transfer does nothing.
    if (m_files.busy())
        return;
    // The command runs to its end here; if a close was confirmed while it ran, the window unloads
    // as soon as it returns.
    command();
    if (m_closeWhenIdle)
        unload();
}

void Formwl::closeEvent(QCloseEvent* event)
{
    if (!m_files.busy()) {
        toolkit::Form::closeEvent(event);
        return;
    }
    // A running transfer stops first, when the user says so; the window goes once its command
    // has ended.
    event->ignore();
    // Any answer other than Yes leaves both the transfer and the window as they were.
    if (toolkit::MessageBox::show(
            this, u"确定要取消本次传送吗？"_s, toolkit::Buttons::YesNo, toolkit::Icon::Question, toolkit::kSystemTitle)
        != toolkit::Answer::Yes)
        return;
    // Set before abandon() so that runFileCommand sees it when the running command returns.
    m_closeWhenIdle = true;
    m_files.abandon();
}

std::optional<QString> Formwl::selectedFolder() const
{
    const QTreeWidgetItem* node = selectedNode();
    // The name in column 0 of the selected tree node; nullopt when no node is selected.
    return node ? std::optional<QString>(node->text(0)) : std::nullopt;
}

QString Formwl::remark() const
{
    return Text1->text();
}

void Formwl::clearRemark()
{
    Text1->clear();
}

QString Formwl::keyword() const
{
    return Text2->text();
}

void Formwl::showFileList()
{
    LV->setVisible(true);
    Image2->setVisible(false);
}

void Formwl::showSearchResults(const Result<QList<files::Entry>>& found, const transfer::SearchLayout& layout)
{
    // The list is emptied and its columns removed before the result is checked, so a failed search
    // leaves an empty list without headers.
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV->clear();
    LV->setColumnCount(0);
    m_showsSearchResults = found.ok();
    if (!found)
        return;
    setFileListHeaders(LV, layout.widths, layout.headerImages);
    addFileItems(LV, *found);
}

void Formwl::relistCurrentFolder()
{
    // Runs the tree's click handler again to reload the selected folder; with no selection nothing
    // happens.
    if (selectedNode())
        TV_Click();
}

void Formwl::forgetDeletedFiles(const QStringList& names)
{
    if (selectedNode()) {
        relistCurrentFolder();
        return;
    }
    // Walks backwards so removing a row does not shift the rows still to be checked; every row
    // whose first column matches a name goes.
    for (int i = LV->topLevelItemCount() - 1; i >= 0; --i) {
        if (names.contains(LV->topLevelItem(i)->text(0)))
            delete LV->takeTopLevelItem(i);
    }
}

void Formwl::LV_Drop(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls)
        paths.append(url.toLocalFile());
    // Capturing paths by reference is enough because the command runs before LV_Drop returns.
    runFileCommand([this, &paths] {
        m_files.StartTime = platform::Clock::timeOfDay();
        m_files.storeDropped(paths);
    });
}

void Formwl::forgetDeletedFile()
{
    // Search results have no folder to list again: the gone file leaves them on its own.
    if (selectedNode())
        relistCurrentFolder();
    else
        delete LV->selectedItems().value(0);
}
