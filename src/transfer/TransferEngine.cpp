#include "TransferEngine.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <pthread.h>

namespace transfer {

TransferEngine& TransferEngine::instance()
{
    static TransferEngine engine;
    return engine;
}

TransferEngine::TransferEngine()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
    m_multi = curl_multi_init();
    m_thread = std::thread([this] { loop(); });
    pthread_setname_np(m_thread.native_handle(), "transfers");
}

TransferEngine::~TransferEngine()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
    }
    curl_multi_wakeup(m_multi);
    m_thread.join();
    curl_multi_cleanup(m_multi);
}

void TransferEngine::start(CURL* handle, std::function<void(int)> done)
{
    {
        QMutexLocker lock(&m_mutex);
        m_queued.push_back({handle, std::move(done)});
    }
    curl_multi_wakeup(m_multi);
}

void TransferEngine::abort(CURL* handle)
{
    {
        QMutexLocker lock(&m_mutex);
        m_aborted.insert(handle);
    }
    curl_multi_wakeup(m_multi);
}

void TransferEngine::waitFor(const std::function<void(std::function<void()> finished)>& begin)
{
    // The worker marks the end and wakes this thread's dispatcher (both safe from any thread);
    // until then this thread handles its events, or just waits when it has no event loop.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    begin([ended, dispatcher] {
        *ended = true;
        if (dispatcher)
            dispatcher->wakeUp();
    });
    while (!*ended) {
        if (dispatcher)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool TransferEngine::waitUnless(int milliseconds, const std::function<bool()>& stop)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
        if (stop && stop())
            return false;
        // Short slices, so that a stop is seen at once.
        QEventLoop slice;
        QTimer::singleShot(qMin<qint64>(50, milliseconds - waited.elapsed()), &slice, &QEventLoop::quit);
        slice.exec();
    }
    return !(stop && stop());
}

int TransferEngine::perform(CURL* handle)
{
    int result = CURLE_OK;
    waitFor([this, handle, &result](std::function<void()> finished) {
        start(handle, [&result, finished = std::move(finished)](int code) {
            result = code;
            finished();
        });
    });
    return result;
}

void TransferEngine::run(const std::function<void()>& work)
{
    waitFor([this, &work](std::function<void()> finished) {
        // A job without a handle is work for the worker itself.
        start(nullptr, [&work, finished = std::move(finished)](int) {
            work();
            finished();
        });
    });
}

void TransferEngine::loop()
{
    std::map<CURL*, std::function<void(int)>> running;
    const auto finish = [this, &running](CURL* handle, int code) {
        curl_multi_remove_handle(m_multi, handle);
        const auto found = running.find(handle);
        if (found == running.end())
            return;
        const std::function<void(int)> done = std::move(found->second);
        running.erase(found);
        done(code);
    };
    for (;;) {
        std::deque<Job> queued;
        std::set<CURL*> aborted;
        {
            QMutexLocker lock(&m_mutex);
            if (m_stopping)
                break;
            queued.swap(m_queued);
            aborted.swap(m_aborted);
        }
        for (Job& job : queued) {
            if (!job.handle) {
                job.done(CURLE_OK);
            } else if (aborted.count(job.handle)) {
                aborted.erase(job.handle);
                job.done(CURLE_ABORTED_BY_CALLBACK);
            } else {
                curl_multi_add_handle(m_multi, job.handle);
                running[job.handle] = std::move(job.done);
            }
        }
        for (CURL* handle : aborted)
            finish(handle, CURLE_ABORTED_BY_CALLBACK);

        int active = 0;
        curl_multi_perform(m_multi, &active);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE)
                finish(message->easy_handle, message->data.result);
        }
        curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& [handle, done] : running) {
        curl_multi_remove_handle(m_multi, handle);
        done(CURLE_ABORTED_BY_CALLBACK);
    }
}

} // namespace transfer
