// Store a file: pick it, upload it under a new stored name, and catalogue it in the current folder.
#include "FileCommands.h"

#include "Files.h"
#include "ForBar.h"
#include "TransferRules.h"
#include "account/mconn.h"
#include "platform/Clock.h"
#include "toolkit/Dialogs.h"
#include "toolkit/MessageBox.h"

#include <QFileInfo>

namespace transfer {

using namespace Qt::StringLiterals;
using toolkit::Icon;
using toolkit::MessageBox;
using toolkit::Windows;

void FileCommands::store()
{
    const Running running(*this);
    const std::optional<QString> folder = m_view.selectedFolder();
    if (m_view.remark().isEmpty() || !folder || folder->isEmpty()) {
        MessageBox::show(owner(), u"请在右下角输入备注或选定存储位置！"_s);
        return;
    }
    if (*folder == u"共享" || *folder == u"分享") {
        MessageBox::show(owner(), u"不能存储文件到'共享'或'分享'文件夹中！"_s);
        return;
    }
    Windows::instance().show<ForBar>();

    const std::optional<QString> chosen = toolkit::Dialogs::openFile(owner(), u"所有文件 (*)"_s);
    if (chosen) {
        StoreFileName = *chosen;
    } else if (!StoreFileName.isEmpty()) {
        // A cancel ends the command; it does not store the file of an earlier command again.
        Windows::instance().unload<ForBar>();
        return;
    }
    const QFileInfo file(StoreFileName);
    if (StoreFileName.isEmpty() || !file.isFile() || file.isHidden()) {
        tell(Icon::Stop, u"没有可以传送的文件!"_s);
        return;
    }
    const QString fileName = file.fileName();
    const qint64 size = file.size();
    if (size > kLargestStoredFile) {
        tell(Icon::Stop, u"不能存储2GB或更大的文件!"_s);
        Windows::instance().unload<ForBar>();
        return;
    }
    MessageBox::show(owner(), u"您要存储的文件为%1%2"_s.arg(StoreFileName, fileName));
    if (!nameTravels(fileName)) {
        Windows::instance().unload<ForBar>();
        return;
    }

    if (!mconn::OpenCatalogue(owner(), m_session))
        return;
    const files::StoreRequest request{StoreFileName, fileName, size,
        elapsedSeconds(StartTime, platform::Clock::timeOfDay()),
        m_view.currentFolderName() + m_view.currentFolderPath(), m_view.remark()};
    Result<files::Stored, files::StoreFailure> stored = files::StoreFailure{};
    const bool cancelled = transferring(size, [&] { stored = files::store(m_session, channel(), request); });
    if (cancelled && !stored) {
        // A stop leaves what a failure leaves: no row and nothing on the server.
        Windows::instance().unload<ForBar>();
        if (!m_abandoned)
            tell(Icon::Information, u"存储已取消，没有存储文件。"_s);
        return;
    }
    if (!stored) {
        Windows::instance().unload<ForBar>();
        const bool uploadFailed = stored.failure().step == files::StoreFailure::Step::Upload;
        tell(Icon::Stop,
            (uploadFailed ? u"文件上传失败，没有存储：\r\n%1"_s : u"文件信息保存失败，没有存储：\r\n%1"_s)
                .arg(stored.failure().reason));
        return;
    }
    StoredNamePrefix = QString::number(stored->seconds);

    tell(Icon::Information, u"存储完毕!"_s);
    Windows::instance().unload<ForBar>();
    m_view.clearRemark();
    tellDuration(u"此次存储耗时%1秒！"_s);
    m_view.relistCurrentFolder();
}

} // namespace transfer
