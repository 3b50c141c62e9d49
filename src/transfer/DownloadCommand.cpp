// Download the selected file into the download folder.
#include "FileCommands.h"

#include "Files.h"
#include "ForBar.h"
#include "FtpChannel.h"
#include "TransferPool.h"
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
    // The start time is taken before the question and every box, so the duration reported at the
    // end includes the time the user spends answering.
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
    // transferring returns whether the progress was cancelled. Only a cancel with no fetched file
    // is handled as a cancel; a file that arrived whole counts as a success.
    const bool cancelled = transferring(expected, [&] { fetched = files::fetch(ftp, name, folder + name); });
    if (cancelled && !fetched) {
        ftp.Release();
        Windows::instance().unload<ForBar>();
        // After abandon() no box is shown for the cancel.
        if (!m_abandoned)
            tell(Icon::Information, u"下载已取消。"_s);
        return;
    }
    // The outcome box shows while the bar is still loaded, and the duration is told only after a
    // successful download.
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
    // The bar shows before the catalogue opens, and stays up if opening fails.
    showProgressWindow();
    const QString folder = platform::Configuration::programFolder() + u"/Download/"_s;
    QDir().mkpath(folder);
    if (!mconn::OpenCatalogue(owner(), m_session))
        return;

    // Why each name cannot be fetched, before any is: the names come from the catalogue and
    // must not lead out of the download folder.
    wl::FtpChannel& ftp = channel();
    QList<std::optional<QString>> refusals;
    QList<qint64> expected;
    qint64 total = 0;
    // refusals and expected stay parallel to names by index. An unsafe name replaces any refusal
    // from the channel. A refused name is not looked up, so it adds 0 to the total: sizes 100 and
    // 200 plus one refused name give a total of 300.
    for (const QString& name : names) {
        std::optional<QString> refused = ftp.nameRefusal(name);
        if (!isSafeStoredName(name))
            refused = u"文件名不安全，不能下载：%1"_s.arg(name);
        const Result<std::optional<files::Entry>> row
            = refused ? Result<std::optional<files::Entry>>(std::nullopt) : files::ownEntry(m_session, name);
        refusals.append(refused);
        expected.append(row && *row ? sizeInBytes((*row)->size) : 0);
        total += expected.last();
    }
    // Several sessions fetch the files at once, each told in turn; with one, the window's channel
    // fetches them one after the other, each file's bytes on the bar.
    std::optional<TransferPool<Outcome>> pool;
    bool stopped = false;
    std::function<bool()> waiting;
    // The function given to the pool fetches index i on the session it is passed. For a refused
    // name it returns the refusal as a Failure without fetching. The bar follows every session's
    // progress against the total.
    if (const int sessions = sessionsForSeveral(); sessions > 1) {
        pool.emplace(
            sessions, count,
            [&names, &refusals, &folder](wl::FtpChannel& session, qsizetype i) -> Outcome {
                if (refusals.at(i))
                    return Failure{*refusals.at(i)};
                return files::fetchOn(session, names.at(i), folder + names.at(i));
            },
            ftp.account());
        waiting = followOnBar(pool->sessionProgress(), total, stopped);
    } else {
        // With one session, the shared channel connects once for the whole loop.
        ftp.Connect();
    }
    int fetched = 0;
    bool cancelled = false;
    for (qsizetype k = 0; k < count; ++k) {
        // Refused names get one box each, in order, and are not counted, so they appear among
        // those that were not downloaded.
        if (refusals.at(k)) {
            tell(Icon::Stop, *refusals.at(k));
            continue;
        }
        const QString& name = names.at(k);
        Outcome done;
        if (pool) {
            const std::optional<Outcome> taken = pool->take(k, waiting);
            // A missing result, or a failed one after a stop or an abandon, ends the loop as a
            // cancel. A failure with neither is reported, and the loop goes on.
            cancelled = !taken || (!*taken && (stopped || m_abandoned));
            if (cancelled)
                break;
            done = *taken;
        } else {
            if (ForBar* bar = Windows::instance().find<ForBar>())
                bar->setLinePrefix(batchLinePrefix(k + 1, count));
            cancelled = transferring(expected.at(k), [&] { done = files::fetchOn(ftp, name, folder + name); });
            // As for a single file, a cancel that still finished this file goes on to count it.
            if (cancelled && !done)
                break;
        }
        if (!done) {
            tell(Icon::Stop, u"文件下载失败：\r\n%1"_s.arg(done.failure().reason));
            continue;
        }
        ++fetched;
    }
    if (pool) {
        // Files that arrived whole after a cancel are there all the same, and counted.
        for (const std::optional<Outcome>& left : pool->stopAndCollect()) {
            if (left && *left)
                ++fetched;
        }
        if (ForBar* bar = Windows::instance().find<ForBar>())
            bar->endTransfer();
    }
    ftp.Release();
    Windows::instance().unload<ForBar>();
    // The cancel message counts the files the pool finished late as well.
    if (cancelled) {
        if (!m_abandoned)
            tell(Icon::Information, u"下载已取消，已下载 %1 个文件。"_s.arg(fetched));
        return;
    }
    // Five names, one refused and one failed, give 3 downloaded and 2 not.
    MessageBox::show(owner(),
        fetched == count ? u"下载成功，共 %1 个文件"_s.arg(fetched)
                         : u"下载成功，共 %1 个文件，%2 个没有下载"_s.arg(fetched).arg(count - fetched));
    tellDuration(u"此次下载耗时%1秒！"_s);
}

} // namespace transfer
