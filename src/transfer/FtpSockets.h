#pragma once

#include "platform/Logging.h"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace wl {

// The sockets a session's connections use. A server that does not answer the goodbye (QUIT)
// would hold the worker for the whole response time-out: past kClosingSeconds they are shut
// down, and libcurl, reading nothing more, lets the connection go.
struct SessionSockets {
    std::mutex mutex;
    std::set<curl_socket_t> open;

    static curl_socket_t opened(void* self, curlsocktype, curl_sockaddr* address)
    {
        const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (socket != CURL_SOCKET_BAD) {
            auto* sockets = static_cast<SessionSockets*>(self);
            const std::lock_guard lock(sockets->mutex);
            sockets->open.insert(socket);
        }
        return socket;
    }

    static int closed(void* self, curl_socket_t socket)
    {
        auto* sockets = static_cast<SessionSockets*>(self);
        const std::lock_guard lock(sockets->mutex);
        sockets->open.erase(socket);
        return ::close(socket);
    }

    // Runs close (which may talk to the server) and shuts the sockets down if it takes too long.
    void closeWithin(int seconds, const std::function<void()>& close)
    {
        std::mutex doneMutex;
        std::condition_variable doneSignal;
        bool done = false;
        std::thread deadline([&] {
            std::unique_lock wait(doneMutex);
            if (doneSignal.wait_for(wait, std::chrono::seconds(seconds), [&] { return done; }))
                return;
            const std::lock_guard lock(mutex);
            qCInfo(lcTransfer) << "the server did not answer the goodbye in time; the connection is dropped";
            for (const curl_socket_t socket : open)
                ::shutdown(socket, SHUT_RDWR);
        });
        close();
        {
            const std::lock_guard signal(doneMutex);
            done = true;
        }
        doneSignal.notify_one();
        deadline.join();
    }
};

} // namespace wl
