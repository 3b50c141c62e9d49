#pragma once

#include <QMutex>

#include <deque>
#include <functional>
#include <set>
#include <thread>

typedef void CURL;
typedef void CURLM;

namespace transfer {

// The one place where libcurl transfers run: a worker thread that drives every transfer of the
// program (the FTP channel's calls, the update download) through one multi handle, so that none
// of them ever blocks the user-interface thread. A transfer's callbacks run on the worker.
class TransferEngine {
public:
    static TransferEngine& instance();
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // Starts the transfer set up on the handle; done(code) is called on the worker when it ends.
    // The handle belongs to the caller, who must not touch it before done.
    void start(CURL* handle, std::function<void(int code)> done);
    // Ends a started transfer at once; its done() gets CURLE_ABORTED_BY_CALLBACK. A transfer that
    // has ended already is left alone.
    void abort(CURL* handle);

    // Runs the transfer and returns its curl code once it has ended. The calling thread's events
    // run meanwhile, so a window keeps painting; what may happen in those events is the caller's
    // to guard.
    int perform(CURL* handle);
    // Lets the calling thread's events run for that long, or until stop says so; false then.
    static bool waitUnless(int milliseconds, const std::function<bool()>& stop);

    // Runs work on the worker between transfers (closing connections talks to servers) and
    // returns when it is done, letting the calling thread's events run meanwhile.
    void run(const std::function<void()>& work);

private:
    TransferEngine();
    void loop();
    void waitFor(const std::function<void(std::function<void()> finished)>& begin);

    struct Job {
        CURL* handle;
        std::function<void(int)> done;
    };
    // Joined on the way out, so that what libraries keep per thread (OpenSSL's error state) is
    // gone before the program ends.
    std::thread m_thread;
    CURLM* m_multi = nullptr;
    QMutex m_mutex;
    std::deque<Job> m_queued;
    std::set<CURL*> m_aborted;
    bool m_stopping = false;
};

} // namespace transfer
