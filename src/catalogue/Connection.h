#pragma once

#include "platform/Result.h"

#include <QSqlDatabase>
#include <QString>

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

// The one connection to the catalogue.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the catalogue and creates its schema when it is empty; an open connection is kept.
    // Fails when the catalogue cannot be reached or is not a catalogue.
    Outcome open(const QString& connectionString);
    bool isOpen() const;
    QSqlDatabase database() const;

    // A statement failed: if the server is gone, close so that the next open() connects again.
    void checkAlive();

private:
    QString m_name;
};

} // namespace catalogue
