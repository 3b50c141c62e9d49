#include "HttpTransfer.h"

#include "platform/Logging.h"
#include "platform/ReplacingFile.h"
#include "transfer/TransferEngine.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>

#include <curl/curl.h>

#include <utility>

#include <sys/socket.h>

using namespace Qt::StringLiterals;

struct HttpTransferCallbacks {
    static int resolverStart(void*, void*, void* self)
    {
        auto* t = static_cast<HttpTransfer*>(self);
        t->reach(1);
        return t->m_cancelled ? 1 : 0;
    }

    static curl_socket_t openSocket(void* self, curlsocktype, curl_sockaddr* address)
    {
        auto* t = static_cast<HttpTransfer*>(self);
        t->reach(3);
        return ::socket(address->family, address->socktype, address->protocol);
    }

    static int prereq(void* self, char*, char*, int, int)
    {
        auto* t = static_cast<HttpTransfer*>(self);
        t->reach(5);
        return t->m_cancelled ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
    }

    static int debug(CURL*, curl_infotype type, char*, size_t, void* self)
    {
        if (type == CURLINFO_HEADER_OUT)
            static_cast<HttpTransfer*>(self)->reach(6);
        return 0;
    }

    static size_t header(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<HttpTransfer*>(self);
        const size_t length = size * count;
        const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new response (the first, or the one a redirect leads to) starts its own headers.
            t->m_status = line.split(' ').value(1).toInt();
            QMutexLocker lock(&t->m_mutex);
            t->m_headers.clear();
            lock.unlock();
            t->reach(7);
        } else if (line.isEmpty()) {
            // A redirect's headers are not the response's: wait for the final one.
            if (t->m_status < 300 || t->m_status >= 400)
                t->reach(8);
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            QMutexLocker lock(&t->m_mutex);
            t->m_headers.insert(
                QString::fromLatin1(line.left(colon)).toLower(), QString::fromLatin1(line.mid(colon + 1).trimmed()));
        }
        return t->m_cancelled ? 0 : length;
    }

    static size_t body(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<HttpTransfer*>(self);
        const qint64 length = qint64(size * count);
        if (t->m_cancelled)
            return 0;
        if (t->m_sink) {
            if (Outcome written = t->m_sink->write(data, length); !written) {
                QMutexLocker lock(&t->m_mutex);
                t->m_sinkError = written.failure().reason;
                return 0;
            }
            // Writing back as the body arrives keeps the sync before the rename short.
            constexpr qint64 kWritebackStep = 8 << 20;
            if ((t->m_received + length) / kWritebackStep != t->m_received / kWritebackStep)
                t->m_sink->startWriteback();
        } else {
            QMutexLocker lock(&t->m_mutex);
            if (t->m_body.size() + length > HttpTransfer::kLargestKeptBody)
                return 0;
            t->m_body.append(data, length);
        }
        t->m_received += length;
        t->wake();
        return size_t(length);
    }

    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<HttpTransfer*>(self)->m_cancelled ? 1 : 0;
    }
};

HttpTransfer::HttpTransfer(QObject* parent)
    : QObject(parent)
    , m_engine(std::make_unique<transfer::TransferEngine>())
{
}

HttpTransfer::~HttpTransfer()
{
    cancel();
}

void HttpTransfer::report(int state)
{
    if (m_cancelled)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, state] {
            if (!m_cancelled)
                Q_EMIT stateChanged(state);
        },
        Qt::QueuedConnection);
}

void HttpTransfer::reach(int state)
{
    // Every phase is reported, also one that libcurl passes without a callback (a numeric host
    // is never resolved, for example).
    while (m_lastPhase < state)
        report(++m_lastPhase);
}

void HttpTransfer::execute(const QString& url, platform::ReplacingFile* sink)
{
    cancel();
    m_cancelled = false;
    m_ended = false;
    m_succeeded = false;
    m_received = 0;
    m_lastPhase = 0;
    m_status = 0;
    m_sink = sink;
    m_caller = QAbstractEventDispatcher::instance();
    {
        QMutexLocker lock(&m_mutex);
        m_headers.clear();
        m_body.clear();
        m_error.clear();
        m_sinkError.clear();
    }
    m_curl = curl_easy_init();
    if (!m_curl) {
        m_ended = true;
        report(11);
        return;
    }
    CURL* curl = m_curl;
    m_url = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Direct, whatever proxy the environment names.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // The connection closes inside the transfer, so "disconnected" comes before "complete".
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    // The length header is judged by the caller, whatever it holds; the body then runs to the
    // end of the connection, which the server closes after this one response.
    curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    m_requestHeaders = curl_slist_append(nullptr, "Connection: close");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_requestHeaders);
    curl_easy_setopt(curl, CURLOPT_RESOLVER_START_FUNCTION, HttpTransferCallbacks::resolverStart);
    curl_easy_setopt(curl, CURLOPT_RESOLVER_START_DATA, this);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, HttpTransferCallbacks::openSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, HttpTransferCallbacks::prereq);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, HttpTransferCallbacks::debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HttpTransferCallbacks::header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, HttpTransferCallbacks::body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, HttpTransferCallbacks::progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    m_transfer = m_engine->start(curl, [this](int code) { finish(code); });
}

void HttpTransfer::finish(int code)
{
    // On the worker, once the transfer has ended. The handle stays until this object lets it go,
    // so a late abort can never meet another transfer's handle.
    bool announced = false;
    const qint64 announcedLength = header(u"content-length"_s).toLongLong(&announced);
    QString failure;
    const QString sinkFailure = sinkError();
    if (!sinkFailure.isEmpty())
        failure = sinkFailure;
    else if (code != CURLE_OK)
        failure = QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
    else if (m_status < 200 || m_status >= 300)
        failure = u"the server answered %1"_s.arg(m_status);
    else if (announced && m_received < announcedLength)
        failure = u"the connection closed before the whole body arrived"_s;
    {
        QMutexLocker lock(&m_mutex);
        m_error = failure;
    }
    m_succeeded = failure.isEmpty();
    m_ended = true;
    if (!failure.isEmpty() && !m_cancelled)
        qCWarning(lcUpdate) << "update download failed:" << failure;
    // The connection closes inside the transfer (it is never reused). Only one that was made is
    // disconnected: a failed attempt goes straight to 11. Not told by a close-socket callback:
    // libcurl may close a socket of an aborted transfer later, when this object is gone.
    if (m_lastPhase >= 4) {
        report(9);
        report(10);
    }
    report(failure.isEmpty() ? 12 : 11);
    wake();
    // The worker's last touch of this object: after it, cancel() may free what the transfer used.
    m_finished.release();
}

void HttpTransfer::wake()
{
    if (m_caller)
        m_caller->wakeUp();
}

void HttpTransfer::waitForBody(qint64 bytes)
{
    while (!m_ended && m_received < bytes)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

QByteArray HttpTransfer::body() const
{
    QMutexLocker lock(&m_mutex);
    return m_body;
}

QString HttpTransfer::sinkError() const
{
    QMutexLocker lock(&m_mutex);
    return m_sinkError;
}

QString HttpTransfer::header(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    return m_headers.value(name.toLower());
}

QString HttpTransfer::errorText() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

void HttpTransfer::cancel()
{
    m_cancelled = true;
    if (m_transfer != 0) {
        // Names this transfer only: one that ended meanwhile is left alone, and so is the next.
        m_engine->abort(std::exchange(m_transfer, 0));
        // Every started transfer finishes once, aborted or not; its callbacks use this object
        // until then.
        m_finished.acquire();
    }
    curl_easy_cleanup(m_curl);
    curl_slist_free_all(m_requestHeaders);
    m_curl = nullptr;
    m_requestHeaders = nullptr;
}
