#pragma once

#include "StoreBatch.h"
#include "TransferPool.h"

#include <functional>
#include <optional>

namespace files {

// A batch's files uploaded on several FTP sessions at once, in the order given, by whichever
// session is free; the batch renames them into place on the same sessions, and meanwhile() runs
// while it waits for them. The batch's own connection goes first (a server that takes few
// sessions from one address gives them to these), after the daily clean-up. Uploads that were
// never taken go back when it goes.
class UploadSessions {
public:
    // A request that is absent is a file refused before any byte goes: it gets no upload.
    UploadSessions(StoreBatch& batch, wl::FtpChannel& own, int sessions,
        const QList<std::optional<StoreRequest>>& requests, const std::function<void()>& meanwhile = {});
    ~UploadSessions();
    UploadSessions(const UploadSessions&) = delete;
    UploadSessions& operator=(const UploadSessions&) = delete;

    // The upload of request `index`, once it is there; nothing when stop() says so first.
    std::optional<Result<wl::FtpChannel::Upload>> take(qsizetype index, const std::function<bool()>& stop)
    {
        return m_pool.take(index, stop);
    }
    std::vector<const transfer::TransferProgress*> sessionProgress() const { return m_pool.sessionProgress(); }

private:
    StoreBatch& m_batch;
    wl::FtpChannel& m_own;
    QList<std::optional<StoreRequest>> m_requests;
    transfer::TransferPool<Result<wl::FtpChannel::Upload>> m_pool;
};

} // namespace files
