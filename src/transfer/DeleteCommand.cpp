// Delete the selected file from the FTP store and its owner's catalogue row.
#include "main/Formwl.h"

#include "FtpChannel.h"
#include "TransferRules.h"
#include "account/Statements.h"
#include "account/mconn.h"
#include "account/qjhs.h"
#include "platform/MessageBox.h"

#include <QTreeWidget>

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using toolkit::Buttons;
using toolkit::Icon;
using toolkit::MessageBox;

void Formwl::forgetDeletedFile()
{
    // Search results have no folder to list again: the gone file leaves them on its own.
    if (selectedNode())
        relistCurrentFolder();
    else
        delete LV->selectedItems().value(0);
}

void Formwl::deleteFile(Entry entry)
{
    if (!MessageBox::confirm(this, u"确定要删除文件？"_s))
        return;
    const QString name = selectedFileName();
    if (name.isEmpty()) {
        MessageBox::show(this, u"请选定要删除的文件！"_s);
        return;
    }
    if (!mconn::OpenCatalogue(qjhs::Conn))
        return;
    const QString kRefused = u"您无权限删除此文件！"_s;

    if (entry == Entry::Toolbar) {
        catalogue::Recordset anyRow;
        anyRow.open(statements::anyFileRow(name), *qjhs::Conn, CursorType::Keyset, LockType::ReadOnly);
        if (anyRow.eof() || anyRow.field(u"lx"_s).toString() == u"共享") {
            MessageBox::show(this, kRefused);
            return;
        }
    }
    catalogue::Recordset own;
    own.open(statements::ownFileRow(name, qjhs::UserName), *qjhs::Conn,
        entry == Entry::Toolbar ? CursorType::Keyset : CursorType::Static, LockType::Optimistic);
    if (own.eof() || own.field(u"lx"_s).toString() == u"分享" || !transfer::isSafeStoredName(name)) {
        MessageBox::show(this, kRefused);
        return;
    }
    // Copies shared with other users name the same server file: it stays while one does.
    catalogue::Recordset namingRows;
    namingRows.open(statements::anyFileRow(name), *qjhs::Conn, CursorType::Keyset, LockType::ReadOnly);
    const int rowsNamingTheFile = namingRows.recordCount();
    if (rowsNamingTheFile < 1) {
        MessageBox::show(this, u"文件删除失败，文件仍然保留：\r\n"_s + namingRows.errorText(), Buttons::Ok, Icon::Stop,
            toolkit::kSystemTitle);
        return;
    }
    MessageBox::show(this, u"您要删除的文件为"_s + name);

    // The row goes only once the server file is gone, so nothing is left without its row.
    wl::FtpChannel& ftp = channel();
    ftp.Connect();
    const wl::TransferResult removed = rowsNamingTheFile > 1 ? wl::TransferResult{true, {}} : ftp.remove(name);
    if (!removed) {
        MessageBox::show(this, u"文件删除失败，文件仍然保留：\r\n"_s + removed.error, Buttons::Ok, Icon::Stop,
            toolkit::kSystemTitle);
        return;
    }
    if (!own.deleteCurrent()) {
        MessageBox::show(this, u"文件已从服务器删除，但目录信息未能删除：\r\n"_s + own.errorText(), Buttons::Ok,
            Icon::Stop, toolkit::kSystemTitle);
        forgetDeletedFile();
        return;
    }
    MessageBox::show(this, name + u"删除完成！"_s);
    forgetDeletedFile();
}
