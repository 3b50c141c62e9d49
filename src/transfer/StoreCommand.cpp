// Store files: pick them (or drop them on the list), upload each under a new stored name, and
// catalogue it in the current folder.
#include "FileCommands.h"

#include "Files.h"
#include "ForBar.h"
#include "FtpChannel.h"
#include "StoreBatch.h"
#include "TransferRules.h"
#include "UploadSessions.h"
#include "account/mconn.h"
#include "platform/Clock.h"
#include "toolkit/Dialogs.h"
#include "toolkit/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace transfer {

using namespace Qt::StringLiterals;
using toolkit::Icon;
using toolkit::MessageBox;
using toolkit::Windows;

namespace {

// The paths a box lists before it only counts the rest.
constexpr int kListedPaths = 10;

} // namespace

// Refuses a store, each time with a box of its own and false so the caller stops before any dialog
// or progress window: when the remark is empty, when no folder or an empty one is selected, or
// when the selected folder is one of the two names compared below.
bool FileCommands::storePlaceChosen()
{
    const std::optional<QString> folder = m_view.selectedFolder();
    if (m_view.remark().isEmpty() || !folder || folder->isEmpty()) {
        MessageBox::show(owner(), u"请在右下角输入备注或选定存储位置！"_s);
        return false;
    }
    if (*folder == u"共享" || *folder == u"分享") {
        MessageBox::show(owner(), u"不能存储文件到'共享'或'分享'文件夹中！"_s);
        return false;
    }
    return true;
}

// Running is held for the whole command and the place is checked before the progress window opens.
// Two or more chosen files go to storeSeveral. One chosen file replaces StoreFileName.
void FileCommands::store()
{
    const Running running(*this);
    if (!storePlaceChosen())
        return;
    showProgressWindow();

    const QStringList chosen = toolkit::Dialogs::openFiles(owner(), u"所有文件 (*)"_s);
    if (chosen.size() >= 2) {
        storeSeveral(chosen);
        return;
    }
    // With nothing chosen and no earlier name, storeOne is still reached and reports that there is
    // no file to send.
    if (!chosen.isEmpty()) {
        StoreFileName = chosen.first();
    } else if (!StoreFileName.isEmpty()) {
        // A cancel ends the command; it does not store the file of an earlier command again.
        Windows::instance().unload<ForBar>();
        return;
    }
    storeOne();
}

// Each dropped folder is warned about on its own and skipped, so a drop of three files and one
// folder stores the three.
void FileCommands::storeDropped(const QStringList& paths)
{
    const Running running(*this);
    if (!storePlaceChosen())
        return;
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo dropped(path);
        if (dropped.isDir())
            tell(Icon::Warning, u"只能存储文件，不能存储文件夹：%1"_s.arg(dropped.fileName()));
        else
            files.append(path);
    }
    // Every path was a folder: the progress window was never opened, so there is nothing to
    // unload.
    if (files.isEmpty())
        return;
    showProgressWindow();
    if (files.size() >= 2) {
        storeSeveral(files);
        return;
    }
    StoreFileName = files.first();
    storeOne();
}

// Works only from StoreFileName, which store() or storeDropped() set just before. An empty name, a
// path that is not a regular file, or a hidden file is refused before any size check or box.
void FileCommands::storeOne()
{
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
    // stored starts as a failure, which is what stands if the work assigns nothing.
    Result<files::Stored, files::StoreFailure> stored = files::StoreFailure{};
    const bool cancelled = transferring(size, [&] { stored = files::store(m_session, channel(), request); });
    // A cancel that came only after the file was stored still counts as stored and goes on to the
    // success path below.
    if (cancelled && !stored) {
        // A stop leaves what a failure leaves: no row and nothing on the server.
        Windows::instance().unload<ForBar>();
        if (!m_abandoned)
            tell(Icon::Information, u"存储已取消，没有存储文件。"_s);
        return;
    }
    if (!stored) {
        Windows::instance().unload<ForBar>();
        tell(Icon::Stop, storeFailureText(stored.failure()));
        return;
    }
    StoredNamePrefix = QString::number(stored->seconds);

    tell(Icon::Information, u"存储完毕!"_s);
    Windows::instance().unload<ForBar>();
    m_view.clearRemark();
    tellDuration(u"此次存储耗时%1秒！"_s);
    m_view.relistCurrentFolder();
}

// Shows at most kListedPaths paths: with 13 paths the box lists 10, then a line giving the count
// of 13.
void FileCommands::storeSeveral(const QStringList& paths)
{
    const qsizetype count = paths.size();
    QString list = u"您要存储以下 %1 个文件："_s.arg(count);
    for (qsizetype i = 0; i < qMin<qsizetype>(count, kListedPaths); ++i)
        list += u'\n' + paths.at(i);
    if (count > kListedPaths)
        list += u"\n……共 %1 个文件"_s.arg(count);
    MessageBox::show(owner(), list);
    if (!mconn::OpenCatalogue(owner(), m_session))
        return;

    // Connected before the checks because refusedForStore is given the channel; released once
    // after the loop, whichever way the loop ends.
    channel().Connect();
    const QString lx = m_view.currentFolderName() + m_view.currentFolderPath();
    // Every file's request, or why it is refused, before any byte goes.
    QList<std::optional<files::StoreRequest>> requests;
    QList<std::optional<QString>> refusals;
    qint64 total = 0;
    // Every path appends one entry to both lists, so index k in each lines up with paths[k]. total
    // sums only the accepted sizes, for the bar.
    for (const QString& path : paths) {
        const QFileInfo file(path);
        refusals.append(files::refusedForStore(file, channel()));
        requests.append(std::nullopt);
        if (refusals.last())
            continue;
        requests.last() = files::StoreRequest{file.absoluteFilePath(), file.fileName(), file.size(),
            elapsedSeconds(StartTime, platform::Clock::timeOfDay()), lx, m_view.remark()};
        total += file.size();
    }
    // Several sessions upload the files at once, and each is placed and told in turn; with one,
    // the window's channel moves them one after the other, each file's bytes on the bar. The
    // progress window stays open from the first to the last.
    files::StoreBatch batch(m_session, channel());
    std::optional<files::UploadSessions> sessions;
    bool stopped = false;
    std::function<bool()> waiting;
    // A pool is made only when more than one session is allowed; otherwise sessions stays empty
    // and waiting is never used.
    if (const int several = sessionsForSeveral(); several > 1) {
        sessions.emplace(
            batch, channel(), several, requests, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
        waiting = followOnBar(sessions->sessionProgress(), total, stopped);
    }
    int stored = 0;
    bool cancelled = false;
    for (qsizetype k = 0; k < count; ++k) {
        std::optional<QString> failure = refusals.at(k);
        if (!failure) {
            const files::StoreRequest& request = *requests.at(k);
            Result<files::Stored, files::StoreFailure> result = files::StoreFailure{};
            if (sessions) {
                // No value means the pool was cancelled. A failed upload counts as a cancel only
                // when the bar was stopped or the command abandoned; any other upload failure is
                // reported as that file's failure.
                const std::optional<Result<wl::FtpChannel::Upload>> uploaded = sessions->take(k, waiting);
                cancelled = !uploaded || (!*uploaded && (stopped || m_abandoned));
                if (cancelled)
                    break;
                if (*uploaded) {
                    // Adopted and placed at once, so each file is placed and its result known
                    // before the next is taken. constFirst reads the only upload waiting.
                    batch.adopt(request, **uploaded);
                    result = batch.place().constFirst().result;
                } else {
                    result = files::StoreFailure{files::StoreFailure::Step::Upload, uploaded->failure().reason};
                }
            } else {
                if (ForBar* bar = Windows::instance().find<ForBar>())
                    bar->setLinePrefix(batchLinePrefix(k + 1, count));
                // As in storeOne, a cancel that still produced a stored result counts that file as
                // stored.
                cancelled = transferring(request.size, [&] { result = files::storeOn(m_session, channel(), request); });
                if (cancelled && !result)
                    break;
            }
            if (result) {
                ++stored;
                continue;
            }
            // A refusal found before the uploads and a failure in storing both reach the same stop
            // message.
            failure = storeFailureText(result.failure());
        }
        tell(Icon::Stop, *failure);
        // The question is asked only while files remain, so a failure of the last file ends the
        // loop without it. Any answer but Yes stops.
        if (k + 1 < count
            && MessageBox::show(
                   owner(), u"是否继续存储其余文件？"_s, toolkit::Buttons::YesNo, Icon::Question, toolkit::kSystemTitle)
                != toolkit::Answer::Yes)
            break;
    }
    if (sessions) {
        // Uploads nobody placed were never told: they go back.
        sessions.reset();
        // The bar's transfer is ended only after the pool is gone.
        if (ForBar* bar = Windows::instance().find<ForBar>())
            bar->endTransfer();
    }
    channel().Release();
    Windows::instance().unload<ForBar>();
    // A cancel shows the stored count but no summary or duration, and keeps the remark.
    if (cancelled) {
        // Files stored before the cancel stay stored.
        if (!m_abandoned)
            tell(Icon::Information, u"存储已取消，已存储 %1 个文件。"_s.arg(stored));
        m_view.relistCurrentFolder();
        return;
    }
    // For example, count 5 and stored 3 name 3 files stored and 2 not stored. The remark is
    // cleared only when at least one file was stored.
    tell(Icon::Information,
        stored == count ? u"存储完毕! 共 %1 个文件"_s.arg(stored)
                        : u"存储完毕! 共 %1 个文件，%2 个没有存储"_s.arg(stored).arg(count - stored));
    if (stored > 0)
        m_view.clearRemark();
    tellDuration(u"此次存储耗时%1秒！"_s);
    m_view.relistCurrentFolder();
}

// An Upload step gets the upload prefix and any other step the saving prefix, then a CRLF and the
// failure's reason.
QString FileCommands::storeFailureText(const files::StoreFailure& failure)
{
    return (failure.step == files::StoreFailure::Step::Upload ? u"文件上传失败，没有存储：\r\n%1"_s
                                                              : u"文件信息保存失败，没有存储：\r\n%1"_s)
        .arg(failure.reason);
}

} // namespace transfer
