#pragma once

#include "platform/Result.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace catalogue {

// "key=value;" fields of a connection string.
struct ConnectionString {
    QString provider;
    QString user;
    QString password;
    QString catalog;
    QString dataSource;

    static ConnectionString parse(const QString& text);
    QString toString() const;
};

// Where a PostgreSQL catalogue is, as the data source names it: "host", "host,port" (the form
// the deployment has always used), or several servers "pg1,pg2:5433,[::1]:5434". The ports
// list is empty when no server names one, else as long as the hosts list.
struct Servers {
    QStringList hosts;
    QStringList ports;
};
Servers parseServers(const QString& dataSource);

// The libpq options a connection uses: those configured, and with several servers a first that
// accepts writes (target_session_attrs=read-write) unless the configuration says otherwise, so
// that a reconnect never lands on a standby.
QString postgresOptions(const Servers& servers, const QString& configured);

// SQL spoken differently by the two engines (LIKE's escape character).
enum class Dialect { Sqlite, Postgres };

// The one connection to the catalogue.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the catalogue and creates its schema when it is empty; an open connection is kept.
    // PostgreSQL options (sslmode, target_session_attrs, connect_timeout...) go to the driver as
    // they stand. Fails, with the reason (never the password), when the catalogue cannot be
    // reached or is not a catalogue. A role that may only call functions (a per-user catalogue's
    // registrar) opens it without looking at the tables.
    enum class Tables { Used, NotUsed };
    Outcome open(const QString& connectionString, const QString& options = {}, Tables tables = Tables::Used);
    bool isOpen() const;
    void close();
    QSqlDatabase database() const;
    Dialect dialect() const { return m_dialect; }

    // A statement failed: if the server is gone, close so that the next open() connects again.
    void checkAlive();
    // A statement failed: when that was because the connection went (a server that failed over),
    // open it again, which finds the server that serves now. True when the statement may run
    // once more.
    bool reconnectAfterLoss();
    // Opens a connection that was closed, as it was opened before.
    Outcome reopen();

private:
    friend class ExclusiveWrite;
    QString m_name;
    QString m_connectionString;
    QString m_options;
    Tables m_tables = Tables::Used;
    Dialect m_dialect = Dialect::Sqlite;
    // An ExclusiveWrite is open on it: its statements then never run again on a new connection,
    // where the lock and what was written under it are gone.
    bool m_exclusive = false;
};

// Work that must look and then write as one step among all clients of this program (stored names:
// looked up and claimed by their rows) runs inside one: a transaction that holds
// the catalogue's one lock for it (PostgreSQL: a transaction-level advisory lock; SQLite: a write
// transaction). Rolled back unless committed.
class ExclusiveWrite {
public:
    explicit ExclusiveWrite(Connection& connection);
    ~ExclusiveWrite();
    ExclusiveWrite(const ExclusiveWrite&) = delete;
    ExclusiveWrite& operator=(const ExclusiveWrite&) = delete;

    // Waits for the lock, 30 seconds at most, and not once stop() says so; either ends in a
    // failure that says why.
    Outcome begin(const std::function<bool()>& stop = {});
    // A failed commit may still have committed, when the connection went as it was sent.
    Outcome commit();
    void rollback();

private:
    Connection& m_connection;
    bool m_open = false;
};

} // namespace catalogue
