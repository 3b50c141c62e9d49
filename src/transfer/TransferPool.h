#pragma once

#include "FtpChannel.h"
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
// session the server refuses (421: too many connections from this address) hands its job to the
// sessions it accepted and ends; only the last one reports such a refusal as the job's result.
// Catalogue work stays with the caller's thread: jobs only move bytes.
template <class R> class TransferPool {
public:
    using Job = std::function<R(wl::FtpChannel& channel, qsizetype index)>;

    TransferPool(int sessions, qsizetype count, Job job, const wl::FtpAccount& account)
        : m_job(std::move(job))
        , m_results(count)
    {
        const int used = std::max(1, std::min<int>(sessions, int(std::max<qsizetype>(count, 1))));
        for (int i = 0; i < used; ++i) {
            m_channels.push_back(std::make_unique<wl::FtpChannel>(account));
            m_progress.push_back(std::make_unique<TransferProgress>());
            m_channels.back()->setProgress(m_progress.back().get());
        }
        m_live = used;
        for (int i = 0; i < used; ++i)
            m_threads.emplace_back([this, i] { work(i); });
    }

    ~TransferPool()
    {
        cancel();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;

    // The result of job `index` once it is there; nothing when stop() says so first (the pool is
    // then cancelled) or when the pool was cancelled before the job ran.
    std::optional<R> take(qsizetype index, const std::function<bool()>& stop)
    {
        std::unique_lock lock(m_mutex);
        while (!m_results[size_t(index)]) {
            // Cancelled, and no session left to do it.
            if (m_live == 0)
                return std::nullopt;
            if (stop && stop()) {
                lock.unlock();
                cancel();
                return std::nullopt;
            }
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        return std::exchange(m_results[size_t(index)], std::nullopt);
    }

    // Cancels, waits for the sessions to end, and hands over the results nobody took (jobs that
    // ended meanwhile: their uploads are the caller's to take back).
    std::vector<std::optional<R>> stopAndCollect()
    {
        cancel();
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
    void work(int session)
    {
        wl::FtpChannel& channel = *m_channels[size_t(session)];
        channel.Connect();
        for (;;) {
            qsizetype index = -1;
            {
                const std::lock_guard lock(m_mutex);
                if (!m_returned.empty()) {
                    index = m_returned.front();
                    m_returned.pop_front();
                } else if (m_next < qsizetype(m_results.size())) {
                    index = m_next++;
                }
                if (m_cancelled || index < 0) {
                    // Counted under the lock that saw no job: a job handed back later finds the
                    // sessions that still run.
                    --m_live;
                    break;
                }
            }
            R result = m_job(channel, index);
            const std::lock_guard lock(m_mutex);
            if (!result && channel.lastFailureReply() == 421 && m_live > 1) {
                // The server takes no further session from us: the others carry on.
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
    std::vector<std::unique_ptr<wl::FtpChannel>> m_channels;
    std::vector<std::unique_ptr<TransferProgress>> m_progress;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<R>> m_results;
    std::deque<qsizetype> m_returned;
    qsizetype m_next = 0;
    int m_live = 0;
    bool m_cancelled = false;
};

} // namespace transfer
