#pragma once

#include "FtpAccount.h"
#include "TransferEngine.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QDateTime>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

typedef void CURL;
typedef void CURLSH;
struct curl_slist;

namespace transfer {
class TransferProgress;
}
namespace platform {
class ReplacingFile;
}

namespace wl {

struct SessionSockets;

// The channel to the FTP store. Two handles as the commands know them: the internet handle (a
// libcurl session with a connection cache of its own) and the connection (the account it talks
// to). Every call runs on the transfer engine's worker while the caller's events go on, never
// through a proxy. Transfers are binary; every result is examined; a transfer whose connection is
// cut resumes where it stopped. A failure's reason is in Chinese and never holds the password.
class FtpChannel {
public:
    // The channel's calls run on the engine given, the program's own by default.
    explicit FtpChannel(FtpAccount account = FtpAccount::fromConfiguration(),
        transfer::TransferEngine& engine = transfer::TransferEngine::instance());
    ~FtpChannel();
    FtpChannel(const FtpChannel&) = delete;
    // What it signs in with: more sessions of the same command sign in the same way.
    const FtpAccount& account() const { return m_account; }
    FtpChannel& operator=(const FtpChannel&) = delete;

    // Close both handles, then open the session and connect.
    void Connect();
    // Close the connection, then the session.
    void Release();
    void closeConnection();
    void closeInternet();
    // Open the session and connect, without closing first.
    void openAndConnect();

    bool hasInternetHandle() const { return m_session != nullptr; }
    bool hasConnection() const { return m_connected; }

    // Where the calls report the bytes they move, and retries, and learn that they must stop;
    // none by default. A call stopped this way fails; it leaves what a failure leaves.
    void setProgress(transfer::TransferProgress* progress) { m_progress = progress; }

    // Whether a name has a form in the server's encoding.
    bool nameFits(const QString& name) const;
    // Why a name cannot travel to the server (a control character, or no form in the server's
    // encoding), nothing when it can.
    std::optional<QString> nameRefusal(const QString& name) const;

    struct Upload {
        QString temporary;
        // Whether a file of the name asked about stood on the server once the bytes were in;
        // nothing when none was asked about or the server could not say.
        std::optional<bool> askedNameStands;
    };
    // Sends a local file to a temporary name of its own (carrying the tag where it fits),
    // confirms its size, and returns that name; asks in the same breath whether a file of another
    // name stands on the server.
    Result<Upload> upload(const QString& localPath, const QString& askAbout = {}, const QString& tag = {});
    // Puts an uploaded file under its stored name.
    Outcome rename(const QString& temporary, const QString& storedName);
    // Removes an upload that will not be renamed; best effort, also after a stop.
    void discardUpload(const QString& temporary);
    // upload() and rename() in one, for a stored name the caller found free.
    Outcome put(const QString& localPath, const QString& storedName);
    // Fetches a stored file to localPath through a temporary file beside it; an earlier local
    // file is replaced only by a complete copy.
    Outcome get(const QString& storedName, const QString& localPath);
    // Deletes a stored file. A file that was already absent counts as deleted.
    Outcome remove(const QString& storedName);
    // Whether a file of that name stands on the server.
    Result<bool> exists(const QString& storedName);
    // The size of a file on the server, nothing when it is not there, kUnknownSize when it is
    // there and the server cannot say how large it is.
    Result<std::optional<qint64>> size(const QString& storedName);
    static constexpr qint64 kUnknownSize = -1;
    // The temporary uploads that have stood on the store longer than maxAge: those of a client
    // that was killed, or whose discard failed. Best effort: nothing when the store cannot say.
    QStringList staleUploads(qint64 maxAgeSeconds);
    // The tag a temporary upload's name carries, empty when none.
    static QString uploadTag(const QString& temporary);
    // Whether the caller stopped the calls (they then fail).
    bool stopped() const;
    // Whether the last call that failed was refused what other sessions of this client hold: a
    // session (421, too many connections) or a data connection (no passive port left, or one
    // the server could not open back in active mode). On several sessions, another then takes
    // its file.
    bool lastFailureWasCapacity() const;

private:
    // What a call is to its progress: data that it reports, a command it may stop, or a clean-up
    // that must run even after a stop.
    enum class Phase { Data, Command, CleanUp };
    friend struct FtpCallbacks;

    Outcome usable() const;
    // usable(), and names that stay inside the store and travel as they are.
    Outcome usableFor(std::initializer_list<QString> names) const;
    bool utf8Names() const;
    QByteArray wire(const QString& name) const;
    QByteArray url(const QString& storedName) const;
    void prepare(const QString& storedName, Phase phase);
    // Runs the prepared call; its failure's reason is the user's.
    Outcome perform(const char* what);
    Failure failed(int code, const char* what) const;
    // Runs a prepared data call again after a cut, at most m_account.retries times; before each
    // attempt resume() sets it up again, with the pause that grows between attempts.
    // The previous attempt's curl code tells a resume what went wrong (0 before the first).
    Outcome performWithRetries(const char* what, const std::function<Outcome(int attempt, int lastCode)>& resume);
    bool pauseBeforeRetry(int attempt);
    // The prepared call sends or reads this name.
    void carries(const QString& name);
    // Runs the prepared call on the engine, where the channel can abort it.
    int performOnEngine();
    // The names a LIST of that argument shows with their sizes (-1 where a line says none), or
    // nothing when the server says there is no such file.
    Result<QList<std::pair<QString, qint64>>> list(const QByteArray& argument);
    // When the server last changed a file, if it says.
    std::optional<QDateTime> modified(const QString& storedName);

    FtpAccount m_account;
    transfer::TransferEngine& m_engine;
    CURL* m_session = nullptr;
    CURLSH* m_connections = nullptr;
    // The sockets of the session's connections, which a close that waits too long shuts down.
    std::shared_ptr<SessionSockets> m_sockets;
    // The call running on the engine, 0 when none.
    transfer::TransferId m_transfer = 0;
    // The file a download writes into, and errno of why it could not take the bytes.
    platform::ReplacingFile* m_download = nullptr;
    int m_localError = 0;
    bool m_connected = false;
    transfer::TransferProgress* m_progress = nullptr;
    Phase m_phase = Phase::Command;
    // Bytes a resumed transfer had moved before its attempt began: its reports count from there.
    qint64 m_resumedAt = 0;
    // Lists libcurl reads during a call; they live until the next call is prepared.
    curl_slist* m_quote = nullptr;
    curl_slist* m_postQuote = nullptr;
    // The prepared call sends or reads a name with a character beyond ASCII.
    bool m_namesBeyondAscii = false;
    // Set by failed(), which reports a failure as it is.
    mutable long m_lastFailureReply = 0;
    mutable int m_lastFailureCode = 0;
};

} // namespace wl
