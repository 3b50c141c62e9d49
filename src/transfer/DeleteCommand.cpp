// Delete the selected file from the FTP store and its owner's catalogue row.
#include "FileCommands.h"

#include "Files.h"
#include "account/mconn.h"
#include "toolkit/MessageBox.h"

namespace transfer {

using namespace Qt::StringLiterals;
using toolkit::Icon;
using toolkit::MessageBox;

void FileCommands::remove(Entry entry)
{
    const Running running(*this);
    if (!MessageBox::confirm(owner(), u"确定要删除文件？"_s))
        return;
    const QString name = m_view.selectedFileName();
    if (name.isEmpty()) {
        MessageBox::show(owner(), u"请选定要删除的文件！"_s);
        return;
    }
    if (!mconn::OpenCatalogue(owner(), m_session))
        return;
    // Only the toolbar refuses the user's own public file.
    Result<std::optional<files::PendingDelete>> allowed = files::mayDelete(m_session, name, entry == Entry::Toolbar);
    if (!allowed) {
        tell(Icon::Stop, u"文件删除失败，文件仍然保留：\r\n%1"_s.arg(allowed.failure().reason));
        return;
    }
    if (!*allowed) {
        MessageBox::show(owner(), u"您无权限删除此文件！"_s);
        return;
    }
    MessageBox::show(owner(), u"您要删除的文件为%1"_s.arg(name));
    if (!nameTravels(name))
        return;

    files::PendingDelete pending = *std::move(allowed).value();
    const Result<void, files::DeleteFailure> deleted = files::remove(pending, channel());
    if (!deleted && deleted.failure().step == files::DeleteFailure::Step::Server) {
        tell(Icon::Stop, u"文件删除失败，文件仍然保留：\r\n%1"_s.arg(deleted.failure().reason));
        return;
    }
    if (!deleted)
        tell(Icon::Stop, u"文件已从服务器删除，但目录信息未能删除：\r\n%1"_s.arg(deleted.failure().reason));
    else
        MessageBox::show(owner(), u"%1删除完成！"_s.arg(name));
    m_view.forgetDeletedFile();
}

} // namespace transfer
