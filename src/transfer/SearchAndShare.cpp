// Search of public files, and the two share commands.
#include "FileCommands.h"

#include "Files.h"
#include "account/mconn.h"
#include "toolkit/MessageBox.h"

namespace transfer {

using namespace Qt::StringLiterals;
using toolkit::Icon;
using toolkit::MessageBox;

// Runs a search for the view's keyword and shows what it finds. An empty result shows a message
// and leaves the view's earlier results in place. A failed search is still passed to
// showSearchResults.
void FileCommands::search(const QString& emptyKeywordMessage, const SearchLayout& layout)
{
    const Running running(*this);
    const QString keyword = m_view.keyword();
    if (keyword.isEmpty()) {
        MessageBox::show(owner(), emptyKeywordMessage);
        return;
    }
    // The file list is shown before the catalogue is opened, so it stays shown when opening fails.
    m_view.showFileList();
    if (!mconn::OpenCatalogue(owner(), m_session))
        return;
    const Result<QList<files::Entry>> found = files::search(m_session, keyword);
    // A failed search is not treated as empty: it falls through to showSearchResults with its
    // failure.
    if (found && found->isEmpty()) {
        MessageBox::show(owner(), u"没有您需要的资料！"_s);
        return;
    }
    m_view.showSearchResults(found, layout);
    // Only the button's search reports its count.
    if (layout.reportsCount && found)
        m_view.setStatusText(u"您搜索出%1个文件"_s.arg(found->size()));
}

// Shares the one selected file publicly after the user confirms. The user is asked to confirm
// before the selection is checked, so an empty selection is reported only after confirming.
void FileCommands::sharePublicly()
{
    const Running running(*this);
    if (severalSelected())
        return;
    if (!MessageBox::confirm(owner(), u"确定要共享文件？"_s))
        return;
    const QString name = m_view.selectedFileName();
    if (name.isEmpty()) {
        tell(Icon::Information, u"请选定要共享的文件!"_s);
        return;
    }
    MessageBox::show(owner(), u"您要共享的文件为%1"_s.arg(name));
    if (!mconn::OpenCatalogue(owner(), m_session))
        return;
    const QString kAlreadyPublic = u"此文件已经是共享文件不能再次共享！"_s;
    // Search results are public files already, whatever the search box holds now.
    const std::optional<QString> folder = m_view.selectedFolder();
    // These cases are refused before any catalogue write: no folder, the shared folder itself, or
    // search results on show.
    if (!folder || *folder == u"共享" || m_view.showsSearchResults()) {
        MessageBox::show(owner(), kAlreadyPublic);
        return;
    }
    const Result<files::PublicShare, files::ShareFailure> shared = files::sharePublicly(m_session, name);
    // A name without a row of the user's is a public file of another's (a search result).
    if (shared && *shared != files::PublicShare::Shared) {
        MessageBox::show(owner(), kAlreadyPublic);
        return;
    }
    // A Row failure means nothing was shared. Any other failure step means the share stands but
    // the reward points were not recorded.
    if (!shared && shared.failure().step == files::ShareFailure::Step::Row) {
        tell(Icon::Warning, u"共享失败，文件没有共享：\r\n%1"_s.arg(shared.failure().reason));
        return;
    }
    if (!shared)
        tell(Icon::Warning, u"文件已共享，但奖励分未能记入：\r\n%1"_s.arg(shared.failure().reason));
    else
        tell(Icon::Information, u"%1共享完毕，奖励3分，恭喜您又升三级!"_s.arg(name));
    // The folder is relisted only when the share stands, whether or not the points were recorded.
    m_view.relistCurrentFolder();
}

// Shares the selected file with the user named in the remark field. The outcomes follow the same
// order as sharePublicly.
void FileCommands::shareWithUser()
{
    const Running running(*this);
    if (severalSelected())
        return;
    if (!MessageBox::confirm(owner(), u"确定要与他人分享文件？"_s))
        return;
    const QString name = m_view.selectedFileName();
    const QString recipient = m_view.remark();
    if (name.isEmpty() || recipient.isEmpty()) {
        tell(Icon::Information, u"请选定要分享的文件或请在右下角输入分享此资料人员名称!"_s);
        return;
    }
    MessageBox::show(owner(), u"您要分享的文件为%1"_s.arg(name));
    if (!mconn::OpenCatalogue(owner(), m_session))
        return;
    const Result<files::UserShare, files::ShareFailure> shared = files::shareWith(m_session, name, recipient);
    // Each of the three refusals ends with its own warning, and the folder is not relisted.
    if (shared && *shared == files::UserShare::NotTheUsersFile) {
        tell(Icon::Warning, u"您的文件夹中没有此文件，只能分享您自己的文件！"_s);
        return;
    }
    if (shared && *shared == files::UserShare::NoSuchUser) {
        tell(Icon::Warning, u"没有这个用户：%1"_s.arg(recipient));
        return;
    }
    if (shared && *shared == files::UserShare::ToOneself) {
        tell(Icon::Warning, u"不能把文件分享给自己！"_s);
        return;
    }
    if (!shared && shared.failure().step == files::ShareFailure::Step::Row) {
        tell(Icon::Warning, u"分享失败，文件没有分享：\r\n%1"_s.arg(shared.failure().reason));
        return;
    }
    if (!shared)
        tell(Icon::Warning, u"文件已分享，但奖励分未能记入：\r\n%1"_s.arg(shared.failure().reason));
    else
        tell(Icon::Information, u"%1分享完毕，请让对方创建'分享'文件夹!奖励1分，恭喜您又升一级"_s.arg(name));
    // The folder is relisted after a share, including when its points failed to be recorded.
    m_view.relistCurrentFolder();
}

} // namespace transfer
