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
    // The password value stored in the account row (a hash), never the typed password.
    QString UserPassword;
    QString SettingsApp;
    QString ConnString;
    // Full path of the folder node clicked last.
    QString CurrentFolderPath;

    // The catalogue connection, created on first use.
    catalogue::Connection& Conn();
    bool hasConnection() const { return m_conn != nullptr; }
    // Opens the connection unless it is open. When the catalogue cannot be reached the connection
    // is released and the reason returned.
    Outcome openCatalogue();

    // The deployment's connection string, from the configuration.
    static QString catalogueConnectionString();
    // The provider named by the configuration (a Qt SQL driver).
    static QString catalogueProvider();

private:
    std::unique_ptr<catalogue::Connection> m_conn;
};

} // namespace qjhs
