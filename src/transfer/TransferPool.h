#pragma once

#include "FtpChannel.h"
#include "TransferEngine.h"
#include "TransferProgress.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace transfer {

// File transfers on several FTP sessions at once, each on a thread and a channel of its own: the
// jobs are taken in order by whichever session is free, and their results are read in order. A
// session the server refuses (421: too many connections from this address), or refuses a data
// connection that the others hold, hands its job to the sessions that go on and ends; only the
// last one reports such a refusal as the job's result.
// Catalogue work stays with the caller's thread: jobs and errands only talk to the FTP server.
// The sessions stay open until the pool goes (or stopAndCollect()), for the caller's errands.
template <class R> class TransferPool {
public:
    using Job = std::function<R(wl::FtpChannel& channel, qsizetype index)>;
    using Errand = std::function<void(wl::FtpChannel& channel)>;

    TransferPool(int sessions, qsizetype count, Job job, const wl::FtpAccount& account)
        : m_job(std::move(job))
        , m_results(count)
    {
        const int used = std::max(1, std::min<int>(sessions, int(std::max<qsizetype>(count, 1))));
        for (int i = 0; i < used; ++i) {
            m_engines.push_back(std::make_unique<TransferEngine>());
            m_channels.push_back(std::make_unique<wl::FtpChannel>(account, *m_engines.back()));
            m_progress.push_back(std::make_unique<TransferProgress>());
            m_channels.back()->setProgress(m_progress.back().get());
        }
        m_live = used;
        for (int i = 0; i < used; ++i)
            m_threads.emplace_back([this, i] { work(i); });
    }

    ~TransferPool() { stopAndCollect(); }

    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;

    // The result of job `index` once it is there; nothing when stop() says so first (the pool is
    // then cancelled) or when the pool was cancelled before the job ran. stop() is asked every
    // few milliseconds meanwhile, outside the pool's lock: it may run the caller's events.
    std::optional<R> take(qsizetype index, const std::function<bool()>& stop)
    {
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return bool(m_results[size_t(index)]); });
                if (m_results[size_t(index)])
                    return std::exchange(m_results[size_t(index)], std::nullopt);
                // Cancelled, and no job running that could still bring it.
                if ((m_cancelled && m_busy == 0) || m_live == 0)
                    return std::nullopt;
            }
            if (stop && stop()) {
                cancel();
                return std::nullopt;
            }
        }
    }

    // What each session reports of the bytes it moves, a file at a time.
    std::vector<const TransferProgress*> sessionProgress() const
    {
        std::vector<const TransferProgress*> progress;
        for (const auto& session : m_progress)
            progress.push_back(session.get());
        return progress;
    }

    // Runs the errands on the sessions, before any further job, and returns once all have run;
    // meanwhile() is called every few milliseconds, outside the pool's lock (it may run the
    // caller's events). A cancelled pool runs them all the same: an errand ends what the caller
    // began.
    void runErrands(std::vector<Errand> errands, const std::function<void()>& meanwhile = {})
    {
        std::unique_lock lock(m_mutex);
        m_errandsLeft += qsizetype(errands.size());
        for (Errand& errand : errands)
            m_errands.push_back(std::move(errand));
        m_changed.notify_all();
        while (!m_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_errandsLeft == 0; })) {
            if (meanwhile) {
                lock.unlock();
                meanwhile();
                lock.lock();
            }
        }
    }

    // Cancels, waits for the sessions to end, and hands over the results nobody took (jobs that
    // ended meanwhile: their uploads are the caller's to take back).
    std::vector<std::optional<R>> stopAndCollect()
    {
        cancel();
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
        return std::exchange(m_results, {});
    }

    // Stops the running transfers and takes no further job.
    void cancel()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        for (const auto& progress : m_progress)
            progress->cancel();
        m_changed.notify_all();
    }

private:
    bool jobWaits() const { return !m_cancelled && (!m_returned.empty() || m_next < qsizetype(m_results.size())); }

    void work(int session)
    {
        wl::FtpChannel& channel = *m_channels[size_t(session)];
        channel.Connect();
        for (;;) {
            Errand errand;
            qsizetype index = -1;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_closing || !m_errands.empty() || jobWaits(); });
                if (!m_errands.empty()) {
                    errand = std::move(m_errands.front());
                    m_errands.pop_front();
                } else if (jobWaits()) {
                    if (!m_returned.empty()) {
                        index = m_returned.front();
                        m_returned.pop_front();
                    } else {
                        index = m_next++;
                    }
                    ++m_busy;
                } else {
                    --m_live;
                    m_changed.notify_all();
                    break;
                }
            }
            if (errand) {
                // A cancel stops the jobs, never an errand's own commands.
                channel.setProgress(nullptr);
                errand(channel);
                channel.setProgress(m_progress[size_t(session)].get());
                const std::lock_guard lock(m_mutex);
                --m_errandsLeft;
                m_changed.notify_all();
                continue;
            }
            R result = m_job(channel, index);
            const std::lock_guard lock(m_mutex);
            --m_busy;
            if (!result && channel.lastFailureWasCapacity() && !m_cancelled && m_live > 1) {
                // The server takes no further session or data connection from us: the others
                // carry on with this file.
                m_returned.push_back(index);
                --m_live;
                m_changed.notify_all();
                break;
            }
            m_results[size_t(index)] = std::move(result);
            m_changed.notify_all();
        }
        channel.Release();
    }

    Job m_job;
    // An engine a session: each session's calls go on while another's wait for their replies.
    std::vector<std::unique_ptr<TransferEngine>> m_engines;
    std::vector<std::unique_ptr<wl::FtpChannel>> m_channels;
    std::vector<std::unique_ptr<TransferProgress>> m_progress;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<R>> m_results;
    std::deque<qsizetype> m_returned;
    std::deque<Errand> m_errands;
    qsizetype m_errandsLeft = 0;
    qsizetype m_next = 0;
    int m_live = 0;
    int m_busy = 0;
    bool m_cancelled = false;
    bool m_closing = false;
};

} // namespace transfer
