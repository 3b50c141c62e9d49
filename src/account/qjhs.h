#pragma once

#include "catalogue/Connection.h"
#include "platform/Result.h"

#include <QString>

#include <memory>

namespace qjhs {

inline const QString kSettingsApplication = QStringLiteral("quillory bxs 0.0.1");

// The signed-in user and the one catalogue connection. The program makes one when it starts and
// hands it to every window and service; the names are those the windows have always used.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    QString UserName;
    // The password value stored in the account row (a hash), never the typed password. With
    // per-user accounts: the account's secret, which it signs in to the servers with.
    QString UserPassword;
    QString SettingsApp;
    QString ConnString;
    // Full path of the folder node clicked last.
    QString CurrentFolderPath;

    // The catalogue connection, created on first use.
    catalogue::Connection& Conn();
    bool hasConnection() const { return m_conn != nullptr; }
    // Opens the connection unless it is open. When the catalogue cannot be reached the connection
    // is released and the reason returned. With per-user accounts the connection is the signed-in
    // account's, and before a sign-in the registrar's.
    Outcome openCatalogue();
    // Per-user accounts: the connection becomes this login role's. When that is refused the
    // connection is released, and openCatalogue() opens the registrar's again.
    Outcome openCatalogueAs(const QString& role, const QString& secret);
    // The configured account: the catalogue's owner, who sets it up.
    Outcome openCatalogueAsOwner();

    // The deployment's connection string, from the configuration.
    static QString catalogueConnectionString();
    // The provider named by the configuration (a Qt SQL driver).
    static QString catalogueProvider();

private:
    Outcome open(const QString& connectionString, catalogue::Connection::Tables tables);

    std::unique_ptr<catalogue::Connection> m_conn;
    // Per-user accounts: the signed-in account's connection string, empty before a sign-in.
    QString m_accountConnection;
};

} // namespace qjhs
