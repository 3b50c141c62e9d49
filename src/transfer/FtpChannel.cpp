#include "FtpChannel.h"

#include "TransferEngine.h"
#include "TransferProgress.h"
#include "TransferRules.h"
#include "platform/Configuration.h"
#include "platform/Logging.h"
#include "platform/ReplacingFile.h"

#include <QFile>

#include <curl/curl.h>

#include <memory>
#include <utility>

namespace wl {

using namespace Qt::StringLiterals;
using platform::Configuration;

namespace {

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

size_t readFromFile(char* buffer, size_t size, size_t count, void* file)
{
    const qint64 read = static_cast<QFile*>(file)->read(buffer, qint64(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

size_t writeToFile(char* data, size_t size, size_t count, void* file)
{
    return static_cast<platform::ReplacingFile*>(file)->write(data, qint64(size * count)) ? size * count : 0;
}

// Requests without a body still hand libcurl's informational header lines to a callback.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Temporary server name of an upload; stored names begin with a digit, so it never meets one.
QString uploadName(const QString& storedName)
{
    return u".quillory-"_s + storedName + u".part"_s;
}

} // namespace

struct FtpCallbacks {
    // On the worker: reports the bytes of a data call and stops any call that was cancelled.
    static int progress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow)
    {
        auto* channel = static_cast<FtpChannel*>(self);
        transfer::TransferProgress* progress = channel->m_progress;
        if (!progress || channel->m_phase == FtpChannel::Phase::CleanUp)
            return 0;
        if (channel->m_phase == FtpChannel::Phase::Command)
            return progress->cancelled() ? 1 : 0;
        const bool upload = upTotal > 0 || upNow > 0;
        return progress->report(upload ? upNow : downNow, upload ? upTotal : downTotal) ? 0 : 1;
    }
};

FtpAccount FtpAccount::fromConfiguration()
{
    return {Configuration::value(Configuration::Key::FtpHost), Configuration::intValue(Configuration::Key::FtpPort),
        Configuration::value(Configuration::Key::FtpUser), Configuration::value(Configuration::Key::FtpPassword)};
}

FtpChannel::FtpChannel(FtpAccount account)
    : m_account(std::move(account))
{
    transfer::TransferEngine::instance();
}

FtpChannel::~FtpChannel()
{
    Release();
}

void FtpChannel::Connect()
{
    closeConnection();
    closeInternet();
    openAndConnect();
}

void FtpChannel::Release()
{
    closeConnection();
    closeInternet();
}

void FtpChannel::closeConnection()
{
    m_connected = false;
}

void FtpChannel::closeInternet()
{
    if (!m_session)
        return;
    CURL* session = std::exchange(m_session, nullptr);
    CURLSH* connections = std::exchange(m_connections, nullptr);
    // Closing the cached connection says goodbye to the server: that is the worker's to do.
    transfer::TransferEngine::instance().run([session, connections] {
        curl_easy_cleanup(session);
        curl_share_cleanup(connections);
    });
}

void FtpChannel::openAndConnect()
{
    m_session = curl_easy_init();
    // The session's calls share one connection, which goes when the session closes.
    m_connections = curl_share_init();
    curl_share_setopt(m_connections, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    m_connected = m_session != nullptr && m_connections != nullptr;
}

QString FtpChannel::url(const QString& storedName) const
{
    QString base = u"ftp://"_s + m_account.host;
    if (m_account.port > 0)
        base += u':' + QString::number(m_account.port);
    base += u'/';
    if (storedName.isEmpty())
        return base;
    const QByteArray utf8 = storedName.toUtf8();
    char* escaped = curl_easy_escape(m_session, utf8.constData(), int(utf8.size()));
    base += QString::fromLatin1(escaped);
    curl_free(escaped);
    return base;
}

void FtpChannel::prepare(const QString& storedName, Phase phase)
{
    curl_easy_reset(m_session);
    m_phase = phase;
    curl_easy_setopt(m_session, CURLOPT_SHARE, m_connections);
    curl_easy_setopt(m_session, CURLOPT_XFERINFOFUNCTION, FtpCallbacks::progress);
    curl_easy_setopt(m_session, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_session, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_session, CURLOPT_URL, url(storedName).toUtf8().constData());
    curl_easy_setopt(m_session, CURLOPT_USERAGENT, "FTP Control");
    curl_easy_setopt(m_session, CURLOPT_USERNAME, m_account.user.toUtf8().constData());
    curl_easy_setopt(m_session, CURLOPT_PASSWORD, m_account.password.toUtf8().constData());
    curl_easy_setopt(m_session, CURLOPT_FTPPORT, "-"); // active mode
    curl_easy_setopt(m_session, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(m_session, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_session, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(m_session, CURLOPT_ACCEPTTIMEOUT_MS, 15000L);
    curl_easy_setopt(m_session, CURLOPT_FTP_RESPONSE_TIMEOUT, 60L);
    curl_easy_setopt(m_session, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_session, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(m_session, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(m_session, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(m_session, CURLOPT_HEADERFUNCTION, discard);
    curl_easy_setopt(m_session, CURLOPT_WRITEFUNCTION, discard);
    m_errorBuffer[0] = '\0';
}

Outcome FtpChannel::perform(const char* what)
{
    const auto code = CURLcode(transfer::TransferEngine::instance().perform(m_session));
    if (code == CURLE_OK)
        return {};
    // In active mode the error buffer can hold a stale text; the code and the reply do not lie.
    long reply = 0;
    curl_easy_getinfo(m_session, CURLINFO_RESPONSE_CODE, &reply);
    QString error = QString::fromUtf8(curl_easy_strerror(code));
    if (reply > 0)
        error += u" (FTP "_s + QString::number(reply) + u')';
    qCWarning(lcTransfer) << what << "failed:" << error;
    return Failure{error};
}

Result<bool> FtpChannel::exists(const QString& storedName)
{
    if (!m_connected)
        return Failure{u"not connected"_s};
    prepare(storedName, Phase::Command);
    curl_easy_setopt(m_session, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(m_session, CURLOPT_FILETIME, 1L);
    const auto code = CURLcode(transfer::TransferEngine::instance().perform(m_session));
    if (code == CURLE_OK)
        return true;
    if (code == CURLE_REMOTE_FILE_NOT_FOUND)
        return false;
    long reply = 0;
    curl_easy_getinfo(m_session, CURLINFO_RESPONSE_CODE, &reply);
    return Failure{QString::fromUtf8(curl_easy_strerror(code))
        + (reply > 0 ? u" (FTP "_s + QString::number(reply) + u')' : QString())};
}

Outcome FtpChannel::put(const QString& localPath, const QString& storedName)
{
    if (!m_connected)
        return Failure{u"not connected"_s};
    if (!transfer::isSafeStoredName(storedName))
        return Failure{u"unsafe stored name"_s};
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{file.errorString()};

    const QString temporary = uploadName(storedName);
    if (m_progress)
        m_progress->restart();
    prepare(temporary, Phase::Data);
    curl_easy_setopt(m_session, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_session, CURLOPT_READFUNCTION, readFromFile);
    curl_easy_setopt(m_session, CURLOPT_READDATA, &file);
    curl_easy_setopt(m_session, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    if (Outcome sent = perform("upload"); !sent) {
        discardUpload(temporary);
        return sent;
    }

    prepare(temporary, Phase::Command);
    curl_easy_setopt(m_session, CURLOPT_NOBODY, 1L);
    if (Outcome checked = perform("size check"); !checked) {
        discardUpload(temporary);
        return checked;
    }
    curl_off_t arrived = -1;
    curl_easy_getinfo(m_session, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &arrived);
    if (arrived != curl_off_t(file.size())) {
        discardUpload(temporary);
        return Failure{u"the server holds %1 of %2 bytes"_s.arg(arrived).arg(file.size())};
    }

    prepare(QString(), Phase::Command);
    curl_easy_setopt(m_session, CURLOPT_NOBODY, 1L);
    const Slist rename(
        curl_slist_append(curl_slist_append(nullptr, QByteArray("RNFR " + temporary.toUtf8()).constData()),
            QByteArray("RNTO " + storedName.toUtf8()).constData()));
    curl_easy_setopt(m_session, CURLOPT_POSTQUOTE, rename.get());
    if (Outcome renamed = perform("rename"); !renamed) {
        discardUpload(temporary);
        return renamed;
    }
    return {};
}

void FtpChannel::discardUpload(const QString& temporary)
{
    // Best effort, also after a stop: a temporary name never reaches a catalogue row.
    m_phase = Phase::CleanUp;
    const Outcome removed = remove(temporary);
    m_phase = Phase::Command;
    if (!removed)
        qCWarning(lcTransfer) << "a temporary upload could not be removed:" << removed.failure().reason;
}

Outcome FtpChannel::get(const QString& storedName, const QString& localPath)
{
    if (!m_connected)
        return Failure{u"not connected"_s};
    if (!transfer::isSafeStoredName(storedName))
        return Failure{u"unsafe stored name"_s};
    // The bytes go to a temporary file beside the target, which replaces it only once whole.
    platform::ReplacingFile file(localPath);
    if (Outcome opened = file.open(); !opened)
        return opened;
    if (m_progress)
        m_progress->restart();
    prepare(storedName, Phase::Data);
    curl_easy_setopt(m_session, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(m_session, CURLOPT_WRITEDATA, &file);
    if (Outcome fetched = perform("download"); !fetched)
        return fetched;
    return file.commit(platform::ReplacingFile::Sync::None);
}

Outcome FtpChannel::remove(const QString& storedName)
{
    if (!m_connected)
        return Failure{u"not connected"_s};
    if (!transfer::isSafeStoredName(storedName))
        return Failure{u"unsafe stored name"_s};
    prepare(QString(), m_phase == Phase::CleanUp ? Phase::CleanUp : Phase::Command);
    curl_easy_setopt(m_session, CURLOPT_NOBODY, 1L);
    const Slist dele(curl_slist_append(nullptr, QByteArray("DELE " + storedName.toUtf8()).constData()));
    curl_easy_setopt(m_session, CURLOPT_QUOTE, dele.get());
    Outcome deleted = perform("delete");
    if (deleted)
        return deleted;
    if (const Result<bool> stands = exists(storedName); stands && !*stands)
        return {};
    return deleted;
}

} // namespace wl
