#include "mconn.h"

#include "platform/Configuration.h"
#include "platform/MessageBox.h"
#include "platform/Windows.h"
#include "qjhs.h"

#include <QApplication>

namespace mconn {

using namespace Qt::StringLiterals;
using platform::Configuration;

QString catalogueConnectionString()
{
    catalogue::ConnectionString fields;
    fields.provider = Configuration::value(Configuration::Key::CatalogueProvider);
    fields.user = Configuration::value(Configuration::Key::CatalogueUser);
    fields.password = Configuration::value(Configuration::Key::CataloguePassword);
    fields.catalog = Configuration::value(Configuration::Key::CatalogueName);
    fields.dataSource = Configuration::value(Configuration::Key::CatalogueSource);
    if (fields.dataSource.isEmpty() && fields.provider == u"QSQLITE")
        fields.dataSource = Configuration::userDataFolder() + u"/catalogue.sqlite"_s;
    return fields.toString();
}

bool OpenCatalogue(std::unique_ptr<catalogue::Connection>& conn)
{
    if (!conn)
        conn = std::make_unique<catalogue::Connection>();
    qjhs::ConnString = catalogueConnectionString();
    if (conn->open(qjhs::ConnString) != catalogue::kGenericFailure)
        return true;

    conn.reset();
    toolkit::MessageBox::show(
        QApplication::activeWindow(), kUnreachableMessage, toolkit::Buttons::Ok, toolkit::Icon::Information);
    toolkit::Windows::instance().end();
    return false;
}

} // namespace mconn
