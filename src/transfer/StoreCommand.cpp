// Store a file: pick it, upload it under a new stored name, and catalogue it in the current folder.
#include "main/Formwl.h"

#include "ForBar.h"
#include "FtpChannel.h"
#include "TransferRules.h"
#include "account/Statements.h"
#include "account/mconn.h"
#include "account/qjhs.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/MessageBox.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using toolkit::Buttons;
using toolkit::Icon;
using toolkit::MessageBox;
using toolkit::Windows;

namespace {

// The name is free when no catalogue row and no server file carries it. A server that cannot
// be asked leaves the answer in *problem.
bool nameInUse(wl::FtpChannel& channel, const QString& name, wl::TransferResult* problem)
{
    catalogue::Recordset rows;
    rows.open(statements::anyFileRow(name), *qjhs::Conn, CursorType::Keyset, LockType::ReadOnly);
    if (!rows.eof())
        return true;
    bool onServer = false;
    *problem = channel.exists(name, &onServer);
    return onServer;
}

} // namespace

void Formwl::storeFile()
{
    QTreeWidgetItem* node = selectedNode();
    if (Text1->text().isEmpty() || !node || node->text(0).isEmpty()) {
        MessageBox::show(this, u"请在右下角输入备注或选定存储位置！"_s);
        return;
    }
    if (node->text(0) == u"共享" || node->text(0) == u"分享") {
        MessageBox::show(this, u"不能存储文件到'共享'或'分享'文件夹中！"_s);
        return;
    }
    Windows::instance().show<ForBar>();

    const std::optional<QString> chosen = toolkit::Dialogs::openFile(this, u"所有文件 (*)"_s);
    if (chosen) {
        StoreFileName = *chosen;
    } else if (!StoreFileName.isEmpty()) {
        // A cancel ends the command; it does not store the file of an earlier command again.
        Windows::instance().unload<ForBar>();
        return;
    }
    const QFileInfo file(StoreFileName);
    if (StoreFileName.isEmpty() || !file.isFile() || file.isHidden()) {
        MessageBox::show(this, u"没有可以传送的文件!"_s, Buttons::Ok, Icon::Stop, toolkit::kSystemTitle);
        return;
    }
    const QString fileName = file.fileName();
    const qint64 size = file.size();
    if (size > transfer::kLargestStoredFile) {
        MessageBox::show(this, u"不能存储2GB或更大的文件!"_s, Buttons::Ok, Icon::Stop, toolkit::kSystemTitle);
        Windows::instance().unload<ForBar>();
        return;
    }
    MessageBox::show(this, u"您要存储的文件为"_s + StoreFileName + fileName);

    Windows::instance().show<ForBar>()->stepThrough(int(size));

    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    int seconds = transfer::elapsedSeconds(StartTime, platform::Clock::timeOfDay());
    wl::FtpChannel& ftp = channel();
    ftp.Connect();
    // A name already in use is never overwritten: the prefix counts on to the next free second.
    wl::TransferResult asked{true, {}};
    for (int tries = 0; nameInUse(ftp, transfer::storedName(seconds, fileName), &asked) && asked; ++tries) {
        if (tries == 1000) {
            asked = {false, u"no free stored name"_s};
            break;
        }
        ++seconds;
    }
    StoredNamePrefix = QString::number(seconds);
    const QString stored = StoredNamePrefix + fileName;

    const wl::TransferResult sent = asked ? ftp.put(StoreFileName, stored) : asked;
    ftp.Release();
    if (!sent) {
        Windows::instance().unload<ForBar>();
        MessageBox::show(
            this, u"文件上传失败，没有存储：\r\n"_s + sent.error, Buttons::Ok, Icon::Stop, toolkit::kSystemTitle);
        return;
    }

    catalogue::Recordset rs;
    rs.open(statements::allFiles(), *qjhs::Conn, CursorType::Keyset, LockType::Optimistic);
    rs.addNew();
    rs.setField(u"url"_s, fileName);
    rs.setField(u"path"_s, QString(u"F:\\wenb\\upd\\upload\\"_s + fileName));
    rs.setField(u"us"_s, qjhs::UserName);
    rs.setField(u"lx"_s, QString(CurrentFolderName + qjhs::CurrentFolderPath));
    rs.setField(u"name"_s, stored);
    rs.setField(u"siz"_s, transfer::sizeText(size));
    rs.setField(u"bz"_s, Text1->text());
    rs.setField(u"date"_s, platform::Clock::today());
    if (!rs.update()) {
        // Without its row the uploaded file would be unreachable: take it back.
        ftp.Connect();
        ftp.remove(stored);
        ftp.Release();
        Windows::instance().unload<ForBar>();
        MessageBox::show(this, u"文件信息保存失败，没有存储：\r\n"_s + rs.errorText(), Buttons::Ok, Icon::Stop,
            toolkit::kSystemTitle);
        return;
    }

    MessageBox::show(this, u"存储完毕!"_s, Buttons::Ok, Icon::Information, toolkit::kSystemTitle);
    Windows::instance().unload<ForBar>();
    Text1->clear();
    MessageBox::show(this,
        u"此次存储耗时"_s + QString::number(transfer::elapsedSeconds(StartTime, platform::Clock::timeOfDay()))
            + u"秒！"_s);
    relistCurrentFolder();
}
