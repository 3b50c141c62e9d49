#pragma once

#include <QMutex>

#include <deque>
#include <functional>
#include <thread>

typedef void CURL;
typedef void CURLM;

namespace transfer {

// A transfer as the engine knows it from its start to its end. Never reused, unlike the address
// of a handle, which the next transfer may well get again.
using TransferId = quint64;

// Where libcurl transfers run: a worker thread that drives its transfers through one multi
// handle, so that none of them ever blocks the user-interface thread. A transfer's callbacks run
// on the worker. The program's FTP channel runs on one engine; whatever must move at the same time
// (the sessions of a pool, the update download) has one of its own, since libcurl reads an FTP
// transfer's last replies, and the commands after it, without driving its other transfers
// meanwhile.
class TransferEngine {
public:
    static TransferEngine& instance();
    TransferEngine();
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // Starts the transfer set up on the handle; done(code) is called on the worker when it ends,
    // as the worker's last touch of the transfer: after it, the handle is the caller's again.
    TransferId start(CURL* handle, std::function<void(int code)> done);
    // Ends a started transfer at once; its done() gets CURLE_ABORTED_BY_CALLBACK. A transfer that
    // has ended already is left alone, and so is whatever runs on its handle next.
    void abort(TransferId transfer);
    // abort(), and returns once the worker has let go of the transfer.
    void abortAndWait(TransferId transfer);

    // Runs the transfer and returns its curl code once it has ended; meanwhile *running names it
    // (0 again afterwards), so that its owner can abort it. The calling thread's events run
    // meanwhile, so a window keeps painting; what may happen in those events is the caller's to
    // guard.
    int perform(CURL* handle, TransferId* running = nullptr);
    // Lets the calling thread's events run for that long, or until stop says so; false then.
    static bool waitUnless(int milliseconds, const std::function<bool()>& stop);

    // Runs work on the worker between transfers (closing connections talks to servers) and
    // returns when it is done, letting the calling thread's events run meanwhile.
    void run(const std::function<void()>& work);

private:
    void loop();
    void waitFor(const std::function<void(std::function<void()> finished)>& begin);

    // What the worker is asked to do: start a transfer (a handle), abort one (no handle, an id),
    // or run work (neither).
    struct Order {
        TransferId id = 0;
        CURL* handle = nullptr;
        std::function<void(int)> done;
    };
    void enqueue(Order order);

    // Joined on the way out, so that what libraries keep per thread (OpenSSL's error state) is
    // gone before the program ends.
    std::thread m_thread;
    CURLM* m_multi = nullptr;
    QMutex m_mutex;
    // Starts, aborts and work, carried out in the order they were asked for.
    std::deque<Order> m_orders;
    TransferId m_lastId = 0;
    bool m_stopping = false;
};

} // namespace transfer
