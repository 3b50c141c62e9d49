// The commands of quillory-cli, each over the services the windows run.
#include "Cli.h"
#include "FolderPaths.h"

#include "account/Accounts.h"
#include "platform/Clock.h"
#include "transfer/Files.h"
#include "transfer/FtpChannel.h"
#include "transfer/StoreBatch.h"
#include "transfer/TransferPool.h"
#include "transfer/TransferProgress.h"
#include "transfer/TransferRate.h"
#include "transfer/TransferRules.h"
#include "transfer/UploadSessions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

#include <unistd.h>

namespace cli {

using namespace Qt::StringLiterals;

namespace {

// A transfer's line on stderr, as the progress window shows it, when stderr is a terminal; an
// interrupt cancels the transfer.
class TransferLine {
public:
    // Hooks its own progress object into the channel and registers it for interrupts before
    // deciding whether to draw, so a quiet or piped run can still be cancelled.
    TransferLine(const Run& run, wl::FtpChannel& channel, const QString& prefix)
        : m_channel(channel)
        , m_prefix(prefix)
    {
        m_channel.setProgress(&m_progress);
        setRunningTransfer(&m_progress);
        // Nothing is drawn when --quiet is set or stderr is not a terminal, since carriage-return
        // redraws make sense only on a screen.
        if (run.quiet || !::isatty(STDERR_FILENO))
            return;
        m_clock.start();
        QObject::connect(
            &m_progress, &transfer::TransferProgress::progressed, &m_progress, [this](qint64 done, qint64 total) {
                // Each signal adds a sample at the elapsed milliseconds; the line is redrawn in
                // place with \r and cleared to its end with ESC[K, so a shorter line leaves no
                // tail of the longer one.
                m_rate.add(m_clock.elapsed(), done);
                m_shown = true;
                std::fprintf(stderr, "\r%s\033[K", (m_prefix + m_rate.text(total)).toLocal8Bit().constData());
            });
    }
    ~TransferLine()
    {
        // Unregisters before m_progress is destroyed, so the signal handler never cancels an
        // object that is gone.
        setRunningTransfer(nullptr);
        m_channel.setProgress(nullptr);
        // Clears the line only if one was drawn, leaving the terminal clean for the message that
        // follows.
        if (m_shown)
            std::fputs("\r\033[K", stderr);
    }
    // Not copyable: the channel and the interrupt handler both hold the address of m_progress.
    TransferLine(const TransferLine&) = delete;
    TransferLine& operator=(const TransferLine&) = delete;

private:
    wl::FtpChannel& m_channel;
    QString m_prefix;
    transfer::TransferProgress m_progress;
    // Turns the samples into the rate and progress text shown after the prefix.
    transfer::TransferRate m_rate;
    QElapsedTimer m_clock;
    // Set once a line has been drawn, so the destructor knows whether there is one to clear.
    bool m_shown = false;
};

// Name, size and remark are trimmed of surrounding blanks; the date goes out as it is.
QJsonObject entryObject(const files::Entry& entry)
{
    return {{u"name"_s, entry.name.trimmed()}, {u"size"_s, entry.size.trimmed()}, {u"date"_s, entry.date},
        {u"remark"_s, entry.remark.trimmed()}};
}

// Whether the user sees a stored file: a row of the user's own, or a public file. Any other name
// does not exist for the user, whether or not another's private row names it.
bool isVisible(Run& run, const QString& storedName)
{
    // A failure to ask the catalogue counts as not visible.
    const Result<bool> visible = files::mayDownload(run.session, storedName);
    return visible && *visible;
}

// Always Done, since the entries were already read; an empty list prints nothing, or [] under
// --json.
Status printEntries(const Run& run, const QList<files::Entry>& entries)
{
    QJsonArray array;
    for (const files::Entry& entry : entries) {
        if (run.json)
            array.append(entryObject(entry));
        else
            printRow({entry.name.trimmed(), entry.size.trimmed(), entry.date, entry.remark.trimmed()});
    }
    if (run.json)
        printJson(array);
    return Done;
}

// The user's folders with their paths, or why they cannot be read.
std::optional<Status> readFolders(Run& run, QList<FolderPath>& paths)
{
    const Result<QList<folders::FolderRow>> rows = folders::tree(run.session);
    if (!rows)
        return fail(Unreachable, u"无法读取目录：%1"_s.arg(rows.failure().reason));
    paths = folderPaths(*rows, run.session.UserName);
    return std::nullopt;
}

// Signs in and finds the folder the first argument names.
std::optional<Status> signedInFolder(Run& run, FolderPath& folder)
{
    if (std::optional<Status> failed = signIn(run))
        return failed;
    QList<FolderPath> paths;
    if (std::optional<Status> failed = readFolders(run, paths))
        return failed;
    // Expects a first argument; the lookup takes it as given, while a refusal shows it normalised.
    const std::optional<FolderPath> found = findFolder(paths, run.arguments.first());
    if (!found)
        return fail(Refused, u"没有这个目录：%1"_s.arg(normalisedPath(run.arguments.first())));
    folder = *found;
    return std::nullopt;
}

// Several files, one status: all done, some done, or the worst of why none was.
Status overall(int done, int total, Status worst)
{
    // An interrupt outranks everything, even when every file was done before it came.
    if (interrupted())
        return Interrupted;
    if (done == total)
        return Done;
    // 3 of 3 gives Done, 1 of 3 gives Partly, and 0 of 3 gives the worst failure: Refused, unless
    // some file could not reach the store or catalogue.
    return done > 0 ? Partly : worst;
}

} // namespace

Status listFolders(Run& run)
{
    if (std::optional<Status> failed = signIn(run))
        return *failed;
    QList<FolderPath> paths;
    if (std::optional<Status> failed = readFolders(run, paths))
        return *failed;
    QJsonArray array;
    for (const FolderPath& folder : paths) {
        if (run.json)
            array.append(QJsonObject{{u"path"_s, folder.path}});
        else
            print(folder.path);
    }
    if (run.json)
        printJson(array);
    return Done;
}

Status makeFolder(Run& run)
{
    if (std::optional<Status> failed = signIn(run))
        return *failed;
    // Normalised first, so that the existence check and the split at the last slash see the same
    // form.
    const QString path = normalisedPath(run.arguments.first());
    if (path.isEmpty())
        return fail(Usage, u"请给目录起名！"_s);
    QList<FolderPath> paths;
    if (std::optional<Status> failed = readFolders(run, paths))
        return *failed;
    if (findFolder(paths, path))
        return fail(Refused, u"目录已经存在：%1"_s.arg(path));
    // With no slash the folder is top-level; otherwise the part before the last slash must already
    // exist, so a/b/c makes c under a/b.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    // Under --json the folder made is the command's one document.
    const auto made = [&run, &path] {
        if (run.json)
            printJson(QJsonObject{{u"path"_s, path}});
        return Done;
    };
    if (slash < 0) {
        if (!folders::createTopLevel(run.session, name))
            return fail(Unreachable, u"目录创建失败，请稍后再试！"_s);
        return made();
    }
    const std::optional<FolderPath> parent = findFolder(paths, path.left(slash));
    if (!parent)
        return fail(Refused, u"没有这个目录：%1"_s.arg(path.left(slash)));
    const Result<folders::SubFolder> added = folders::createSub(run.session, parent->number, name);
    if (!added)
        return fail(Unreachable, u"目录创建失败，请稍后再试！"_s);
    // The parent found in the listing can be gone by the time createSub runs; that is also told as
    // a refusal.
    if (*added == folders::SubFolder::NoParentRow)
        return fail(Refused, u"没有这个目录：%1"_s.arg(path.left(slash)));
    return made();
}

Status removeFolder(Run& run)
{
    FolderPath folder;
    if (std::optional<Status> failed = signedInFolder(run, folder))
        return *failed;
    const Result<folders::Removal> removed = folders::remove(run.session, folder.number, folder.filedUnder);
    if (!removed)
        return fail(Unreachable, u"目录删除失败，请稍后再试！"_s);
    if (*removed == folders::Removal::NotEmpty)
        return fail(Refused, u"目录不为空，请先删除其中的子目录和文件！"_s);
    if (run.json)
        printJson(QJsonObject{{u"path"_s, folder.path}});
    return Done;
}

Status listFiles(Run& run)
{
    FolderPath folder;
    if (std::optional<Status> failed = signedInFolder(run, folder))
        return *failed;
    // As a click on the folder lists it.
    const Result<QList<files::Entry>> entries = files::inFolder(run.session, folder.name);
    if (!entries)
        return fail(Unreachable, entries.failure().reason);
    return printEntries(run, *entries);
}

Status put(Run& run)
{
    FolderPath folder;
    if (std::optional<Status> failed = signedInFolder(run, folder))
        return *failed;
    // Checked on the folder's own name, so a folder of either name is refused at any depth.
    if (folder.name == u"共享" || folder.name == u"分享")
        return fail(Refused, u"不能存储文件到'共享'或'分享'文件夹中！"_s);

    // Every argument after the folder is a local file; all of them count in the total for the exit
    // status, including those refused before any upload.
    const QStringList localFiles = run.arguments.mid(1);
    // Each request's seconds are the time from this start to when that file is queued.
    const QTime start = platform::Clock::timeOfDay();
    wl::FtpChannel channel(wl::FtpAccount::forSession(run.session));
    // One session for all the files; their rows are written a batch at a time.
    channel.Connect();
    files::StoreBatch batch(run.session, channel);
    int done = 0;
    // Stays Refused until some file fails at the store or the catalogue.
    Status worst = Refused;
    QJsonArray stored;
    // Reports how one file ended. A failure names the step that failed, upload or catalogue row,
    // and raises worst to Unreachable. A success is counted and printed as the local path with the
    // stored name.
    const auto report = [&](const QString& localFile, const Result<files::Stored, files::StoreFailure>& result) {
        if (!result) {
            const bool uploadFailed = result.failure().step == files::StoreFailure::Step::Upload;
            fail(Unreachable,
                (uploadFailed ? u"%1：文件上传失败，没有存储：%2"_s : u"%1：文件信息保存失败，没有存储：%2"_s)
                    .arg(localFile, result.failure().reason));
            worst = Unreachable;
            return;
        }
        ++done;
        if (run.json)
            stored.append(result->name);
        else
            printRow({localFile, result->name});
    };
    // The arguments of the uploads that wait to be placed, in their order.
    QStringList waiting;
    // Writes the rows of the uploaded files and reports them; relies on place() returning one
    // result per waiting file, in the order they were uploaded.
    const auto placeWaiting = [&] {
        QList<files::StoreBatch::Placed> placed;
        {
            // An interrupt also ends the wait for the catalogue's lock.
            const TransferLine interruptible(run, channel, {});
            placed = batch.place();
        }
        // waiting and placed line up index by index.
        for (qsizetype i = 0; i < placed.size(); ++i)
            report(waiting.at(i), placed.at(i).result);
        waiting.clear();
    };
    // The window's rules for a file to store, for every file before any is sent.
    struct Accepted {
        QString given;
        files::StoreRequest request;
    };
    QList<Accepted> accepted;
    for (const QString& given : localFiles) {
        const QFileInfo file(given);
        if (file.isDir()) {
            fail(Refused, u"只能存储文件，不能存储文件夹：%1"_s.arg(given));
            continue;
        }
        if (const std::optional<QString> refused = files::refusedForStore(file, channel)) {
            fail(Refused, u"%1：%2"_s.arg(*refused, given));
            continue;
        }
        // The request carries the absolute path, the bare file name, the size, 0 seconds for now,
        // the folder's filedUnder, and as remark the --remark text or else the file name.
        accepted.append({given,
            {file.absoluteFilePath(), file.fileName(), file.size(), 0, folder.filedUnder,
                run.remark.isEmpty() ? file.fileName() : run.remark}});
    }
    // Evaluated as each file is queued, so a later file gets a larger seconds value.
    const auto secondsNow = [&start] { return transfer::elapsedSeconds(start, platform::Clock::timeOfDay()); };
    // A single file, or --transfers of 1 or less, takes this sequential path even when more
    // sessions were asked for.
    if (run.transfers <= 1 || accepted.size() <= 1) {
        // One session: each file's line shows its bytes as they go.
        for (qsizetype k = 0; k < accepted.size() && !interrupted(); ++k) {
            files::StoreRequest request = accepted.at(k).request;
            request.seconds = secondsNow();
            Result<void, files::StoreFailure> uploaded;
            {
                // The line's scope ends before the result is reported, so the progress line is
                // cleared before any message about the file.
                const TransferLine line(run, channel, transfer::batchLinePrefix(k + 1, accepted.size()));
                uploaded = batch.upload(request);
            }
            if (!uploaded) {
                // A failure caused by the interrupt is not reported; the loop simply stops.
                if (interrupted())
                    break;
                report(accepted.at(k).given, uploaded.failure());
                continue;
            }
            waiting.append(accepted.at(k).given);
            // Rows are written a batch at a time: the waiting files are placed only when the batch
            // says it is due.
            if (batch.due())
                placeWaiting();
        }
    } else {
        // Several sessions move the bytes; this thread places them, in the order given.
        QList<std::optional<files::StoreRequest>> requests;
        for (const Accepted& file : std::as_const(accepted)) {
            requests.append(file.request);
            // Here every file's seconds are stamped before any upload starts, unlike on the
            // sequential path.
            requests.last()->seconds = secondsNow();
        }
        // Uploads run on up to run.transfers sessions; take(k) waits for file k, so files are
        // handled in argument order whatever order they finish in.
        files::UploadSessions sessions(batch, channel, run.transfers, requests);
        for (qsizetype k = 0; k < requests.size(); ++k) {
            // While a long file moves, the files before it that have arrived are placed and told.
            const std::optional<Result<wl::FtpChannel::Upload>> uploaded = sessions.take(k, [&] {
                // Runs while take waits: it places a due batch, and its return of interrupted()
                // tells take to stop waiting.
                if (!interrupted() && batch.due())
                    placeWaiting();
                return interrupted();
            });
            // No result at all, or a failure during an interrupt, ends the loop without a report.
            if (!uploaded || (!*uploaded && interrupted()))
                break;
            if (!*uploaded) {
                report(accepted.at(k).given,
                    files::StoreFailure{files::StoreFailure::Step::Upload, uploaded->failure().reason});
                continue;
            }
            // Hands the finished upload to the batch so that its row is written at the next
            // placement.
            batch.adopt(*requests.at(k), **uploaded);
            waiting.append(accepted.at(k).given);
            if (batch.due())
                placeWaiting();
        }
        // Before the sessions go, which takes back the uploads that arrived after an interrupt:
        // they were never reported.
        if (!interrupted())
            placeWaiting();
    }
    // An interrupt takes back the uploads not placed yet: none of them was reported.
    if (interrupted())
        batch.discard();
    else
        placeWaiting();
    // The channel's session ends only after the last placement.
    channel.Release();
    if (run.json)
        printJson(stored);
    // The total is the number of local files given, so any refused or skipped file keeps the
    // status from Done.
    return overall(done, int(localFiles.size()), worst);
}

Status get(Run& run)
{
    if (std::optional<Status> failed = signIn(run))
        return *failed;
    // Files go to --output, or to the current directory when none is given.
    const QString folder = run.outputFolder.isEmpty() ? QDir::currentPath() : run.outputFolder;
    if (!QFileInfo(folder).isDir())
        return fail(Refused, u"没有这个文件夹：%1"_s.arg(folder));
    wl::FtpChannel channel(wl::FtpAccount::forSession(run.session));
    int done = 0;
    Status worst = Refused;
    QJsonArray fetchedFiles;
    // Every name is checked before any file moves.
    struct Wanted {
        QString name;
        QString target;
    };
    QList<Wanted> wanted;
    for (const QString& name : std::as_const(run.arguments)) {
        // The name comes from the catalogue's world: it must not lead out of the folder.
        if (!transfer::isSafeStoredName(name)) {
            fail(Refused, u"文件名不安全，不能下载：%1"_s.arg(name));
            continue;
        }
        // The same rule as isVisible, except that a failure to ask is reported as Unreachable
        // instead of counting as hidden.
        const Result<bool> allowed = files::mayDownload(run.session, name);
        if (!allowed) {
            fail(Unreachable, u"%1：文件下载失败：%2"_s.arg(name, allowed.failure().reason));
            worst = Unreachable;
            continue;
        }
        if (!*allowed) {
            fail(Refused, u"没有这个文件：%1"_s.arg(name));
            continue;
        }
        // The target keeps the stored name, which isSafeStoredName has already checked.
        const QString target = QDir(folder).filePath(name);
        if (QFileInfo::exists(target) && !run.force) {
            fail(Refused, u"文件已经存在：%1（用 --force 替换它）"_s.arg(target));
            continue;
        }
        // The channel can refuse a name with its own reason, which is printed unchanged.
        if (const std::optional<QString> refused = channel.nameRefusal(name)) {
            fail(Refused, *refused);
            continue;
        }
        wanted.append({name, target});
    }
    const auto report = [&](const Wanted& file, const Outcome& fetched) {
        if (!fetched) {
            fail(Unreachable, u"%1：文件下载失败：%2"_s.arg(file.name, fetched.failure().reason));
            worst = Unreachable;
            return;
        }
        ++done;
        if (run.json)
            fetchedFiles.append(QJsonObject{{u"name"_s, file.name}, {u"path"_s, file.target}});
        else
            print(file.target);
    };
    if (run.transfers <= 1 || wanted.size() <= 1) {
        // One session for all the files, each line showing its bytes as they come.
        channel.Connect();
        for (qsizetype k = 0; k < wanted.size() && !interrupted(); ++k) {
            Outcome fetched;
            {
                const TransferLine line(run, channel, transfer::batchLinePrefix(k + 1, wanted.size()));
                fetched = files::fetchOn(channel, wanted.at(k).name, wanted.at(k).target);
            }
            // As in put, a failure during an interrupt is dropped instead of reported.
            if (!fetched && interrupted())
                break;
            report(wanted.at(k), fetched);
        }
        channel.Release();
    } else {
        // The pool opens up to run.transfers sessions on the channel's account; each runs fetchOn
        // for the index it is given.
        transfer::TransferPool<Outcome> pool(
            run.transfers, wanted.size(),
            [&wanted](wl::FtpChannel& session, qsizetype i) {
                return files::fetchOn(session, wanted.at(i).name, wanted.at(i).target);
            },
            channel.account());
        qsizetype k = 0;
        for (; k < wanted.size(); ++k) {
            // Passing interrupted lets the wait end as soon as an interrupt comes.
            const std::optional<Outcome> fetched = pool.take(k, interrupted);
            if (!fetched || (!*fetched && interrupted()))
                break;
            report(wanted.at(k), *fetched);
        }
        // After an interrupt: the files that arrived whole all the same are said, as any other.
        const std::vector<std::optional<Outcome>> left = pool.stopAndCollect();
        for (; k < qsizetype(left.size()); ++k) {
            if (left.at(size_t(k)) && *left.at(size_t(k)))
                report(wanted.at(k), *left.at(size_t(k)));
        }
    }
    if (run.json)
        printJson(fetchedFiles);
    return overall(done, int(run.arguments.size()), worst);
}

Status removeFiles(Run& run)
{
    if (std::optional<Status> failed = signIn(run))
        return *failed;
    wl::FtpChannel channel(wl::FtpAccount::forSession(run.session));
    int done = 0;
    Status worst = Refused;
    QJsonArray removed;
    for (const QString& name : std::as_const(run.arguments)) {
        // Files are checked and deleted one at a time; an interrupt stops before the next file,
        // never in the middle of one.
        if (interrupted())
            break;
        // As the toolbar's delete: the user's own file, and not a public one.
        Result<std::optional<files::PendingDelete>> allowed = files::mayDelete(run.session, name, true);
        if (!allowed) {
            fail(Unreachable, u"%1：文件删除失败，文件仍然保留：%2"_s.arg(name, allowed.failure().reason));
            worst = Unreachable;
            continue;
        }
        if (!*allowed) {
            // Tells apart a file the user can see but may not delete from one that does not exist
            // for them.
            fail(Refused, (isVisible(run, name) ? u"您无权限删除此文件！：%1"_s : u"没有这个文件：%1"_s).arg(name));
            continue;
        }
        files::PendingDelete pending = *std::move(allowed).value();
        const Result<void, files::DeleteFailure> deleted = files::remove(pending, channel);
        // The channel is released after every file, whatever the outcome.
        channel.Release();
        if (!deleted) {
            // A server failure keeps the file; a later failure leaves it gone from the store while
            // its row stays in the catalogue.
            const bool serverFailed = deleted.failure().step == files::DeleteFailure::Step::Server;
            fail(Unreachable,
                (serverFailed ? u"%1：文件删除失败，文件仍然保留：%2"_s
                              : u"%1：文件已从服务器删除，但目录信息未能删除：%2"_s)
                    .arg(name, deleted.failure().reason));
            worst = Unreachable;
            continue;
        }
        ++done;
        removed.append(name);
    }
    if (run.json)
        printJson(removed);
    return overall(done, int(run.arguments.size()), worst);
}

Status find(Run& run)
{
    if (std::optional<Status> failed = signIn(run))
        return *failed;
    const Result<QList<files::Entry>> found = files::search(run.session, run.arguments.first());
    if (!found)
        return fail(Unreachable, found.failure().reason);
    return printEntries(run, *found);
}

Status share(Run& run)
{
    // Exactly one of --public and --with is needed: both or neither is a usage error.
    if (run.sharePublic == !run.shareWith.isEmpty())
        return fail(Usage, u"用法：quillory-cli share NAME --public | --with USER"_s);
    if (std::optional<Status> failed = signIn(run))
        return *failed;
    const QString name = run.arguments.first();
    if (run.sharePublic) {
        const Result<files::PublicShare, files::ShareFailure> shared = files::sharePublicly(run.session, name);
        if (!shared)
            return fail(Unreachable, u"共享失败，文件没有共享：%1"_s.arg(shared.failure().reason));
        // NotTheUsersFile for a name the user cannot see is told as no such file; for a visible
        // name it falls through to the already-public message below.
        if (*shared == files::PublicShare::NotTheUsersFile && !isVisible(run, name))
            return fail(Refused, u"没有这个文件：%1"_s.arg(name));
        // Any outcome other than Shared is told as the file already being public.
        if (*shared != files::PublicShare::Shared)
            return fail(Refused, u"此文件已经是共享文件不能再次共享！"_s);
        if (run.json)
            printJson(QJsonObject{{u"name"_s, name}, {u"public"_s, true}});
        else
            print(u"%1共享完毕，奖励3分，恭喜您又升三级!"_s.arg(name));
        return Done;
    }
    const Result<files::UserShare, files::ShareFailure> shared = files::shareWith(run.session, name, run.shareWith);
    if (!shared)
        return fail(Unreachable, u"分享失败，文件没有分享：%1"_s.arg(shared.failure().reason));
    // Sharing checks ownership first, then the recipient, then sharing with oneself, each a
    // refusal (3).
    if (*shared == files::UserShare::NotTheUsersFile)
        return fail(Refused, u"您的文件夹中没有此文件，只能分享您自己的文件！"_s);
    if (*shared == files::UserShare::NoSuchUser)
        return fail(Refused, u"没有这个用户：%1"_s.arg(run.shareWith));
    if (*shared == files::UserShare::ToOneself)
        return fail(Refused, u"不能把文件分享给自己！"_s);
    if (run.json)
        printJson(QJsonObject{{u"name"_s, name}, {u"with"_s, run.shareWith}});
    else
        print(u"%1分享完毕，请让对方创建'分享'文件夹!奖励1分，恭喜您又升一级"_s.arg(name));
    return Done;
}

} // namespace cli
