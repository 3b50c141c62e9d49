#pragma once

#include "Connection.h"
#include "platform/Result.h"

#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>

namespace catalogue {

// Cursor and lock numbers as the catalogue's callers name them.
// What the person reads when a per-user catalogue refuses a statement as beyond their rights.
inline const QString kRefusedByCatalogue = QStringLiteral("目录服务器拒绝了这次操作：您的账号没有这个权限");

enum class CursorType { Keyset = 1, Dynamic = 2, Static = 3 };
// Rows added under BatchOptimistic wait for updateBatch(), which inserts them in one statement.
enum class LockType { ReadOnly = 1, Pessimistic = 2, Optimistic = 3, BatchOptimistic = 4 };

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
    Outcome update();
    // Inserts the added rows that wait (BatchOptimistic).
    Outcome updateBatch();
    // Adds delta to a numeric column of the current row in one statement, so concurrent
    // additions by other clients are never lost.
    Outcome addToField(const QString& column, int delta);
    Outcome deleteCurrent();

    // How the statement and the last write went.
    Outcome status();

private:
    bool ensureRead();
    bool connectionReady();
    int columnIndex(const QString& column) const;
    Failure fail(const QString& text);
    Failure fail(const QSqlError& error);
    using Changes = QVector<std::pair<QString, QVariant>>;
    // Rows that name the same columns, one after another, go in one statement.
    Outcome insertRows(const QVector<Changes>& rows);
    Outcome updateRow();
    QString quotedTable() const;
    // The key column of the table, which every write names its row by.
    QString quotedKey() const;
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
    Changes m_changes;
    QVector<Changes> m_waitingRows;
    QString m_error;
};

} // namespace catalogue
