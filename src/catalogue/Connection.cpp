#include "Connection.h"

#include "Schema.h"
#include "platform/Logging.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace catalogue {

using namespace Qt::StringLiterals;

namespace {

const QString kSqlite = u"QSQLITE"_s;

} // namespace

ConnectionString ConnectionString::parse(const QString& text)
{
    ConnectionString result;
    for (const QString& field : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = field.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = field.left(equals).trimmed().toLower();
        const QString value = field.mid(equals + 1);
        if (key == u"provider")
            result.provider = value;
        else if (key == u"user id")
            result.user = value;
        else if (key == u"password")
            result.password = value;
        else if (key == u"initial catalog")
            result.catalog = value;
        else if (key == u"data source")
            result.dataSource = value;
    }
    return result;
}

QString ConnectionString::toString() const
{
    return u"Provider="_s + provider + u";Persist Security Info=True;user ID="_s + user + u";password="_s + password
        + u";Initial Catalog="_s + catalog + u";Data Source="_s + dataSource;
}

Connection::Connection()
{
    static QAtomicInt counter;
    m_name = u"quillory-catalogue-"_s + QString::number(counter.fetchAndAddRelaxed(1));
}

Connection::~Connection()
{
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

Outcome Connection::open(const QString& connectionString)
{
    if (isOpen())
        return {};

    const ConnectionString fields = ConnectionString::parse(connectionString);
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
    if (!QSqlDatabase::isDriverAvailable(fields.provider)) {
        qCWarning(lcCatalogue) << "no catalogue driver" << fields.provider;
        return Failure{u"no catalogue driver "_s + fields.provider};
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(fields.provider, m_name);
    const bool sqlite = fields.provider == kSqlite;
    if (sqlite) {
        QDir().mkpath(QFileInfo(fields.dataSource).absolutePath());
        db.setDatabaseName(fields.dataSource);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    } else {
        // "host" or "host,port", as the deployment's data source names it.
        const QStringList hostAndPort = fields.dataSource.split(u',');
        db.setHostName(hostAndPort.value(0).trimmed());
        if (hostAndPort.size() > 1)
            db.setPort(hostAndPort.value(1).trimmed().toInt());
        db.setDatabaseName(fields.catalog);
        db.setUserName(fields.user);
        db.setPassword(fields.password);
        db.setConnectOptions(u"connect_timeout=5"_s);
    }

    if (!db.open()) {
        qCWarning(lcCatalogue) << "catalogue unreachable:" << db.lastError().databaseText();
        return Failure{db.lastError().databaseText()};
    }
    QSqlQuery session(db);
    const bool prepared = sqlite ? session.exec(u"PRAGMA case_sensitive_like = true"_s) : true;
    if (!prepared || !ensureSchema(db, !sqlite)) {
        db.close();
        return Failure{u"the catalogue holds no readable schema"_s};
    }
    return {};
}

bool Connection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void Connection::checkAlive()
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        return;
    QSqlQuery ping(db);
    if (!ping.exec(u"SELECT 1"_s)) {
        qCWarning(lcCatalogue) << "catalogue connection lost; it is opened again at the next use";
        db.close();
    }
}

} // namespace catalogue
