// Delete the selected file from the FTP store and its owner's catalogue row.
#include "FileCommands.h"

#include "Files.h"
#include "FtpChannel.h"
#include "account/mconn.h"
#include "toolkit/MessageBox.h"

namespace transfer {

using namespace Qt::StringLiterals;
using toolkit::Icon;
using toolkit::MessageBox;

void FileCommands::remove(Entry entry)
{
    const Running running(*this);
    // Two or more selected names take the batch path, which asks its own question; only a single
    // selection reaches the question below.
    if (const QStringList names = m_view.selectedFileNames(); names.size() >= 2) {
        removeSeveral(names, entry);
        return;
    }
    // The question is asked before the selection is checked, so an empty selection is reported
    // only after a Yes.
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
    // nameTravels shows the channel's refusal itself, so this only stops.
    if (!nameTravels(name))
        return;

    files::PendingDelete pending = *std::move(allowed).value();
    const Result<void, files::DeleteFailure> deleted = files::remove(pending, channel());
    // A failure at the Server step stops before the view forgets the file. A failure at any other
    // step is reported, but the file still leaves the view, as it does on success.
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

void FileCommands::removeSeveral(const QStringList& names, Entry entry)
{
    if (!MessageBox::confirm(owner(), u"确定要删除选中的 %1 个文件？"_s.arg(names.size())))
        return;
    if (!mconn::OpenCatalogue(owner(), m_session))
        return;
    // Each file keeps the one-file rules; what was not deleted is named in the summary.
    QStringList notDeleted;
    QStringList deletedNames;
    for (const QString& name : names) {
        Result<std::optional<files::PendingDelete>> allowed
            = files::mayDelete(m_session, name, entry == Entry::Toolbar);
        if (!allowed) {
            notDeleted.append(u"%1：文件删除失败，文件仍然保留：%2"_s.arg(name, allowed.failure().reason));
            continue;
        }
        if (!*allowed) {
            notDeleted.append(u"%1：您无权限删除此文件！"_s.arg(name));
            continue;
        }
        // The refusal is read here, rather than through nameTravels, so that it becomes a summary
        // line instead of its own box.
        if (const std::optional<QString> refused = channel().nameRefusal(name)) {
            notDeleted.append(*refused);
            continue;
        }
        files::PendingDelete pending = *std::move(allowed).value();
        const Result<void, files::DeleteFailure> deleted = files::remove(pending, channel());
        if (!deleted && deleted.failure().step == files::DeleteFailure::Step::Server) {
            notDeleted.append(u"%1：文件删除失败，文件仍然保留：%2"_s.arg(name, deleted.failure().reason));
            continue;
        }
        if (!deleted)
            notDeleted.append(u"%1：文件已从服务器删除，但目录信息未能删除：%2"_s.arg(name, deleted.failure().reason));
        // A file whose server delete worked counts as deleted, and leaves the view, even when a
        // later step failed; it is then also listed among the lines.
        deletedNames.append(name);
    }
    // The channel is released once, after the whole batch.
    channel().Release();
    // With three names and one of them refused, the count is 2 and one line follows for the
    // refused name.
    QString summary = u"删除完成！共 %1 个文件"_s.arg(deletedNames.size());
    for (const QString& line : std::as_const(notDeleted))
        summary += u"\r\n"_s + line;
    MessageBox::show(owner(), summary);
    m_view.forgetDeletedFiles(deletedNames);
}

} // namespace transfer
