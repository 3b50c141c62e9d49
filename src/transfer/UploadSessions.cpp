/*
 * Builds the pool that uploads a batch's requests on several sessions, with the batch's clean-up
 * and own connection done first, and hands the batch's renames to the pool as errands.
 */
#include "UploadSessions.h"

namespace files {

namespace {

StoreBatch& clearedAndAlone(StoreBatch& batch, wl::FtpChannel& own)
{
    batch.removeLeftoversOnce();
    own.Connect();
    return batch;
}

} // namespace

UploadSessions::UploadSessions(StoreBatch& batch, wl::FtpChannel& own, int sessions,
    const QList<std::optional<StoreRequest>>& requests, const std::function<void()>& meanwhile)
    : m_batch(clearedAndAlone(batch, own))
    , m_own(own)
    , m_requests(requests)
    , m_pool(
          sessions, requests.size(),
          [this](wl::FtpChannel& session, qsizetype i) -> Result<wl::FtpChannel::Upload> {
              // An absent request yields a failure with an empty reason, so its index is still
              // filled and take() returns for it.
              if (!m_requests.at(i))
                  return Failure{QString()};
              return StoreBatch::send(session, *m_requests.at(i));
          },
          own.account())
{
    m_batch.moveOn(
        [this, meanwhile](std::vector<StoreBatch::Move> moves) { m_pool.runErrands(std::move(moves), meanwhile); });
}

UploadSessions::~UploadSessions()
{
    // The batch stops handing moves to the pool before the pool stops; each upload that finished
    // but was never taken is then discarded on the own connection.
    m_batch.moveOn({});
    for (const auto& left : m_pool.stopAndCollect()) {
        if (left && *left)
            m_own.discardUpload((*left)->temporary);
    }
}

} // namespace files
