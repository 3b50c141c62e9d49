/*
 * Builds the FTP account from the deployment's configuration, and for a signed-in session
 * substitutes per-user credentials when the deployment uses them. Text settings are read loosely:
 * blanks trimmed and, for mode and TLS, case ignored.
 */
#include "FtpAccount.h"

#include "account/PerUserAccounts.h"
#include "account/qjhs.h"
#include "platform/Configuration.h"

namespace wl {

using namespace Qt::StringLiterals;
using platform::Configuration;

FtpAccount FtpAccount::fromConfiguration()
{
    FtpAccount account;
    account.host = Configuration::value(Configuration::Key::FtpHost);
    account.port = Configuration::intValue(Configuration::Key::FtpPort);
    // With per-user accounts the configured user and password are never read, leaving both empty.
    if (!Configuration::perUserAccounts()) {
        account.user = Configuration::value(Configuration::Key::FtpUser);
        account.password = Configuration::value(Configuration::Key::FtpPassword);
    }
    const QString mode = Configuration::value(Configuration::Key::FtpMode).trimmed().toLower();
    // Only "passive" selects passive mode; any other value, empty included, means active.
    account.mode = mode == u"passive" ? Mode::Passive : Mode::Active;
    const QString tls = Configuration::value(Configuration::Key::FtpTls).trimmed().toLower();
    // Values other than "explicit" or "implicit" switch TLS off.
    account.tls = tls == u"explicit" ? Tls::Explicit : tls == u"implicit" ? Tls::Implicit : Tls::Off;
    account.caFile = Configuration::value(Configuration::Key::FtpCaFile);
    account.pinnedPublicKey = Configuration::value(Configuration::Key::FtpPinnedPublicKey);
    const QString encoding = Configuration::value(Configuration::Key::FtpEncoding).trimmed();
    // An empty setting falls back to UTF-8; otherwise the name is passed on as Latin-1 bytes.
    account.encoding = encoding.isEmpty() ? QByteArray("UTF-8") : encoding.toLatin1();
    // A negative setting becomes 0, meaning no further attempts.
    account.retries = qMax(0, Configuration::intValue(Configuration::Key::FtpRetries));
    return account;
}

FtpAccount FtpAccount::forSession(const qjhs::Session& session)
{
    FtpAccount account = fromConfiguration();
    // A session without a user name keeps the empty credentials of fromConfiguration.
    if (Configuration::perUserAccounts() && !session.UserName.isEmpty()) {
        account.user = accounts::peruser::loginRole(session.UserName);
        account.password = session.UserPassword;
    }
    return account;
}

} // namespace wl
