/*
 * Builds an isolated catalogue for each test. The constructor points the configuration and data
 * variables at a temporary folder. For PostgreSQL it creates a uniquely named database through an
 * administrative connection, owned by a non-superuser role when asked, and it can switch the
 * client to a restricted role prepared by a shell script. It then writes the configuration and
 * marks itself ready. db() opens a direct connection once the client's own connection has made the
 * schema, and scalar, exec and the add helpers run SQL on it. The destructor closes that
 * connection and drops the database.
 */
#include "TestCatalogue.h"

#include "account/qjhs.h"
#include "platform/Clock.h"
#include "platform/Configuration.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace testing {

// Gives the row names used by engineRows and engineRow.
QString engineName(Engine engine)
{
    return engine == Engine::Sqlite ? u"sqlite"_s : u"postgres"_s;
}

namespace {

// The connection gets a caller-chosen name so it can coexist with the test's own. It is not opened
// here.
QSqlDatabase adminConnection(const QString& host, int port, const QString& database, const QString& name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(u"sa"_s);
    db.setPassword(u"250913"_s);
    return db;
}

} // namespace

TestCatalogue::TestCatalogue(Engine engine, const QString& extraConfig, Account account)
    : m_engine(engine)
    , m_connectionName(u"test-"_s + QUuid::createUuid().toString(QUuid::Id128))
{
    // The variables are set before anything reads configuration, so the program's paths and
    // configuration file land in the temporary folder. The clock is reset in case an earlier world
    // pinned it.
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + u"/config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + u"/data"_s).toUtf8());
    qputenv("QUILLORY_CONFIG", configFile().toUtf8());
    platform::Clock::useSystemTime();

    if (engine == Engine::Postgres) {
        const QString cluster = qEnvironmentVariable("QUILLORY_TEST_PG");
        if (cluster.isEmpty()) {
            m_skipReason = u"no PostgreSQL cluster (QUILLORY_TEST_PG is not set)"_s;
            return;
        }
        // "localhost,5432" gives host localhost and port 5432; a missing port field turns into 0
        // through toInt.
        m_pgHost = cluster.section(u',', 0, 0);
        m_pgPort = cluster.section(u',', 1, 1).toInt();
        // Id128 gives 32 hex digits without braces or dashes, and the "q" prefix makes the name
        // start with a letter, so it can be used unquoted in SQL.
        m_pgDatabase = u"q"_s + QUuid::createUuid().toString(QUuid::Id128);
        {
            const QString adminName = m_connectionName + u"-admin"_s;
            {
                QSqlDatabase admin = adminConnection(m_pgHost, m_pgPort, u"postgres"_s, adminName);
                if (!admin.open()) {
                    m_skipReason = u"PostgreSQL unreachable: "_s + admin.lastError().text();
                    // An empty database name tells the code below, and the destructor, that there
                    // is nothing to use or drop.
                    m_pgDatabase.clear();
                } else {
                    QString owner;
                    if (account == Account::DatabaseOwner) {
                        // Made once per cluster; test programs running side by side may all try.
                        QLockFile oneAtATime(QDir::temp().filePath(u"quillory-test-role.lock"_s));
                        // lock() blocks until no other process holds the file. The DO block
                        // swallows duplicate_object, so a role left by an earlier run is reused.
                        oneAtATime.lock();
                        // CREATEROLE: a per-user catalogue's owner makes its roles.
                        QSqlQuery(admin).exec(u"DO $$BEGIN CREATE ROLE quillory_owner LOGIN CREATEROLE"
                                              " PASSWORD 'owner-250913';"
                                              " EXCEPTION WHEN duplicate_object THEN NULL; END$$"_s);
                        owner = u" OWNER quillory_owner"_s;
                        m_pgUser = u"quillory_owner"_s;
                        m_pgPassword = u"owner-250913"_s;
                    }
                    // For the other accounts the owner suffix is empty and the administrator owns
                    // the database.
                    QSqlQuery(admin).exec(u"CREATE DATABASE "_s + m_pgDatabase + owner);
                    admin.close();
                }
            }
            // The QSqlDatabase handles live in inner scopes so they are gone before
            // removeDatabase, which otherwise reports the connection as still in use.
            QSqlDatabase::removeDatabase(adminName);
        }
        if (m_pgDatabase.isEmpty())
            return;
        const QString client = qEnvironmentVariable("QUILLORY_TEST_PG_CLIENT");
        // Without the client variable, a Client account keeps the administrator's credentials.
        if (account == Account::Client && !client.isEmpty()) {
            // As a deployment does it: the owner makes the schema, the script gives the client
            // role its rights, and the client signs in with that role alone.
            writeConfig({});
            {
                // The inner scope closes the owner's connection before the role's rights are
                // changed.
                catalogue::Connection owner;
                if (const Outcome made = owner.open(qjhs::Session::catalogueConnectionString()); !made) {
                    m_skipReason = u"the owner could not make the schema: "_s + made.failure().reason;
                    return;
                }
            }
            // Only the first colon splits, so "reader:pw:x" gives role reader and password "pw:x".
            const QString role = client.section(u':', 0, 0);
            const QString password = client.section(u':', 1);
            // The role is the cluster's, shared by test programs running side by side: PostgreSQL
            // refuses two ALTER ROLE of one role at once ("tuple concurrently updated").
            QLockFile oneAtATime(QDir::temp().filePath(u"quillory-test-role.lock"_s));
            oneAtATime.lock();
            QProcess grant;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // PGPASSWORD authenticates the script's client tools as m_pgUser; the role's own
            // password reaches the script through the environment.
            environment.insert(u"PGPASSWORD"_s, m_pgPassword);
            environment.insert(u"CATALOGUE_ROLE_PASSWORD"_s, password);
            grant.setProcessEnvironment(environment);
            grant.setProcessChannelMode(QProcess::MergedChannels);
            grant.start(u"bash"_s,
                {QStringLiteral(QUILLORY_SOURCE_DIR) + u"/scripts/catalogue-role.sh"_s, role, u"-q"_s, u"-h"_s,
                    m_pgHost, u"-p"_s, QString::number(m_pgPort), u"-U"_s, m_pgUser, u"-d"_s, m_pgDatabase});
            // A run past 30 seconds or a non-zero exit counts as failure, with the merged output
            // as the reason.
            if (!grant.waitForFinished(30000) || grant.exitCode() != 0) {
                m_skipReason
                    = u"the client role could not be given its rights: "_s + QString::fromUtf8(grant.readAll());
                return;
            }
            // The client role replaces the credentials only once its rights were granted, and the
            // final writeConfig below writes it.
            m_pgUser = role;
            m_pgPassword = password;
        }
    }
    // m_ready is set only when every earlier step got here without returning.
    writeConfig(extraConfig);
    m_ready = true;
}

TestCatalogue::~TestCatalogue()
{
    platform::Configuration::reload();
    if (QSqlDatabase::contains(m_connectionName)) {
        // Passing false fetches the handle without opening it.
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    if (!m_pgDatabase.isEmpty()) {
        const QString adminName = m_connectionName + u"-drop"_s;
        {
            QSqlDatabase admin = adminConnection(m_pgHost, m_pgPort, u"postgres"_s, adminName);
            if (admin.open())
                QSqlQuery(admin).exec(u"DROP DATABASE IF EXISTS "_s + m_pgDatabase + u" WITH (FORCE)"_s);
        }
        QSqlDatabase::removeDatabase(adminName);
    }
}

void TestCatalogue::writeConfig(const QString& extra)
{
    QString text;
    // When the extra lines bring their own [catalogue] section, none is generated, so theirs is
    // the only one.
    if (extra.contains(u"[catalogue]"))
        text.clear();
    else if (m_engine == Engine::Sqlite)
        text = u"[catalogue]\nprovider=QSQLITE\nsource="_s + sqliteFile() + u"\n"_s;
    else
        text = u"[catalogue]\nprovider=QPSQL\nsource="_s + m_pgHost + u","_s + QString::number(m_pgPort)
            + u"\ndatabase="_s + m_pgDatabase + u"\nuser="_s + m_pgUser + u"\npassword="_s + m_pgPassword + u"\n"_s;
    text += extra + u"\n"_s;
    QFile file(configFile());
    // Truncate removes lines from an earlier write; a test cannot go on without this file, hence
    // qFatal.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the test configuration");
    file.write(text.toUtf8());
    file.close();
    // The reload makes the program read the new file at once.
    platform::Configuration::reload();
}

QSqlDatabase TestCatalogue::db()
{
    // The connection is cached under m_connectionName, so later calls reuse the first one.
    if (QSqlDatabase::contains(m_connectionName))
        return QSqlDatabase::database(m_connectionName);
    // Going through the client's own connection creates the schema the same way it does.
    catalogue::Connection creator;
    // A failure only warns, so db() still returns a connection, and the queries that follow report
    // their own errors.
    if (const Outcome opened = creator.open(qjhs::Session::catalogueConnectionString()); !opened)
        qWarning() << "the test catalogue could not be opened:" << opened.failure().reason;
    QSqlDatabase db;
    if (m_engine == Engine::Sqlite) {
        db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
        db.setDatabaseName(sqliteFile());
    } else {
        // The PostgreSQL connection uses the administrator's account rather than the client's
        // role, so a test can read and write whatever the client may not.
        db = adminConnection(m_pgHost, m_pgPort, m_pgDatabase, m_connectionName);
    }
    db.open();
    return db;
}

QVariant TestCatalogue::scalar(const QString& sql)
{
    QSqlQuery query(db());
    // On failure or no rows the result is an invalid QVariant, which toInt turns into 0.
    if (!query.exec(sql) || !query.next()) {
        qWarning() << "scalar failed:" << sql << query.lastError().text();
        return {};
    }
    return query.value(0);
}

void TestCatalogue::exec(const QString& sql)
{
    QSqlQuery query(db());
    if (!query.exec(sql))
        qWarning() << "exec failed:" << sql << query.lastError().text();
}

int TestCatalogue::addAccount(const QString& user, const QString& storedPassword, int level)
{
    QSqlQuery query(db());
    query.prepare(u"INSERT INTO name (us, password, jb) VALUES (?, ?, ?) RETURNING id"_s);
    query.addBindValue(user);
    query.addBindValue(storedPassword);
    query.addBindValue(level);
    if (!query.exec() || !query.next())
        qWarning() << "addAccount failed:" << query.lastError().text();
    // When the insert failed, value(0) is invalid and the method returns 0.
    return query.value(0).toInt();
}

int TestCatalogue::addFolder(const QString& user, const QString& name, int parent)
{
    QSqlQuery query(db());
    // Callers in these tests pass 0 as parent for a top-level folder.
    query.prepare(u"INSERT INTO fwjj (ind, wjj, us) VALUES (?, ?, ?) RETURNING iad"_s);
    query.addBindValue(parent);
    query.addBindValue(name);
    query.addBindValue(user);
    if (!query.exec() || !query.next())
        qWarning() << "addFolder failed:" << query.lastError().text();
    return query.value(0).toInt();
}

int TestCatalogue::addFile(const QString& user, const QString& name, const QString& lx, const QString& siz,
    const QString& remark, const QDate& date)
{
    QSqlQuery query(db());
    query.prepare(u"INSERT INTO lbname (us, name, url, siz, \"date\", bz, path, lx) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
                  " RETURNING id"_s);
    // The name is bound to name, url and path alike. A null remark becomes SQL NULL, while an
    // empty but non-null remark stays empty text.
    for (const QVariant& value : {QVariant(user), QVariant(name), QVariant(name), QVariant(siz), QVariant(date),
             remark.isNull() ? QVariant() : QVariant(remark), QVariant(name), QVariant(lx)})
        query.addBindValue(value);
    if (!query.exec() || !query.next())
        qWarning() << "addFile failed:" << query.lastError().text();
    return query.value(0).toInt();
}

void engineRows()
{
    QTest::addColumn<Engine>("engine");
    // There is one row for each entry of kEngines, named by engineName.
    for (Engine engine : kEngines)
        QTest::newRow(qPrintable(engineName(engine))) << engine;
}

QTestData& engineRow(Engine engine, const char* name)
{
    // engineRow(Engine::Postgres, "empty") names its row "postgres empty".
    return QTest::addRow("%s %s", qPrintable(engineName(engine)), name);
}

} // namespace testing
