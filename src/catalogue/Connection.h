#pragma once

#include "platform/Result.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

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
    // reached or is not a catalogue.
    Outcome open(const QString& connectionString, const QString& options = {});
    bool isOpen() const;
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
    QString m_name;
    QString m_connectionString;
    QString m_options;
    Dialect m_dialect = Dialect::Sqlite;
};

} // namespace catalogue
