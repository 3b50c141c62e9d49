// Download the selected file into the download folder.
#include "FileCommands.h"

#include "Files.h"
#include "ForBar.h"
#include "FtpChannel.h"
#include "TransferRules.h"
#include "account/mconn.h"
#include "platform/Clock.h"
#include "platform/Configuration.h"
#include "toolkit/MessageBox.h"

#include <QDir>

namespace transfer {

using namespace Qt::StringLiterals;
using toolkit::Icon;
using toolkit::MessageBox;
using toolkit::Windows;

void FileCommands::download(Entry entry)
{
    const Running running(*this);
    StartTime = platform::Clock::timeOfDay();
    if (const QStringList names = m_view.selectedFileNames(); names.size() >= 2) {
        downloadSeveral(names);
        return;
    }
    if (!MessageBox::confirm(owner(), u"确定要下载文件？"_s))
        return;
    const QString name = m_view.selectedFileName();
    if (name.isEmpty()) {
        MessageBox::show(owner(), u"请选定要下载的文件！"_s);
        return;
    }
    // The name comes from the catalogue: it must not lead out of the download folder.
    if (!isSafeStoredName(name)) {
        tell(Icon::Stop, u"文件名不安全，不能下载：%1"_s.arg(name));
        return;
    }
    if (!nameTravels(name))
        return;
    showProgressWindow();
    const QString folder = platform::Configuration::programFolder() + u"/Download/"_s;
    QDir().mkpath(folder);

    wl::FtpChannel& ftp = channel();
    ftp.closeConnection();
    if (!mconn::OpenCatalogue(owner(), m_session))
        return;
    const Result<std::optional<files::Entry>> row = files::ownEntry(m_session, name);
    // The bar runs to the size the server reports; until it does, to the catalogue's.
    qint64 expected = 0;
    if (row && *row) {
        MessageBox::show(
            owner(), (entry == Entry::Menu ? u"您下载的文件为%1"_s : u"您要下载的文件为%1"_s).arg((*row)->name));
        expected = sizeInBytes((*row)->size);
    }

    Outcome fetched;
    const bool cancelled = transferring(expected, [&] { fetched = files::fetch(ftp, name, folder + name); });
    if (cancelled && !fetched) {
        ftp.Release();
        Windows::instance().unload<ForBar>();
        if (!m_abandoned)
            tell(Icon::Information, u"下载已取消。"_s);
        return;
    }
    if (fetched)
        MessageBox::show(owner(), u"下载成功"_s);
    else
        tell(Icon::Stop, u"文件下载失败：\r\n%1"_s.arg(fetched.failure().reason));
    ftp.Release();
    Windows::instance().unload<ForBar>();
    if (!fetched)
        return;
    tellDuration(u"此次下载耗时%1秒！"_s);
}

void FileCommands::downloadSeveral(const QStringList& names)
{
    const qsizetype count = names.size();
    if (!MessageBox::confirm(owner(), u"确定要下载选中的 %1 个文件？"_s.arg(count)))
        return;
    showProgressWindow();
    const QString folder = platform::Configuration::programFolder() + u"/Download/"_s;
    QDir().mkpath(folder);
    if (!mconn::OpenCatalogue(owner(), m_session))
        return;

    // One FTP session for all the files.
    wl::FtpChannel& ftp = channel();
    ftp.Connect();
    int fetched = 0;
    bool cancelled = false;
    for (qsizetype k = 0; k < count; ++k) {
        const QString& name = names.at(k);
        // The name comes from the catalogue: it must not lead out of the download folder.
        if (!isSafeStoredName(name)) {
            tell(Icon::Stop, u"文件名不安全，不能下载：%1"_s.arg(name));
            continue;
        }
        if (!nameTravels(name))
            continue;
        const Result<std::optional<files::Entry>> row = files::ownEntry(m_session, name);
        const qint64 expected = row && *row ? sizeInBytes((*row)->size) : 0;
        if (ForBar* bar = Windows::instance().find<ForBar>())
            bar->setLinePrefix(batchLinePrefix(k + 1, count));
        Outcome done;
        cancelled = transferring(expected, [&] { done = files::fetchOn(ftp, name, folder + name); });
        if (cancelled && !done)
            break;
        if (!done) {
            tell(Icon::Stop, u"文件下载失败：\r\n%1"_s.arg(done.failure().reason));
            continue;
        }
        ++fetched;
    }
    ftp.Release();
    Windows::instance().unload<ForBar>();
    if (cancelled) {
        if (!m_abandoned)
            tell(Icon::Information, u"下载已取消，已下载 %1 个文件。"_s.arg(fetched));
        return;
    }
    MessageBox::show(owner(),
        fetched == count ? u"下载成功，共 %1 个文件"_s.arg(fetched)
                         : u"下载成功，共 %1 个文件，%2 个没有下载"_s.arg(fetched).arg(count - fetched));
    tellDuration(u"此次下载耗时%1秒！"_s);
}

} // namespace transfer
