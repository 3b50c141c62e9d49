// Download the selected file into the download folder.
#include "main/Formwl.h"

#include "ForBar.h"
#include "FtpChannel.h"
#include "TransferRules.h"
#include "account/Statements.h"
#include "account/mconn.h"
#include "account/qjhs.h"
#include "platform/Clock.h"
#include "platform/Configuration.h"
#include "platform/MessageBox.h"

#include <QDir>

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using toolkit::Buttons;
using toolkit::Icon;
using toolkit::MessageBox;
using toolkit::Windows;

void Formwl::downloadFile(Entry entry)
{
    StartTime = platform::Clock::timeOfDay();
    if (!MessageBox::confirm(this, u"确定要下载文件？"_s))
        return;
    const QString name = selectedFileName();
    if (name.isEmpty()) {
        MessageBox::show(this, u"请选定要下载的文件！"_s);
        return;
    }
    // The name comes from the catalogue: it must not lead out of the download folder.
    if (!transfer::isSafeStoredName(name)) {
        MessageBox::show(this, u"文件名不安全，不能下载："_s + name, Buttons::Ok, Icon::Stop, toolkit::kSystemTitle);
        return;
    }
    Windows::instance().show<ForBar>();
    const QString folder = platform::Configuration::programFolder() + u"/Download/"_s;
    QDir().mkpath(folder);

    wl::FtpChannel& ftp = channel();
    ftp.closeConnection();
    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    catalogue::Recordset rs;
    rs.open(statements::downloadLookup(qjhs::UserName, name), *qjhs::Conn, CursorType::Keyset, LockType::ReadOnly);
    if (!rs.eof()) {
        const QString rowName = rs.field(u"name"_s).toString();
        MessageBox::show(this, (entry == Entry::Menu ? u"您下载的文件为"_s : u"您要下载的文件为"_s) + rowName);
        Windows::instance().show<ForBar>()->stepThrough(transfer::leadingMegabytes(rs.field(u"siz"_s).toString()));
    }

    ftp.closeInternet();
    ftp.openAndConnect();
    const wl::TransferResult fetched = ftp.get(name, folder + name);
    if (fetched)
        MessageBox::show(this, u"下载成功"_s);
    else
        MessageBox::show(this, u"文件下载失败：\r\n"_s + fetched.error, Buttons::Ok, Icon::Stop, toolkit::kSystemTitle);
    ftp.Release();
    Windows::instance().unload<ForBar>();
    if (!fetched)
        return;
    MessageBox::show(this,
        u"此次下载耗时"_s + QString::number(transfer::elapsedSeconds(StartTime, platform::Clock::timeOfDay()))
            + u"秒！"_s);
}
