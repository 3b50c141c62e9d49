#pragma once

#include "Files.h"

#include <QElapsedTimer>
#include <QList>

namespace files {

// Files of one command stored over one channel, a batch at a time. Each is uploaded under a
// temporary name of its own at once, and the server is asked right after its bytes whether it
// carries the stored name the file would take. `place` then gives every waiting upload its stored
// name under the catalogue's one lock (looked up in the catalogue, renamed into place, its row
// added) and commits their rows together: one commit, not one a file. Uploads never placed are
// taken back when the batch goes.
class StoreBatch {
public:
    StoreBatch(qjhs::Session& session, wl::FtpChannel& channel);
    ~StoreBatch();
    StoreBatch(const StoreBatch&) = delete;
    StoreBatch& operator=(const StoreBatch&) = delete;

    // Uploads the file, which then waits to be placed. A failure leaves nothing behind.
    Result<void, StoreFailure> upload(const StoreRequest& request);
    // Whether enough uploads wait, or the first has waited long enough, to place them now.
    bool due() const;

    struct Placed {
        StoreRequest request;
        Result<Stored, StoreFailure> result;
    };
    // Places the waiting uploads, in the order they came. A file that fails leaves nothing behind.
    QList<Placed> place();
    // Takes the waiting uploads back.
    void discard();

private:
    struct Waiting {
        StoreRequest request;
        QString temporary;
        // The server said, once the bytes were in, that it carried no file of the name the
        // upload would take. A file that another client puts there before the lock is held is
        // named by that client's row, which the catalogue is asked about under the lock.
        bool wantedFreeOnServer = false;
    };

    qjhs::Session& m_session;
    wl::FtpChannel& m_channel;
    QList<Waiting> m_waiting;
    QElapsedTimer m_firstWaiting;
};

} // namespace files
