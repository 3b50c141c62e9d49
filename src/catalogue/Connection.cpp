#include "Connection.h"

#include "Schema.h"
#include "platform/Logging.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace catalogue {

using namespace Qt::StringLiterals;

namespace {

const QString kSqlite = u"QSQLITE"_s;

// The advisory lock every client of this program takes for an exclusive write ("Quillory").
constexpr qint64 kExclusiveWriteLock = 0x5175696c6c6f7279;
// How long a statement waits for SQLite's write lock, and how long an exclusive write waits for
// the catalogue's lock in all, in short tries with pauses between them.
constexpr int kBusyTimeoutMs = 5000;
constexpr int kLockTryMs = 50;
constexpr int kLockPauseMs = 20;
constexpr qint64 kLockWaitMs = 30000;

Outcome run(QSqlDatabase db, const QString& statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        return Failure{query.lastError().text()};
    return {};
}

} // namespace

QString postgresOptions(const Servers& servers, const QString& configured)
{
    QString options = configured.trimmed();
    if (servers.hosts.size() > 1 && !options.contains(u"target_session_attrs"_s))
        options += u" target_session_attrs=read-write"_s;
    if (!servers.ports.isEmpty())
        options += u" port="_s + servers.ports.join(u',');
    return options.trimmed();
}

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

Servers parseServers(const QString& dataSource)
{
    const QStringList entries = dataSource.split(u',', Qt::SkipEmptyParts);
    const auto digits = [](const QString& text) {
        return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    };
    Servers servers;
    if (entries.size() == 2 && !entries.at(0).contains(u':') && digits(entries.at(1).trimmed())) {
        servers.hosts = {entries.at(0).trimmed()};
        servers.ports = {entries.at(1).trimmed()};
        return servers;
    }
    QStringList ports;
    for (const QString& raw : entries) {
        const QString entry = raw.trimmed();
        // "[::1]:5432", "pg2:5433", or a bare host.
        const qsizetype bracket = entry.startsWith(u'[') ? entry.indexOf(u']') : -1;
        const qsizetype colon = entry.lastIndexOf(u':');
        if (bracket > 0) {
            servers.hosts.append(entry.mid(1, bracket - 1));
            ports.append(entry.mid(bracket + 1).startsWith(u':') ? entry.mid(bracket + 2) : QString());
        } else if (colon > 0 && entry.indexOf(u':') == colon && digits(entry.mid(colon + 1))) {
            servers.hosts.append(entry.left(colon));
            ports.append(entry.mid(colon + 1));
        } else {
            servers.hosts.append(entry);
            ports.append(QString());
        }
    }
    if (std::any_of(ports.begin(), ports.end(), [](const QString& port) { return !port.isEmpty(); })) {
        for (QString& port : ports) {
            if (port.isEmpty())
                port = u"5432"_s;
        }
        servers.ports = ports;
    }
    return servers;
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

Outcome Connection::open(const QString& connectionString, const QString& options, Tables tables)
{
    if (isOpen())
        return {};
    m_connectionString = connectionString;
    m_options = options;
    m_tables = tables;

    const ConnectionString fields = ConnectionString::parse(connectionString);
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
    if (!QSqlDatabase::isDriverAvailable(fields.provider)) {
        qCWarning(lcCatalogue) << "no catalogue driver" << fields.provider;
        return Failure{u"no catalogue driver "_s + fields.provider};
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(fields.provider, m_name);
    const bool sqlite = fields.provider == kSqlite;
    m_dialect = sqlite ? Dialect::Sqlite : Dialect::Postgres;
    if (sqlite) {
        QDir().mkpath(QFileInfo(fields.dataSource).absolutePath());
        // The file holds every account's password hash: readable by its owner alone. A file that
        // is there already keeps the mode its owner gave it.
        const int made
            = ::open(QFile::encodeName(fields.dataSource).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made >= 0)
            ::close(made);
        db.setDatabaseName(fields.dataSource);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(kBusyTimeoutMs));
    } else {
        // libpq takes several hosts and ports as lists, and tries them in turn.
        const Servers servers = parseServers(fields.dataSource);
        db.setHostName(servers.hosts.join(u','));
        db.setDatabaseName(fields.catalog);
        db.setUserName(fields.user);
        db.setPassword(fields.password);
        db.setConnectOptions(postgresOptions(servers, options));
    }

    if (!db.open()) {
        // The driver's words name the server and the account, never the password.
        const QString why = db.lastError().databaseText().trimmed();
        qCWarning(lcCatalogue) << "catalogue unreachable:" << why;
        return Failure{why};
    }
    QSqlQuery session(db);
    // Write-ahead logging: a commit syncs once, and readers never wait for a writer, which many
    // clients of one machine meet. Where the file system cannot share it, the journal stays.
    if (sqlite
        && (!session.exec(u"PRAGMA journal_mode = WAL"_s) || !session.next()
            || session.value(0).toString().compare(u"wal"_s, Qt::CaseInsensitive) != 0))
        qCInfo(lcCatalogue) << "the SQLite catalogue keeps its rollback journal";
    session.finish();
    if (sqlite && !session.exec(u"PRAGMA case_sensitive_like = true"_s)) {
        db.close();
        return Failure{u"the catalogue file cannot be read"_s};
    }
    // Values are quoted by doubling their quotes alone: a backslash must stay an ordinary
    // character, whatever the server, the database or the role say.
    if (!sqlite && !session.exec(u"SET standard_conforming_strings = on"_s)) {
        const QString why = session.lastError().text();
        db.close();
        return Failure{u"the catalogue connection cannot be made safe for quoted values: "_s + why};
    }
    if (Outcome schema = tables == Tables::Used ? ensureSchema(db, !sqlite) : Outcome(); !schema) {
        qCWarning(lcCatalogue) << "catalogue unusable:" << schema.failure().reason;
        db.close();
        return schema;
    }
    return {};
}

Outcome Connection::reopen()
{
    if (isOpen())
        return {};
    const Outcome opened = open(m_connectionString, m_options, m_tables);
    if (opened)
        qCInfo(lcCatalogue) << "catalogue connection opened again";
    return opened;
}

bool Connection::reconnectAfterLoss()
{
    if (m_connectionString.isEmpty() || m_exclusive)
        return false;
    checkAlive();
    return !isOpen() && reopen().ok();
}

void Connection::close()
{
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::database(m_name, false).close();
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
    // Inside an exclusive write a failed statement may only have ended the transaction
    // (PostgreSQL refuses every statement after one that failed): its rollback tells.
    if (!db.isOpen() || m_exclusive)
        return;
    QSqlQuery ping(db);
    if (!ping.exec(u"SELECT 1"_s)) {
        qCWarning(lcCatalogue) << "catalogue connection lost; it is opened again at the next use";
        db.close();
    }
}

ExclusiveWrite::ExclusiveWrite(Connection& connection)
    : m_connection(connection)
{
}

ExclusiveWrite::~ExclusiveWrite()
{
    rollback();
}

Outcome ExclusiveWrite::begin(const std::function<bool()>& stop)
{
    if (!m_connection.isOpen() && !m_connection.reopen())
        return Failure{u"the catalogue is not open"_s};
    const bool sqlite = m_connection.dialect() == Dialect::Sqlite;
    // The lock is asked for in short tries, not waited for in one statement: between tries a stop
    // is seen, and the wait ends after kLockWait. SQLite: IMMEDIATE takes the write lock at once,
    // not at the first write, and each try waits a moment at most.
    const QString beginning = sqlite ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s;
    QSqlDatabase db = m_connection.database();
    QElapsedTimer waited;
    waited.start();
    for (int attempt = 0;; ++attempt) {
        if (sqlite)
            (void)run(db, u"PRAGMA busy_timeout = %1"_s.arg(kLockTryMs));
        Outcome begun = run(db, beginning);
        // Nothing was written yet: a connection that went (a failover) is opened anew for it.
        if (!begun && attempt == 0 && m_connection.reconnectAfterLoss()) {
            db = m_connection.database();
            begun = run(db, beginning);
        }
        bool locked = false;
        if (begun && !sqlite) {
            QSqlQuery tried(db);
            if (!tried.exec(u"SELECT pg_try_advisory_xact_lock(%1)"_s.arg(kExclusiveWriteLock)) || !tried.next()) {
                const Outcome failed = Failure{tried.lastError().text()};
                (void)run(db, u"ROLLBACK"_s);
                m_connection.checkAlive();
                return failed;
            }
            locked = tried.value(0).toBool();
            if (!locked)
                (void)run(db, u"ROLLBACK"_s);
        }
        if (sqlite) {
            (void)run(db, u"PRAGMA busy_timeout = %1"_s.arg(kBusyTimeoutMs));
            locked = begun.ok();
            // Another writer holds it: SQLite says busy; anything else is a failure of its own.
            if (!begun && !begun.failure().reason.contains(u"locked"_s))
                return begun;
        } else if (!begun) {
            return begun;
        }
        if (locked) {
            m_open = true;
            m_connection.m_exclusive = true;
            return {};
        }
        if (stop && stop())
            return Failure{u"已取消"_s};
        if (waited.elapsed() >= kLockWaitMs)
            return Failure{u"等待目录锁超过 %1 秒：其他客户端一直在写目录，请稍后再试"_s.arg(kLockWaitMs / 1000)};
        QThread::msleep(kLockPauseMs);
    }
}

Outcome ExclusiveWrite::commit()
{
    if (!m_open)
        return Failure{u"no exclusive write is open"_s};
    const Outcome committed = run(m_connection.database(), u"COMMIT"_s);
    // A COMMIT that SQLite refused leaves the transaction open: it is rolled back, so that
    // nothing read afterwards on this connection sees rows that were never committed.
    if (!committed)
        rollback();
    m_open = false;
    m_connection.m_exclusive = false;
    if (!committed)
        m_connection.checkAlive();
    return committed;
}

void ExclusiveWrite::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    m_connection.m_exclusive = false;
    if (m_connection.isOpen() && !run(m_connection.database(), u"ROLLBACK"_s))
        m_connection.checkAlive();
}

} // namespace catalogue
