#pragma once

#include "Files.h"
#include "FtpChannel.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <vector>

namespace files {

// Files of one command stored over one channel, a batch at a time. Each is uploaded under a
// temporary name of its own at once, and the server is asked right after its bytes whether it
// carries the stored name the file would take. `place` then claims every waiting upload's stored
// name under the catalogue's one lock (looked up, its row added; one commit for all) and, with
// the lock released, renames each file into place. Uploads never placed are taken back when the
// batch goes.
class StoreBatch {
public:
    StoreBatch(qjhs::Session& session, wl::FtpChannel& channel);
    ~StoreBatch();
    StoreBatch(const StoreBatch&) = delete;
    StoreBatch& operator=(const StoreBatch&) = delete;

    // Uploads the file, which then waits to be placed. A failure leaves nothing behind.
    Result<void, StoreFailure> upload(const StoreRequest& request);
    // The same in two steps, for uploads on other sessions (other threads): send() moves the
    // bytes on any channel, with no catalogue work; adopt() makes the upload wait here. The
    // daily clean-up runs once before such uploads.
    static Result<wl::FtpChannel::Upload> send(wl::FtpChannel& channel, const StoreRequest& request);
    void adopt(const StoreRequest& request, const wl::FtpChannel::Upload& uploaded);
    void removeLeftoversOnce();
    // Whether enough uploads wait, or the first has waited long enough, to place them now.
    bool due() const;
    // Runs a placed batch's renames, and the uploads it takes back, each on some FTP session, and
    // returns once all have run. By default they run one after another on the batch's channel; a
    // caller with several sessions runs them on those (a server that limits a client's sessions
    // would refuse one more for them).
    using Move = std::function<void(wl::FtpChannel& channel)>;
    void moveOn(std::function<void(std::vector<Move> moves)> run) { m_runMoves = std::move(run); }

    struct Placed {
        StoreRequest request;
        Result<Stored, StoreFailure> result;
    };
    // Places the waiting uploads, in the order they came. A file is told stored only once its
    // row is committed and its file renamed; one that fails leaves nothing behind.
    QList<Placed> place();
    // Takes the waiting uploads back.
    void discard();

private:
    void onServer(std::vector<Move> moves);

    struct Waiting {
        StoreRequest request;
        QString temporary;
        // The server said, once the bytes were in, that it carried no file of the name the
        // upload would take. Another client puts a file there only after its row claimed the
        // name, which the catalogue is asked about under the lock.
        bool wantedFreeOnServer = false;
    };
    // Claims a stored name for each upload under the catalogue's lock, with its row; all rows
    // are committed together, or none.
    Result<QList<Stored>> claim(const QList<Waiting>& uploads);
    // What the server said when an upload whose row is committed was renamed to its name: in
    // place; a file of that name stands there (claimed again without it); failed (the upload is
    // taken back); or the answer was lost and nothing can be told.
    struct Moved {
        enum { Placed, NameTaken, Failed, Unknown } outcome = Failed;
        QString reason;
    };
    // Network work alone, no catalogue statement.
    static Moved moveOnServer(wl::FtpChannel& channel, const Waiting& upload, const QString& name);

    qjhs::Session& m_session;
    wl::FtpChannel& m_channel;
    QList<Waiting> m_waiting;
    QElapsedTimer m_firstWaiting;
    // Stored names the server carries though no row names them.
    QSet<QString> m_takenOnServer;
    std::function<void(std::vector<Move>)> m_runMoves;
};

// Removes what killed clients left on the store: temporary uploads older than a day and the rows
// of those whose names were claimed but never got their files. The first store of a run does
// this, at most once a day for a user.
void removeLeftovers(qjhs::Session& session, wl::FtpChannel& channel);

} // namespace files
