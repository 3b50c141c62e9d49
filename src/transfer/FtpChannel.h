#pragma once

#include "platform/Result.h"

#include <QString>

typedef void CURL;
typedef void CURLSH;

namespace transfer {
class TransferProgress;
}

namespace wl {

// The FTP account every user of the deployment shares.
struct FtpAccount {
    QString host;
    int port = 0; // 0: the FTP default
    QString user;
    QString password;

    static FtpAccount fromConfiguration();
};

// The channel to the FTP store. Two handles as the commands know them: the internet handle (a
// libcurl session with a connection cache of its own) and the connection (the account it talks
// to). Every call runs on the transfer engine's worker while the caller's events go on.
// Transfers are binary, in active mode; every result is examined. A failure's reason holds the
// library's words and the server's reply code, never the account's password.
class FtpChannel {
public:
    explicit FtpChannel(FtpAccount account = FtpAccount::fromConfiguration());
    ~FtpChannel();
    FtpChannel(const FtpChannel&) = delete;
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

    // Where the calls report the bytes they move and learn that they must stop; none by default.
    // A call stopped this way fails; what it leaves behind is what a failure leaves.
    void setProgress(transfer::TransferProgress* progress) { m_progress = progress; }

    // Sends a local file under a stored name the caller found free. The bytes go to a temporary
    // name first and are renamed into place once their size is confirmed.
    Outcome put(const QString& localPath, const QString& storedName);
    // Fetches a stored file to localPath through a temporary file beside it; an earlier local
    // file is replaced only by a complete copy.
    Outcome get(const QString& storedName, const QString& localPath);
    // Deletes a stored file. A file that was already absent counts as deleted.
    Outcome remove(const QString& storedName);
    // Whether a file of that name stands on the server.
    Result<bool> exists(const QString& storedName);

private:
    // What a call is to its progress: data that it reports, a command it may stop, or a clean-up
    // that must run even after a stop.
    enum class Phase { Data, Command, CleanUp };
    friend struct FtpCallbacks;

    QString url(const QString& storedName) const;
    Outcome perform(const char* what);
    void prepare(const QString& storedName, Phase phase);
    void discardUpload(const QString& temporary);

    FtpAccount m_account;
    CURL* m_session = nullptr;
    CURLSH* m_connections = nullptr;
    bool m_connected = false;
    transfer::TransferProgress* m_progress = nullptr;
    Phase m_phase = Phase::Command;
    char m_errorBuffer[256] = {};
};

} // namespace wl
