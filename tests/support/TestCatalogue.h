#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QTestData>
#include <QVariant>

#include <memory>

namespace testing {

enum class Engine { Sqlite, Postgres };

QString engineName(Engine engine);

// A test's own world: fresh user folders, a configuration file naming a fresh, empty catalogue
// on the chosen engine, and empty program-wide values. PostgreSQL comes from the cluster named
// by QUILLORY_TEST_PG ("host,port"); without it PostgreSQL rows are skipped, unless
// QUILLORY_TEST_REQUIRE_PG is set, when they fail.
class TestCatalogue {
public:
    // Who the client signs in to PostgreSQL as: the small role a deployment gives its clients
    // (the test script makes it; the schema is then made first, by the owner), the cluster's
    // superuser, or the database's owner, who is no superuser (as a deployment's owner).
    enum class Account { Client, Owner, DatabaseOwner };

    explicit TestCatalogue(Engine engine, const QString& extraConfig = {}, Account account = Account::Client);
    ~TestCatalogue();

    // False (with the reason in skipReason()) when the engine cannot be had here.
    bool ready() const { return m_ready; }
    QString skipReason() const { return m_skipReason; }
    Engine engine() const { return m_engine; }

    QString folder() const { return m_dir.path(); }
    QString configFile() const { return m_dir.path() + QStringLiteral("/quillory.conf"); }
    QString sqliteFile() const { return m_dir.path() + QStringLiteral("/catalogue.sqlite"); }

    // A direct connection for preparing and inspecting rows, bypassing the client.
    QSqlDatabase db();
    QVariant scalar(const QString& sql);
    void exec(const QString& sql);

    int addAccount(const QString& user, const QString& storedPassword, int level = 1);
    int addFolder(const QString& user, const QString& name, int parent);
    int addFile(const QString& user, const QString& name, const QString& lx,
        const QString& siz = QStringLiteral("0.001M"), const QString& remark = QStringLiteral("备注"),
        const QDate& date = QDate(2026, 1, 2));

    // Writes a configuration file with these lines added (for example "[ftp]\nport=2121").
    void writeConfig(const QString& extra);
    // PostgreSQL: the catalogue's database, and its server as "host,port".
    QString database() const { return m_pgDatabase; }
    QString server() const { return m_pgHost + u',' + QString::number(m_pgPort); }

private:
    Engine m_engine;
    QTemporaryDir m_dir;
    bool m_ready = false;
    QString m_skipReason;
    QString m_pgDatabase;
    QString m_pgHost;
    int m_pgPort = 0;
    QString m_pgUser = QStringLiteral("sa");
    QString m_pgPassword = QStringLiteral("250913");
    QString m_connectionName;
};

// Skips or fails the current test when the catalogue cannot be had.
#define REQUIRE_CATALOGUE(catalogue)                                                                                   \
    do {                                                                                                               \
        if (!(catalogue).ready()) {                                                                                    \
            if (qEnvironmentVariableIsSet("QUILLORY_TEST_REQUIRE_PG"))                                                 \
                QFAIL(qPrintable((catalogue).skipReason()));                                                           \
            QSKIP(qPrintable((catalogue).skipReason()));                                                               \
        }                                                                                                              \
    } while (false)

inline constexpr Engine kEngines[] = {Engine::Sqlite, Engine::Postgres};

// An "engine" column with one row per engine, for tests whose only parameter is the engine.
void engineRows();
// A row named after the engine and the case, for tables with more columns than the engine.
QTestData& engineRow(Engine engine, const char* name);

} // namespace testing

Q_DECLARE_METATYPE(testing::Engine)
