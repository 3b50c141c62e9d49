#pragma once

#include <QByteArray>
#include <QString>

namespace qjhs {
class Session;
}

namespace wl {

// The FTP account a channel signs in with, and how the store is reached.
struct FtpAccount {
    QString host;
    int port = 0; // 0: the FTP default
    QString user;
    QString password;
    // Active: the server opens the data connection to us (the original's way); passive: we open
    // it to the server, which works behind NAT and firewalls.
    enum class Mode { Active, Passive } mode = Mode::Active;
    // Explicit: AUTH TLS on the usual port before anything else is said; implicit: ftps://.
    enum class Tls { Off, Explicit, Implicit } tls = Tls::Off;
    // Certificates to trust instead of the system's, and a public key to pin (sha256//...).
    QString caFile;
    QString pinnedPublicKey;
    // How names travel on the wire: "UTF-8" or a legacy encoding such as "GBK".
    QByteArray encoding = "UTF-8";
    // Further attempts of a transfer whose connection was cut.
    int retries = 3;

    // The deployment's FTP account. With per-user accounts there is none without a sign-in: its
    // user and password are empty.
    static FtpAccount fromConfiguration();
    // The account the signed-in user's transfers go with: the deployment's, or with per-user
    // accounts the user's own login and secret.
    static FtpAccount forSession(const qjhs::Session& session);
};

} // namespace wl
