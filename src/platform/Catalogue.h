#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>

namespace catalogue {

// Cursor and lock numbers as the catalogue's callers name them.
enum class CursorType { Keyset = 1, Dynamic = 2, Static = 3 };
enum class LockType { ReadOnly = 1, Pessimistic = 2, Optimistic = 3 };

// Error numbers of Connection::open.
constexpr int kNoError = 0;
constexpr int kGenericFailure = -2147467259; // 0x80004005: the server cannot be reached
constexpr int kAlreadyOpen = 3705;
constexpr int kProviderNotFound = 3706;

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

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the catalogue and creates its schema when it is empty. Returns one of the numbers above.
    int open(const QString& connectionString);
    bool isOpen() const;
    QSqlDatabase database() const;

    // A statement failed: if the server is gone, close so that the next open() connects again.
    void checkAlive();

private:
    QString m_name;
};

// A set of rows selected by one statement, with one current row. Nothing runs when it is opened:
// the statement runs at the first read, so a recordset opened only to add a row costs one INSERT.
class Recordset {
public:
    Recordset() = default;

    void open(const QString& statement, Connection& connection, CursorType cursor, LockType lock);

    bool eof();
    int recordCount();
    QVariant field(const QString& column);
    QVariant field(int position);
    void setField(const QString& column, const QVariant& value);
    void moveNext();

    void addNew();
    // Saves the added row or the fields set on the current row.
    bool update();
    // Adds delta to a numeric column of the current row in one statement, so concurrent
    // additions by other clients are never lost.
    bool addToField(const QString& column, int delta);
    bool deleteCurrent();

    // True when the statement or a write failed; errorText() tells why.
    bool failed() const { return !m_error.isEmpty(); }
    QString errorText() const { return m_error; }

private:
    bool ensureRead();
    int columnIndex(const QString& column) const;
    bool fail(const QString& text);
    bool insertRow();
    bool updateRow();
    QString quotedTable() const;
    // The key of the current row for a statement that writes it; fails when the recordset is
    // read-only, past its rows, or on a table without a key.
    std::optional<QVariant> currentRowKey();

    Connection* m_connection = nullptr;
    QString m_statement;
    QString m_table;
    LockType m_lock = LockType::ReadOnly;
    bool m_executed = false;
    QStringList m_columns;
    QVector<QVariantList> m_rows;
    int m_position = 0;
    bool m_adding = false;
    QVector<std::pair<QString, QVariant>> m_changes;
    QString m_error;
};

} // namespace catalogue
