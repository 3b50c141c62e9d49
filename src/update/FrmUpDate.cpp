#include "FrmUpDate.h"

#include "HttpTransfer.h"
#include "platform/Configuration.h"
#include "toolkit/Artwork.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Twips.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSaveFile>

using namespace Qt::StringLiterals;
using platform::Configuration;

namespace {
const QString kTitle = u"在线升级"_s;
} // namespace

FrmUpDate::FrmUpDate()
{
    setWindowTitle(kTitle);
    setWindowIcon(artwork::programIcon());
    makeFixedSize(5430, 1080);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    place(ProgressBar1, 480, 120, 4575, 375);
    Label1 = new QLabel(this);
    place(Label1, 480, 720, 3135, 375);
    // Fixed sizes: a new text then asks no layout pass, which matters at one text per 512 bytes.
    Label1->setFixedSize(Label1->size());
    ProgressBar1->setFixedSize(ProgressBar1->size());
    Inet1 = new HttpTransfer(this);
    connect(Inet1, &HttpTransfer::stateChanged, this, &FrmUpDate::Inet1_StateChanged);
}

FrmUpDate::~FrmUpDate()
{
    m_closing = true;
    Inet1->cancel();
}

QString FrmUpDate::archiveUrl()
{
    QString host = Configuration::value(Configuration::Key::WebHost);
    while (host.endsWith(u'/'))
        host.chop(1);
    return host + u"/images/QuilloryBOX.rar"_s;
}

QString FrmUpDate::archivePath()
{
    return Configuration::programFolder() + u"/QuilloryBOX.rar"_s;
}

void FrmUpDate::Form_Load()
{
    move(toolkit::twipsToPixels(5500), toolkit::twipsToPixels(3000));
    ExpectedLength = 0;
    ProgressBar1->setValue(0);
    Label1->clear();
    Inet1->execute(archiveUrl().trimmed());
    Label1->setText(u"请等待..."_s);
}

void FrmUpDate::warn(const QString& text)
{
    toolkit::MessageBox::show(this, text, toolkit::Buttons::Ok, toolkit::Icon::Warning, kTitle);
}

void FrmUpDate::Inet1_StateChanged(int state)
{
    static const QString texts[]
        = {{}, u"正在查找服务器..."_s, u"已经找到服务器"_s, u"正在联系服务器"_s, u"已经连接到服务器"_s,
            u"正在发送请求..."_s, u"成功发送请求"_s, u"正在接收回应..."_s, {}, u"正在断开连接..."_s, u"已经断开连接"_s};
    switch (state) {
    case 8: {
        if (ExpectedLength != 0)
            break;
        const QString length = Inet1->header(u"Content-Length"_s);
        if (length.isEmpty()) {
            warn(u"ERROR!"_s);
            break;
        }
        bool number = false;
        const qint32 value = length.trimmed().toInt(&number);
        ExpectedLength = number ? value : 0;
        if (ExpectedLength == 0)
            warn(u"读取远程数据出错"_s);
        break;
    }
    case 11:
        warn(u"与服务器通信出错"_s);
        break;
    case 12:
        saveArchive();
        break;
    default:
        if (state >= 1 && state <= 10)
            Label1->setText(texts[state]);
        break;
    }
}

void FrmUpDate::saveArchive()
{
    // Without a usable length there is nothing to read up to: keep any earlier archive.
    if (ExpectedLength <= 0)
        return;
    // The archive is written under a temporary name and replaces an earlier one only when whole.
    QSaveFile file(archivePath());
    file.open(QIODevice::WriteOnly);
    const QPointer<FrmUpDate> alive(this);
    qint32 chunks = 0;
    bool complete = true;
    // Every chunk sets the texts and lets pending events run; the window is painted at most
    // every 40 ms, which is all a screen can show of hundreds of thousands of chunks.
    QElapsedTimer sincePaint;
    sincePaint.start();
    setUpdatesEnabled(false);
    const auto paintNow = [this, &sincePaint] {
        setUpdatesEnabled(true);
        repaint();
        sincePaint.restart();
    };
    do {
        if (sincePaint.elapsed() >= 40) {
            paintNow();
            setUpdatesEnabled(false);
        }
        toolkit::doEvents();
        if (!alive || m_closing) {
            file.cancelWriting();
            if (alive)
                setUpdatesEnabled(true);
            return;
        }
        const QByteArray chunk = Inet1->chunk(512);
        ++chunks;
        if (chunk.isEmpty()) {
            complete = false;
            break;
        }
        const qint64 received = qMin<qint64>(qint64(chunks) * 512, ExpectedLength);
        const int percent = int(received * 100 / ExpectedLength);
        Label1->setText(u"已下载 "_s + QString::number(received) + u" 字节 ("_s + QString::number(percent) + u"%)"_s);
        ProgressBar1->setValue(percent);
        file.write(chunk);
    } while (qint64(chunks) * 512 < ExpectedLength);
    paintNow();

    if (!complete) {
        file.cancelWriting();
        warn(u"与服务器通信出错"_s);
        return;
    }
    if (!file.commit()) {
        warn(u"升级包保存失败：\r\n"_s + file.errorString());
        return;
    }
    toolkit::MessageBox::show(
        this, u"升级完成，您可以解压升级包替换原程序"_s, toolkit::Buttons::Ok, toolkit::Icon::Information, kTitle);
    unload();
}

void FrmUpDate::closeEvent(QCloseEvent* event)
{
    // Closing ends the transfer and the save at once.
    m_closing = true;
    Inet1->cancel();
    toolkit::Form::closeEvent(event);
}
