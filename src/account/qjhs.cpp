/*
 * Keeps one catalogue connection, made on first use, and chooses its connection string: the
 * configured owner's, or with per-user accounts the signed-in account's or, before a sign-in, the
 * registrar's. Every opening passes through open(), which records the string and drops the
 * connection when it fails, so the next Conn() makes a new one.
 */
#include "qjhs.h"

#include "platform/Configuration.h"

namespace qjhs {

using namespace Qt::StringLiterals;
using platform::Configuration;

Session::Session() = default;
Session::~Session() = default;

catalogue::Connection& Session::Conn()
{
    if (!m_conn)
        m_conn = std::make_unique<catalogue::Connection>();
    return *m_conn;
}

Outcome Session::open(const QString& connectionString, catalogue::Connection::Tables tables)
{
    ConnString = connectionString;
    // Connection::open returns at once when it is already open, so this only connects a closed
    // connection.
    Outcome opened = Conn().open(ConnString, Configuration::value(Configuration::Key::CatalogueOptions), tables);
    if (!opened)
        m_conn.reset();
    return opened;
}

Outcome Session::openCatalogue()
{
    if (!Configuration::perUserAccounts())
        return open(catalogueConnectionString(), catalogue::Connection::Tables::Used);
    // Once a sign-in succeeded, the account's own connection string is used again.
    if (!m_accountConnection.isEmpty())
        return open(m_accountConnection, catalogue::Connection::Tables::Used);
    // The registrar connection is the deployment's string with its user and password replaced;
    // Tables::NotUsed skips the schema check.
    catalogue::ConnectionString registrar = catalogue::ConnectionString::parse(catalogueConnectionString());
    registrar.user = Configuration::value(Configuration::Key::CatalogueRegistrar);
    registrar.password = Configuration::value(Configuration::Key::CatalogueRegistrarPassword);
    return open(registrar.toString(), catalogue::Connection::Tables::NotUsed);
}

Outcome Session::openCatalogueAs(const QString& role, const QString& secret)
{
    catalogue::ConnectionString account = catalogue::ConnectionString::parse(catalogueConnectionString());
    account.user = role;
    account.password = secret;
    // Closed first because Connection::open does nothing on an open connection; without this the
    // previous role would stay connected.
    if (m_conn)
        m_conn->close();
    m_accountConnection = account.toString();
    if (Outcome opened = open(m_accountConnection, catalogue::Connection::Tables::Used); !opened) {
        // Cleared, so that the next openCatalogue() falls back to the registrar's connection.
        m_accountConnection.clear();
        return opened;
    }
    return {};
}

Outcome Session::openCatalogueAsOwner()
{
    if (m_conn)
        m_conn->close();
    return open(catalogueConnectionString(), catalogue::Connection::Tables::Used);
}

QString Session::catalogueConnectionString()
{
    catalogue::ConnectionString fields;
    fields.provider = catalogueProvider();
    fields.user = Configuration::value(Configuration::Key::CatalogueUser);
    fields.password = Configuration::value(Configuration::Key::CataloguePassword);
    fields.catalog = Configuration::value(Configuration::Key::CatalogueName);
    fields.dataSource = Configuration::value(Configuration::Key::CatalogueSource);
    // A SQLite catalogue with no data source is kept in the user data folder as catalogue.sqlite.
    if (fields.dataSource.isEmpty() && fields.provider == u"QSQLITE")
        fields.dataSource = Configuration::userDataFolder() + u"/catalogue.sqlite"_s;
    return fields.toString();
}

QString Session::catalogueProvider()
{
    return Configuration::value(Configuration::Key::CatalogueProvider);
}

} // namespace qjhs
