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

Outcome Session::openCatalogue()
{
    ConnString = catalogueConnectionString();
    Outcome opened = Conn().open(ConnString, Configuration::value(Configuration::Key::CatalogueOptions));
    if (!opened)
        m_conn.reset();
    return opened;
}

QString Session::catalogueConnectionString()
{
    catalogue::ConnectionString fields;
    fields.provider = catalogueProvider();
    fields.user = Configuration::value(Configuration::Key::CatalogueUser);
    fields.password = Configuration::value(Configuration::Key::CataloguePassword);
    fields.catalog = Configuration::value(Configuration::Key::CatalogueName);
    fields.dataSource = Configuration::value(Configuration::Key::CatalogueSource);
    if (fields.dataSource.isEmpty() && fields.provider == u"QSQLITE")
        fields.dataSource = Configuration::userDataFolder() + u"/catalogue.sqlite"_s;
    return fields.toString();
}

QString Session::catalogueProvider()
{
    return Configuration::value(Configuration::Key::CatalogueProvider);
}

} // namespace qjhs
