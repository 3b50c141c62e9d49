#include "FrmUpDate.h"

#include "HttpTransfer.h"
#include "Signature.h"
#include "UpdateRules.h"
#include "platform/Configuration.h"
#include "platform/ReplacingFile.h"
#include "toolkit/Artwork.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Twips.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QScopedValueRollback>

#include <limits>

using namespace Qt::StringLiterals;
using platform::Configuration;

namespace {
const QString kTitle = u"在线升级"_s;
// A screen shows no more than a frame every 8 ms: the loop lets events run, and shows its texts,
// no more often than that.
constexpr qint64 kFrameMs = 8;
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
    // Fixed sizes: a new text then asks no layout pass.
    Label1->setFixedSize(Label1->size());
    ProgressBar1->setFixedSize(ProgressBar1->size());
    Inet1 = new HttpTransfer(this);
    m_signature = new HttpTransfer(this);
    connect(Inet1, &HttpTransfer::stateChanged, this, &FrmUpDate::Inet1_StateChanged);
}

FrmUpDate::~FrmUpDate()
{
    m_closing = true;
    // The worker writes into the archive until the transfer has stopped.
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
    // The body is written once, straight into the archive's temporary file.
    m_archive = std::make_unique<platform::ReplacingFile>(archivePath());
    const Outcome opened = m_archive->open();
    if (opened)
        Inet1->execute(archiveUrl().trimmed(), m_archive.get());
    Label1->setText(u"请等待..."_s);
    if (!opened)
        saveFailed(opened.failure().reason);
}

void FrmUpDate::warn(const QString& text)
{
    toolkit::MessageBox::show(this, text, toolkit::Buttons::Ok, toolkit::Icon::Warning, kTitle);
}

void FrmUpDate::saveFailed(const QString& reason)
{
    warn(u"升级包保存失败：\r\n%1"_s.arg(reason));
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
        else
            // The save follows the body as it arrives, from the moment its length is known.
            saveArchive();
        break;
    }
    case 11:
        // The transfer has ended: a running save loop stops at its next chunk, else nothing is kept.
        if (!m_saving)
            m_archive->discard();
        // A disk that refuses the archive is not the server's fault.
        if (const QString refused = Inet1->sinkError(); !refused.isEmpty())
            saveFailed(refused);
        else
            warn(u"与服务器通信出错"_s);
        break;
    case 12:
        // A save loop has followed the body since state 8; without one (no usable length) the
        // body is not kept.
        if (!m_saving)
            m_archive->discard();
        break;
    default:
        if (state >= 1 && state <= 10 && !m_kept)
            Label1->setText(texts[state]);
        break;
    }
}

void FrmUpDate::showChunk(qint32 chunks)
{
    const update::ChunkProgress progress = update::afterChunk(chunks, ExpectedLength);
    Label1->setText(progress.text);
    ProgressBar1->setValue(progress.percent);
}

void FrmUpDate::saveArchive()
{
    if (ExpectedLength <= 0 || m_saving || !m_archive->isOpen())
        return;
    const QScopedValueRollback<bool> saving(m_saving, true);
    // The loop waits for the body, and events run meanwhile: a close ends the transfers and the
    // loop, and the window goes once the loop has let go of it.
    const toolkit::UnloadHold keep(this);
    // Chunk by chunk, 512 bytes each, with the texts each chunk would show; events run,
    // and the texts change, once a frame, after the last chunk, and while waiting for more body.
    qint32 chunks = 0;
    qint32 shown = 0;
    qint64 appended = 0;
    QElapsedTimer sincePass;
    sincePass.start();
    do {
        const qint64 nextChunkEnd = qint64(chunks + 1) * update::kChunkSize;
        const bool ahead = Inet1->received() < nextChunkEnd && !Inet1->ended();
        if (ahead || sincePass.elapsed() >= kFrameMs) {
            if (chunks > shown)
                showChunk(shown = chunks);
            if (ahead)
                Inet1->waitForBody(nextChunkEnd);
            else
                toolkit::doEvents();
            sincePass.restart();
            // A close is honoured before the next chunk.
            if (m_closing)
                return;
        }
        // A failed transfer says why itself (state 11).
        if (Inet1->ended() && !Inet1->succeeded()) {
            m_archive->discard();
            return;
        }
        const qint64 chunk = qMin<qint64>(update::kChunkSize, Inet1->received() - appended);
        ++chunks;
        if (chunk <= 0) {
            // The whole response came, and it is shorter than announced.
            m_archive->discard();
            warn(u"与服务器通信出错"_s);
            return;
        }
        appended += chunk;
    } while (update::moreChunks(chunks, ExpectedLength));
    showChunk(chunks);

    // The response ends; the archive then holds exactly what the loop took.
    Inet1->waitForBody(std::numeric_limits<qint64>::max());
    if (m_closing)
        return;
    if (!Inet1->succeeded()) {
        m_archive->discard();
        return;
    }
    Outcome saved = m_archive->truncate(appended);
    const bool signed_ = saved && signatureHolds();
    // A close during the signature's fetch has discarded the archive and says nothing more.
    if (m_closing)
        return;
    if (saved && !signed_) {
        m_archive->discard();
        warn(u"升级包签名无效，没有保存！"_s);
        return;
    }
    if (saved)
        saved = m_archive->commit(platform::ReplacingFile::Sync::Data);
    if (!saved) {
        m_archive->discard();
        saveFailed(saved.failure().reason);
        return;
    }
    // The last chunk's text is the one on screen with the message: the states of the closing
    // connection, before it or while it shows, are not news to the user.
    m_kept = true;
    showChunk(chunks);
    toolkit::MessageBox::show(
        this, u"升级完成，您可以解压升级包替换原程序"_s, toolkit::Buttons::Ok, toolkit::Icon::Information, kTitle);
    unload();
}

bool FrmUpDate::signatureHolds()
{
    const QByteArray publicKey = Configuration::value(Configuration::Key::UpdatePublicKey).toLatin1();
    if (publicKey.trimmed().isEmpty())
        return true;
    m_signature->execute(archiveUrl().trimmed() + u".sig"_s);
    m_signature->waitForBody(std::numeric_limits<qint64>::max());
    if (m_closing || !m_signature->succeeded())
        return false;
    const Result<bool> verified = update::verifyFile(m_archive->temporaryPath(), m_signature->body(), publicKey);
    return verified && *verified;
}

void FrmUpDate::closeEvent(QCloseEvent* event)
{
    // Closing ends the transfer and the save at once; an earlier archive stays.
    m_closing = true;
    Inet1->cancel();
    m_signature->cancel();
    if (m_archive)
        m_archive->discard();
    toolkit::Form::closeEvent(event);
}
