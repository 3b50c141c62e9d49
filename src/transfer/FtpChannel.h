#pragma once

#include "platform/Result.h"

#include <QString>

typedef void CURL;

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
// libcurl session) and the connection (the account it talks to). Transfers are binary, in active
// mode; every result is examined. A failure's reason holds the library's words and the server's
// reply code, never the account's password.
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
    QString url(const QString& storedName) const;
    Outcome perform(const char* what);
    void prepare(const QString& storedName);
    void discardUpload(const QString& temporary);

    FtpAccount m_account;
    CURL* m_session = nullptr;
    bool m_connected = false;
    char m_errorBuffer[256] = {};
};

} // namespace wl
