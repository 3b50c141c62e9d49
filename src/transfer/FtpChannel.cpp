#include "FtpChannel.h"

#include "FtpReasons.h"
#include "FtpSockets.h"
#include "FtpWire.h"
#include "TransferEngine.h"
#include "TransferProgress.h"
#include "TransferRules.h"
#include "platform/Logging.h"
#include "platform/ReplacingFile.h"
#include "platform/TextCodec.h"

#include <QFile>

#include <curl/curl.h>

#include <algorithm>
#include <utility>

namespace wl {

using namespace Qt::StringLiterals;
using namespace ftpwire;

namespace {

size_t readFromFile(char* buffer, size_t size, size_t count, void* file)
{
    const qint64 read = static_cast<QFile*>(file)->read(buffer, qint64(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

// Saying goodbye to a server takes this long at most; then the connection is dropped.
constexpr int kClosingSeconds = 3;
// A temporary upload's name in bytes, tag included; a longer tag is left out (file systems take
// 255 bytes a name).
constexpr qsizetype kLongestTaggedUpload = 240;

} // namespace

struct FtpCallbacks {
    // On the worker: a download's bytes into its file; a file that cannot take them says why.
    static size_t write(char* data, size_t size, size_t count, void* self)
    {
        auto* channel = static_cast<FtpChannel*>(self);
        if (channel->m_download->write(data, qint64(size * count)))
            return size * count;
        channel->m_localError = channel->m_download->writeError();
        return 0;
    }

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
        const qint64 done = upload ? upNow : downNow;
        const qint64 total = upload ? upTotal : downTotal;
        const qint64 before = channel->m_resumedAt;
        return progress->report(before + done, total > 0 ? before + total : 0) ? 0 : 1;
    }
};

FtpChannel::FtpChannel(FtpAccount account, transfer::TransferEngine& engine)
    : m_account(std::move(account))
    , m_engine(engine)
{
}

FtpChannel::~FtpChannel()
{
    Release();
    curl_slist_free_all(m_quote);
    curl_slist_free_all(m_postQuote);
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
    // A channel that goes while its call runs (its owner went inside the wait) first takes the
    // call back from the engine, which would otherwise go on driving a freed handle.
    if (m_transfer != 0)
        m_engine.abortAndWait(std::exchange(m_transfer, 0));
    CURL* session = std::exchange(m_session, nullptr);
    CURLSH* connections = std::exchange(m_connections, nullptr);
    // Closing the cached connection says goodbye to the server: that is the worker's to do, and
    // it takes a few seconds at most.
    m_engine.run([session, connections, sockets = std::exchange(m_sockets, {})] {
        sockets->closeWithin(kClosingSeconds, [session, connections] {
            curl_easy_cleanup(session);
            curl_share_cleanup(connections);
        });
    });
}

void FtpChannel::openAndConnect()
{
    m_session = curl_easy_init();
    // The session's calls share one connection, which goes when the session closes.
    m_connections = curl_share_init();
    curl_share_setopt(m_connections, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    m_sockets = std::make_shared<SessionSockets>();
    m_connected = m_session != nullptr && m_connections != nullptr;
}

bool FtpChannel::utf8Names() const
{
    return m_account.encoding.compare("UTF-8", Qt::CaseInsensitive) == 0;
}

bool FtpChannel::nameFits(const QString& name) const
{
    return utf8Names() || platform::encode(name, m_account.encoding.constData()).has_value();
}

std::optional<QString> FtpChannel::nameRefusal(const QString& name) const
{
    if (transfer::hasControlCharacters(name))
        return u"文件名含有控制字符，不能存储：%1"_s.arg(transfer::printable(name));
    if (nameFits(name))
        return std::nullopt;
    return u"文件名无法用服务器的文字编码（%1）传送：%2"_s.arg(QString::fromLatin1(m_account.encoding), name);
}

QByteArray FtpChannel::wire(const QString& name) const
{
    if (utf8Names())
        return name.toUtf8();
    return platform::encode(name, m_account.encoding.constData()).value_or(QByteArray());
}

QByteArray FtpChannel::url(const QString& storedName) const
{
    QByteArray base = (m_account.tls == FtpAccount::Tls::Implicit ? "ftps://" : "ftp://") + m_account.host.toUtf8();
    if (m_account.port > 0)
        base += ':' + QByteArray::number(m_account.port);
    base += '/';
    const QByteArray bytes = wire(storedName);
    if (bytes.isEmpty())
        return base;
    char* escaped = curl_easy_escape(m_session, bytes.constData(), int(bytes.size()));
    base += escaped;
    curl_free(escaped);
    return base;
}

Outcome FtpChannel::usable() const
{
    if (!m_connected)
        return Failure{u"没有连接"_s};
    if (m_account.tls != FtpAccount::Tls::Off && m_account.mode == FtpAccount::Mode::Active && activeModeTlsBroken())
        return Failure{activeModeOverTlsReason()};
    return {};
}

Outcome FtpChannel::usableFor(std::initializer_list<QString> names) const
{
    if (Outcome ready = usable(); !ready)
        return ready;
    // The one gate of every name a command carries: a control character would end the command
    // line and start another.
    for (const QString& name : names) {
        if (!transfer::isSafeStoredName(name))
            return Failure{u"文件名不安全"_s};
        if (std::optional<QString> refused = nameRefusal(name))
            return Failure{*refused};
    }
    return {};
}

void FtpChannel::prepare(const QString& storedName, Phase phase)
{
    curl_easy_reset(m_session);
    curl_slist_free_all(std::exchange(m_quote, nullptr));
    curl_slist_free_all(std::exchange(m_postQuote, nullptr));
    m_phase = phase;
    m_resumedAt = 0;
    curl_easy_setopt(m_session, CURLOPT_SHARE, m_connections);
    curl_easy_setopt(m_session, CURLOPT_XFERINFOFUNCTION, FtpCallbacks::progress);
    curl_easy_setopt(m_session, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_session, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_session, CURLOPT_URL, url(storedName).constData());
    curl_easy_setopt(m_session, CURLOPT_USERAGENT, "FTP Control");
    curl_easy_setopt(m_session, CURLOPT_USERNAME, m_account.user.toUtf8().constData());
    curl_easy_setopt(m_session, CURLOPT_PASSWORD, m_account.password.toUtf8().constData());
    // Direct, whatever proxy the environment names.
    curl_easy_setopt(m_session, CURLOPT_PROXY, "");
    curl_easy_setopt(m_session, CURLOPT_NOPROXY, "*");
    if (m_account.mode == FtpAccount::Mode::Active) {
        curl_easy_setopt(m_session, CURLOPT_FTPPORT, "-");
    } else {
        curl_easy_setopt(m_session, CURLOPT_FTP_USE_EPSV, 1L);
        // The address in a PASV reply is not trusted; the control connection's is used.
        curl_easy_setopt(m_session, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    }
    if (m_account.tls != FtpAccount::Tls::Off) {
        // Nothing, the account least of all, is said before TLS is up.
        curl_easy_setopt(m_session, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(m_session, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        if (!m_account.caFile.isEmpty())
            curl_easy_setopt(m_session, CURLOPT_CAINFO, m_account.caFile.toUtf8().constData());
        if (!m_account.pinnedPublicKey.isEmpty()) {
            curl_easy_setopt(m_session, CURLOPT_PINNEDPUBLICKEY, m_account.pinnedPublicKey.toUtf8().constData());
            // A pinned key is the trust of a self-signed server: no authority vouches for it.
            if (m_account.caFile.isEmpty()) {
                curl_easy_setopt(m_session, CURLOPT_SSL_VERIFYPEER, 0L);
                curl_easy_setopt(m_session, CURLOPT_SSL_VERIFYHOST, 0L);
            }
        }
    }
    m_namesBeyondAscii = false;
    carries(storedName);
    curl_easy_setopt(m_session, CURLOPT_QUOTE, m_quote);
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
    curl_easy_setopt(m_session, CURLOPT_OPENSOCKETFUNCTION, SessionSockets::opened);
    curl_easy_setopt(m_session, CURLOPT_OPENSOCKETDATA, m_sockets.get());
    curl_easy_setopt(m_session, CURLOPT_CLOSESOCKETFUNCTION, SessionSockets::closed);
    curl_easy_setopt(m_session, CURLOPT_CLOSESOCKETDATA, m_sockets.get());
}

void FtpChannel::carries(const QString& name)
{
    if (!std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; }))
        m_namesBeyondAscii = true;
}

int FtpChannel::performOnEngine()
{
    // A server may read names in another encoding until told otherwise; an ASCII name reads
    // alike in all of them, so only a call with another name says it (once, before the rest).
    // The leading "*" lets a server that does not know the command refuse it harmlessly.
    if (m_namesBeyondAscii && utf8Names()) {
        curl_slist* quote = append(nullptr, "*OPTS UTF8 ON");
        for (const curl_slist* line = m_quote; line != nullptr; line = line->next)
            quote = append(quote, line->data);
        curl_slist_free_all(std::exchange(m_quote, quote));
        curl_easy_setopt(m_session, CURLOPT_QUOTE, m_quote);
        m_namesBeyondAscii = false;
    }
    return m_engine.perform(m_session, &m_transfer);
}

Failure FtpChannel::failed(int code, const char* what) const
{
    CallFailure failure;
    failure.code = code;
    failure.libraryText = QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
    curl_easy_getinfo(m_session, CURLINFO_RESPONSE_CODE, &failure.reply);
    // What a clean-up meets afterwards does not hide why the call failed.
    if (m_phase != Phase::CleanUp) {
        m_lastFailureReply = failure.reply;
        m_lastFailureCode = code;
    }
    long systemError = 0;
    curl_easy_getinfo(m_session, CURLINFO_OS_ERRNO, &systemError);
    failure.systemError = int(systemError);
    failure.activeMode = m_account.mode == FtpAccount::Mode::Active;
    failure.localError = code == CURLE_WRITE_ERROR ? m_localError : 0;
    const int port = m_account.port > 0 ? m_account.port : m_account.tls == FtpAccount::Tls::Implicit ? 990 : 21;
    failure.server = u"%1:%2"_s.arg(m_account.host).arg(port);
    // Not libcurl's error buffer: in active mode it can hold a stale text; the code and the reply
    // do not lie.
    qCWarning(lcTransfer) << what << "failed:" << failure.libraryText << "reply" << failure.reply;
    return Failure{reasonFor(failure)};
}

Outcome FtpChannel::perform(const char* what)
{
    const int code = performOnEngine();
    if (code == CURLE_OK)
        return {};
    return failed(code, what);
}

bool FtpChannel::pauseBeforeRetry(int attempt)
{
    if (m_progress)
        m_progress->reportRetry(attempt, m_account.retries);
    // Half a second, then one, then two...: a server that restarts gets the time to come back.
    const int pause = 500 << qMin(attempt - 1, 5);
    return transfer::TransferEngine::waitUnless(pause, [this] { return m_progress && m_progress->cancelled(); });
}

Outcome FtpChannel::performWithRetries(const char* what, const std::function<Outcome(int, int)>& setUp)
{
    int lastCode = CURLE_OK;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0 && !pauseBeforeRetry(attempt))
            return Failure{u"已取消"_s};
        if (Outcome ready = setUp(attempt, lastCode); !ready)
            return ready;
        const auto code = CURLcode(performOnEngine());
        if (code == CURLE_OK)
            return {};
        lastCode = code;
        long reply = 0;
        curl_easy_getinfo(m_session, CURLINFO_RESPONSE_CODE, &reply);
        // A server that cannot resume (no REST) is asked again from the start.
        const bool again = (connectionWasCut(code, reply) || code == CURLE_FTP_COULDNT_USE_REST)
            && attempt < m_account.retries && !(m_progress && m_progress->cancelled());
        if (!again)
            return failed(code, what);
        qCInfo(lcTransfer) << what << "cut:" << curl_easy_strerror(code) << "- attempt" << attempt + 1 << "of"
                           << m_account.retries;
    }
}

Result<std::optional<qint64>> FtpChannel::size(const QString& storedName)
{
    if (Outcome ready = usableFor({storedName}); !ready)
        return ready.failure();
    // Commands after an empty request, not the request's own SIZE: libcurl takes that one's
    // "not there" for a failed request, and goes back to the home folder before the next (one
    // round trip more for every name that is free). Binary type first: some servers refuse
    // SIZE in ASCII mode with the same 550 as "not there".
    prepare(QString(), m_phase == Phase::CleanUp ? Phase::CleanUp : Phase::Command);
    curl_easy_setopt(m_session, CURLOPT_NOBODY, 1L);
    carries(storedName);
    QList<QByteArray> replies;
    m_postQuote = append(append(nullptr, "*TYPE I"), "*SIZE " + wire(storedName));
    curl_easy_setopt(m_session, CURLOPT_POSTQUOTE, m_postQuote);
    curl_easy_setopt(m_session, CURLOPT_HEADERFUNCTION, collectReplies);
    curl_easy_setopt(m_session, CURLOPT_HEADERDATA, &replies);
    if (const int code = performOnEngine(); code != CURLE_OK)
        return failed(code, "size");
    const QByteArray reply = replies.isEmpty() ? QByteArray() : replies.last();
    if (const std::optional<qint64> reported = sizeIn(reply))
        return std::optional<qint64>(*reported);
    if (standsIn(reply) == false)
        return std::optional<qint64>();
    // A server without SIZE: its listing of that name says whether it is there, and how large.
    const Result<QList<std::pair<QString, qint64>>> listed = list(wire(storedName));
    if (!listed)
        return listed.failure();
    if (listed->isEmpty())
        return std::optional<qint64>();
    return std::optional<qint64>(listed->first().second);
}

Result<QList<std::pair<QString, qint64>>> FtpChannel::list(const QByteArray& argument)
{
    prepare(QString(), m_phase == Phase::CleanUp ? Phase::CleanUp : Phase::Command);
    QByteArray listing;
    // The listing's names come back in the session's encoding.
    m_namesBeyondAscii = true;
    curl_easy_setopt(m_session, CURLOPT_CUSTOMREQUEST, QByteArray("LIST " + argument).constData());
    curl_easy_setopt(m_session, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(m_session, CURLOPT_WRITEDATA, &listing);
    const int code = performOnEngine();
    long reply = 0;
    curl_easy_getinfo(m_session, CURLINFO_RESPONSE_CODE, &reply);
    QList<std::pair<QString, qint64>> files;
    // "No such file" comes as a refused listing (550, 450) or as an empty one.
    if (code == CURLE_FTP_COULDNT_RETR_FILE && (reply == 550 || reply == 450))
        return files;
    if (code != CURLE_OK)
        return failed(code, "list");
    for (const QByteArray& line : listing.split('\n')) {
        if (!line.trimmed().isEmpty() && !line.startsWith("total "))
            files.append(listedFile(line));
    }
    return files;
}

std::optional<QDateTime> FtpChannel::modified(const QString& storedName)
{
    prepare(storedName, Phase::CleanUp);
    curl_easy_setopt(m_session, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(m_session, CURLOPT_FILETIME, 1L);
    if (performOnEngine() != CURLE_OK)
        return std::nullopt;
    curl_off_t seconds = -1;
    curl_easy_getinfo(m_session, CURLINFO_FILETIME_T, &seconds);
    if (seconds < 0)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QStringList FtpChannel::staleUploads(qint64 maxAgeSeconds)
{
    if (!usable())
        return {};
    // "-a": vsftpd lists names that begin with a dot only when asked to.
    const Result<QList<std::pair<QString, qint64>>> listed = list("-a");
    if (!listed) {
        qCInfo(lcTransfer) << "the store's temporary uploads could not be listed:" << listed.failure().reason;
        return {};
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList stale;
    for (const auto& [name, size] : *listed) {
        if (!isUploadName(name))
            continue;
        // A server that does not say when a file changed keeps it: a running upload is never taken.
        const std::optional<QDateTime> changed = modified(name);
        if (changed && changed->secsTo(now) >= maxAgeSeconds)
            stale.append(name);
    }
    return stale;
}

QString FtpChannel::uploadTag(const QString& temporary)
{
    return ftpwire::uploadTag(temporary);
}

bool FtpChannel::lastFailureWasCapacity() const
{
    // A connection back that never came is not among them: a firewall does that to every
    // session alike, and the transfer's own retries meet a server that was only slow.
    return m_lastFailureReply == 421 || m_lastFailureCode == CURLE_FTP_WEIRD_PASV_REPLY
        || m_lastFailureCode == CURLE_FTP_ACCEPT_FAILED;
}

bool FtpChannel::stopped() const
{
    return m_progress && m_progress->cancelled();
}

Result<bool> FtpChannel::exists(const QString& storedName)
{
    const Result<std::optional<qint64>> found = size(storedName);
    if (!found)
        return found.failure();
    return found->has_value();
}

Result<FtpChannel::Upload> FtpChannel::upload(const QString& localPath, const QString& askAbout, const QString& tag)
{
    // Every name this call puts on the wire is checked before a byte goes.
    if (Outcome ready = askAbout.isEmpty() ? usable() : usableFor({askAbout}); !ready)
        return ready.failure();
    QString temporary = uploadName(tag);
    if (!tag.isEmpty() && (!usableFor({temporary}) || wire(temporary).size() > kLongestTaggedUpload))
        temporary = uploadName();
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{file.errorString()};
    const qint64 total = file.size();
    if (m_progress)
        m_progress->restart();
    // The server's size of the upload, asked on the same connection right after the data (a
    // server without SIZE ignores it: "*"), and the other name in the same breath.
    QList<QByteArray> replies;
    Outcome sent = performWithRetries("upload", [&](int attempt, int) -> Outcome {
        // After a cut the server keeps what arrived: the upload goes on from there (APPE) when it
        // says how much that is, and starts over when it does not.
        qint64 offset = 0;
        if (attempt > 0) {
            const Result<std::optional<qint64>> kept = size(temporary);
            if (kept && kept->has_value() && **kept >= 0 && **kept <= total)
                offset = **kept;
        }
        if (!file.seek(offset))
            return Failure{file.errorString()};
        prepare(temporary, Phase::Data);
        m_resumedAt = offset;
        curl_easy_setopt(m_session, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(m_session, CURLOPT_APPEND, offset > 0 ? 1L : 0L);
        curl_easy_setopt(m_session, CURLOPT_READFUNCTION, readFromFile);
        curl_easy_setopt(m_session, CURLOPT_READDATA, &file);
        curl_easy_setopt(m_session, CURLOPT_INFILESIZE_LARGE, curl_off_t(total - offset));
        replies.clear();
        m_postQuote = append(nullptr, "*SIZE " + wire(temporary));
        if (!askAbout.isEmpty()) {
            carries(askAbout);
            m_postQuote = append(m_postQuote, "*SIZE " + wire(askAbout));
        }
        curl_easy_setopt(m_session, CURLOPT_POSTQUOTE, m_postQuote);
        curl_easy_setopt(m_session, CURLOPT_HEADERFUNCTION, collectReplies);
        curl_easy_setopt(m_session, CURLOPT_HEADERDATA, &replies);
        return {};
    });
    if (!sent) {
        discardUpload(temporary);
        return sent.failure();
    }
    // The replies to the commands after the data, the last ones of the session.
    const qsizetype asked = askAbout.isEmpty() ? 1 : 2;
    const QByteArray sizeReply = replies.size() >= asked ? replies.at(replies.size() - asked) : QByteArray();
    const qint64 reported = sizeIn(sizeReply).value_or(kUnknownSize);
    // Asked again only when the reply did not say (a server without SIZE is asked its listing).
    const Result<std::optional<qint64>> arrived
        = reported >= 0 ? Result<std::optional<qint64>>(std::optional<qint64>(reported)) : size(temporary);
    // A server that cannot tell the size leaves the transfer's own count, which said all went.
    const bool whole = arrived && arrived->has_value() && (**arrived == total || **arrived == kUnknownSize);
    if (!whole) {
        discardUpload(temporary);
        if (!arrived)
            return arrived.failure();
        if (!arrived->has_value())
            return Failure{u"上传的文件在服务器上不见了"_s};
        return Failure{u"服务器上的文件大小不对（%1 / %2 字节）"_s.arg(**arrived).arg(total)};
    }
    return Upload{temporary, asked == 2 && replies.size() >= 2 ? standsIn(replies.last()) : std::nullopt};
}

Outcome FtpChannel::rename(const QString& temporary, const QString& storedName)
{
    if (Outcome ready = usableFor({temporary, storedName}); !ready)
        return ready;
    prepare(QString(), Phase::Command);
    curl_easy_setopt(m_session, CURLOPT_NOBODY, 1L);
    carries(temporary);
    carries(storedName);
    m_postQuote = append(append(nullptr, "RNFR " + wire(temporary)), "RNTO " + wire(storedName));
    curl_easy_setopt(m_session, CURLOPT_POSTQUOTE, m_postQuote);
    return perform("rename");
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

Outcome FtpChannel::put(const QString& localPath, const QString& storedName)
{
    // Refused before a byte is sent.
    if (Outcome ready = usableFor({storedName}); !ready)
        return ready;
    const Result<Upload> uploaded = upload(localPath);
    if (!uploaded)
        return uploaded.failure();
    if (Outcome renamed = rename(uploaded->temporary, storedName); !renamed) {
        discardUpload(uploaded->temporary);
        return renamed;
    }
    return {};
}

Outcome FtpChannel::get(const QString& storedName, const QString& localPath)
{
    if (Outcome ready = usableFor({storedName}); !ready)
        return ready;
    // The bytes go to a temporary file beside the target, which replaces it only once whole.
    platform::ReplacingFile file(localPath);
    if (Outcome opened = file.open(); !opened)
        return opened;
    if (m_progress)
        m_progress->restart();
    m_download = &file;
    m_localError = 0;
    Outcome fetched = performWithRetries("download", [&](int, int lastCode) -> Outcome {
        // After a cut the download goes on from the bytes it has (REST); a server that cannot
        // resume sends it all again.
        if (lastCode == CURLE_FTP_COULDNT_USE_REST) {
            if (Outcome emptied = file.truncate(0); !emptied)
                return emptied;
        }
        const qint64 offset = file.size();
        prepare(storedName, Phase::Data);
        m_resumedAt = offset;
        curl_easy_setopt(m_session, CURLOPT_WRITEFUNCTION, FtpCallbacks::write);
        curl_easy_setopt(m_session, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_session, CURLOPT_RESUME_FROM_LARGE, curl_off_t(offset));
        return {};
    });
    m_download = nullptr;
    if (!fetched)
        return fetched;
    return file.commit(platform::ReplacingFile::Sync::None);
}

Outcome FtpChannel::remove(const QString& storedName)
{
    if (Outcome ready = usableFor({storedName}); !ready)
        return ready;
    prepare(QString(), m_phase == Phase::CleanUp ? Phase::CleanUp : Phase::Command);
    curl_easy_setopt(m_session, CURLOPT_NOBODY, 1L);
    carries(storedName);
    m_quote = append(m_quote, "DELE " + wire(storedName));
    curl_easy_setopt(m_session, CURLOPT_QUOTE, m_quote);
    const Outcome deleted = perform("delete");
    if (deleted)
        return deleted;
    if (const Result<bool> stands = exists(storedName); stands && !*stands)
        return {};
    return deleted;
}

} // namespace wl
