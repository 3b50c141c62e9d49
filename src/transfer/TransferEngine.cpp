#include "TransferEngine.h"

#include "platform/Components.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>

namespace transfer {

namespace {

// Whether libcurl waits on any socket of its transfers (one beyond FD_SETSIZE it does not tell).
bool waitsOnASocket(CURLM* multi)
{
    fd_set read;
    fd_set write;
    fd_set error;
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&error);
    int highest = -1;
    curl_multi_fdset(multi, &read, &write, &error, &highest);
    return highest >= 0;
}

} // namespace

TransferEngine& TransferEngine::instance()
{
    static TransferEngine engine;
    return engine;
}

TransferEngine::TransferEngine()
{
    static const bool initialised = [] {
        platform::checkTransferComponents();
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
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

void TransferEngine::enqueue(Order order)
{
    {
        QMutexLocker lock(&m_mutex);
        m_orders.push_back(std::move(order));
    }
    curl_multi_wakeup(m_multi);
}

TransferId TransferEngine::start(CURL* handle, std::function<void(int)> done)
{
    TransferId id = 0;
    {
        QMutexLocker lock(&m_mutex);
        id = ++m_lastId;
        m_orders.push_back({id, handle, std::move(done)});
    }
    curl_multi_wakeup(m_multi);
    return id;
}

void TransferEngine::abort(TransferId transfer)
{
    if (transfer != 0)
        enqueue({transfer, nullptr, nullptr});
}

void TransferEngine::abortAndWait(TransferId transfer)
{
    abort(transfer);
    // Orders are carried out in turn: once this work has run, so has the abort.
    run([] {});
}

void TransferEngine::waitFor(const std::function<void(std::function<void()> finished)>& begin)
{
    // The worker marks the end and wakes this thread (both safe from any thread): its
    // dispatcher, which handles this thread's events until then, or, on a thread without an
    // event loop, the condition it waits on.
    struct End {
        std::mutex mutex;
        std::condition_variable reached;
        std::atomic<bool> ended = false;
    };
    auto end = std::make_shared<End>();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    begin([end, dispatcher] {
        {
            const std::lock_guard lock(end->mutex);
            end->ended = true;
        }
        end->reached.notify_all();
        if (dispatcher)
            dispatcher->wakeUp();
    });
    if (!dispatcher) {
        std::unique_lock lock(end->mutex);
        end->reached.wait(lock, [&end] { return bool(end->ended); });
        return;
    }
    while (!end->ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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

int TransferEngine::perform(CURL* handle, TransferId* running)
{
    int result = CURLE_OK;
    waitFor([this, handle, running, &result](std::function<void()> finished) {
        const TransferId id = start(handle, [&result, finished = std::move(finished)](int code) {
            result = code;
            finished();
        });
        if (running)
            *running = id;
    });
    if (running)
        *running = 0;
    return result;
}

void TransferEngine::run(const std::function<void()>& work)
{
    waitFor([this, &work](std::function<void()> finished) {
        enqueue({0, nullptr, [&work, finished = std::move(finished)](int) {
                     work();
                     finished();
                 }});
    });
}

void TransferEngine::loop()
{
    constexpr int kRunningPollMs = 10;
    // Calls in a row made at once while libcurl waits on nothing, before the short waits take over.
    constexpr int kRoundsAtOnce = 100;
    int roundsOnNothing = 0;
    struct Running {
        CURL* handle;
        std::function<void(int)> done;
    };
    std::map<TransferId, Running> running;
    // The handle leaves the multi handle before done() runs: done() is the worker's last touch.
    const auto finish = [this, &running](std::map<TransferId, Running>::iterator found, int code) {
        curl_multi_remove_handle(m_multi, found->second.handle);
        const std::function<void(int)> done = std::move(found->second.done);
        running.erase(found);
        done(code);
    };
    for (;;) {
        std::deque<Order> orders;
        {
            QMutexLocker lock(&m_mutex);
            if (m_stopping)
                break;
            orders.swap(m_orders);
        }
        for (Order& order : orders) {
            if (order.handle) {
                curl_multi_add_handle(m_multi, order.handle);
                running[order.id] = {order.handle, std::move(order.done)};
            } else if (order.id != 0) {
                // A transfer that has ended is not found: its id is never used again.
                if (const auto found = running.find(order.id); found != running.end())
                    finish(found, CURLE_ABORTED_BY_CALLBACK);
            } else if (order.done) {
                order.done(CURLE_OK);
            }
        }

        int active = 0;
        curl_multi_perform(m_multi, &active);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const auto found = std::find_if(running.begin(), running.end(),
                [handle = message->easy_handle](const auto& entry) { return entry.second.handle == handle; });
            if (found != running.end())
                finish(found, message->data.result);
        }
        // libcurl does not always ask to be called again at once when it can go on without its
        // sockets (after an FTP passive reply it waits on nothing before it connects the data
        // channel): while transfers run it is called again soon whatever it says, and at once
        // when it waits on no socket at all.
        int wait = 1000;
        if (!running.empty()) {
            const bool waiting = waitsOnASocket(m_multi);
            roundsOnNothing = waiting ? 0 : roundsOnNothing + 1;
            wait = !waiting && roundsOnNothing <= kRoundsAtOnce ? 0 : kRunningPollMs;
        }
        curl_multi_poll(m_multi, nullptr, 0, wait, nullptr);
    }
    while (!running.empty())
        finish(running.begin(), CURLE_ABORTED_BY_CALLBACK);
}

} // namespace transfer
