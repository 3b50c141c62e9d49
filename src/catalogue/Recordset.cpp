/*
 * Runs one select lazily, keeps its rows in memory and writes changes back to the table by its
 * key. open only records the statement, connection, lock and the table named after "from". The
 * first call to eof, recordCount, field or status runs the statement through ensureRead, which
 * copies every column name and row. update, updateBatch, addToField and deleteCurrent build
 * parameterised INSERT, UPDATE or DELETE statements on that table, find the row by the column
 * keyColumn gives, and mirror each success in the cached rows. Every failure passes through fail,
 * which stores the text that status later returns.
 */
#include "Recordset.h"

#include "Schema.h"
#include "platform/Logging.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <utility>

namespace catalogue {

using namespace Qt::StringLiterals;

namespace {

QString quotedIdentifier(const QString& name)
{
    // Doubles each embedded quote, so ab"c becomes "ab""c" and the name cannot end the identifier
    // early.
    return u'"' + QString(name).replace(u'"', u"\"\""_s) + u'"';
}

// The table a "select ... from TABLE ..." statement reads: the word after its first " from ". A
// scan, not a regular expression: the sign-in window's first statement would load PCRE for it.
QString tableOf(const QString& statement)
{
    const QStringView text = QStringView(statement).trimmed();
    // The length of "select"; the character after it must be blank, so a word such as "selected"
    // is rejected.
    constexpr qsizetype kSelect = 6;
    if (text.size() <= kSelect || !text.startsWith(u"select", Qt::CaseInsensitive) || !text.at(kSelect).isSpace())
        return {};
    // i + 5 < size keeps a character after "from" to test for a blank; for "select * from lbname
    // where x" the loop stops on the blank before "from" and returns "lbname".
    for (qsizetype i = kSelect + 1; i + 5 < text.size(); ++i) {
        if (!text.at(i).isSpace() || text.mid(i + 1, 4).compare(u"from", Qt::CaseInsensitive) != 0
            || !text.at(i + 5).isSpace())
            continue;
        qsizetype start = i + 5;
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        qsizetype end = start;
        // The name ends at the first character that is not a letter, digit or underscore, so a
        // quoted name yields an empty table and no writes.
        while (end < text.size() && (text.at(end).isLetterOrNumber() || text.at(end) == u'_'))
            ++end;
        return text.mid(start, end - start).toString();
    }
    return {};
}

} // namespace

void Recordset::open(const QString& statement, Connection& connection, CursorType, LockType lock)
{
    // Every cursor type materialises its rows, which gives the exact counts callers rely on.
    *this = Recordset();
    // The reset before this line drops the rows, pending changes and waiting batch rows of any
    // earlier statement.
    m_connection = &connection;
    m_statement = statement;
    m_lock = lock;
    m_table = tableOf(statement);
}

bool Recordset::connectionReady()
{
    // A connection closed after a loss is opened again: nothing of this statement has reached a
    // server yet, so a write as well as a read may go.
    return m_connection->isOpen() || m_connection->reopen().ok();
}

Failure Recordset::fail(const QSqlError& error)
{
    // A per-user catalogue refuses what the account may not do (insufficient privilege, which
    // row-level security says too): the person reads why in their own language.
    if (error.nativeErrorCode() == u"42501") {
        // The server's own wording goes only to the log; the caller gets kRefusedByCatalogue.
        qCInfo(lcCatalogue) << "the catalogue refused:" << error.databaseText().trimmed();
        return fail(kRefusedByCatalogue);
    }
    return fail(error.text());
}

Failure Recordset::fail(const QString& text)
{
    m_error = text;
    qCWarning(lcCatalogue) << "catalogue statement failed:" << text;
    // fail can run before open has set a connection, for example from update on a fresh recordset.
    if (m_connection)
        m_connection->checkAlive();
    return Failure{text};
}

Outcome Recordset::status()
{
    ensureRead();
    if (m_error.isEmpty())
        return {};
    return Failure{m_error};
}

bool Recordset::ensureRead()
{
    // The statement runs at most once; later calls report m_error, so a failed write afterwards
    // also makes eof true and recordCount -1.
    if (m_executed)
        return m_error.isEmpty();
    m_executed = true;
    // m_executed is already set, so a catalogue that could not be opened is not tried again by
    // later reads.
    if (!m_connection || !connectionReady()) {
        fail(u"the catalogue is not open"_s);
        return false;
    }

    QSqlQuery query(m_connection->database());
    query.setForwardOnly(true);
    if (!query.exec(m_statement)) {
        // A read that failed because the connection went runs once more on a new connection
        // (after a failover that finds the new primary); the user sees no failure for it.
        const QSqlError why = query.lastError();
        bool again = false;
        // Only a reconnect that succeeds gets the second attempt; if that also fails, the first
        // error is the one reported.
        if (m_connection->reconnectAfterLoss()) {
            query = QSqlQuery(m_connection->database());
            query.setForwardOnly(true);
            again = query.exec(m_statement);
        }
        if (!again) {
            fail(why);
            return false;
        }
    }
    // Column names come from the header, so field by name and the key lookup work even when no row
    // was returned.
    const QSqlRecord header = query.record();
    for (int i = 0; i < header.count(); ++i)
        m_columns.append(header.fieldName(i));
    while (query.next()) {
        QVariantList row;
        row.reserve(m_columns.size());
        for (int i = 0; i < m_columns.size(); ++i)
            row.append(query.value(i));
        m_rows.append(std::move(row));
    }
    return true;
}

// The first name that matches case-insensitively wins; -1 means the column was not selected.
int Recordset::columnIndex(const QString& column) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool Recordset::eof()
{
    return !ensureRead() || m_position >= m_rows.size();
}

int Recordset::recordCount()
{
    // -1 tells a failed statement apart from an empty result.
    return ensureRead() ? int(m_rows.size()) : -1;
}

QVariant Recordset::field(const QString& column)
{
    // While a new row is being added, fields are read back from the pending changes, and a column
    // not yet set gives a null QVariant.
    if (m_adding) {
        for (const auto& [name, value] : m_changes) {
            if (name.compare(column, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    if (eof())
        return {};
    const int index = columnIndex(column);
    return index < 0 ? QVariant() : m_rows.at(m_position).at(index);
}

QVariant Recordset::field(int position)
{
    if (eof() || position < 0 || position >= m_columns.size())
        return {};
    return m_rows.at(m_position).at(position);
}

void Recordset::setField(const QString& column, const QVariant& value)
{
    // Setting the same column twice keeps its first place and replaces its value, so INSERT
    // columns follow the order they were first set.
    for (auto& change : m_changes) {
        if (change.first.compare(column, Qt::CaseInsensitive) == 0) {
            change.second = value;
            return;
        }
    }
    m_changes.append({column, value});
}

void Recordset::moveNext()
{
    if (!eof())
        ++m_position;
}

void Recordset::addNew()
{
    m_adding = true;
    m_changes.clear();
}

Outcome Recordset::update()
{
    // Checks run in this order: lock, then whether the table has a key, then the connection.
    if (m_lock == LockType::ReadOnly)
        return fail(u"the recordset is read-only"_s);
    if (keyColumn(m_table).isEmpty())
        return fail(u"rows of this statement cannot be written"_s);
    if (!m_connection || !connectionReady())
        return fail(u"the catalogue is not open"_s);
    // In batch mode the new row is only queued; no SQL runs until updateBatch.
    if (m_adding && m_lock == LockType::BatchOptimistic) {
        m_waitingRows.append(std::exchange(m_changes, {}));
        m_adding = false;
        return {};
    }
    // An update with no fields set on the current row still checks that there is a key, then
    // succeeds without a statement.
    Outcome saved = m_adding ? insertRows({m_changes}) : updateRow();
    m_adding = false;
    m_changes.clear();
    return saved;
}

Outcome Recordset::updateBatch()
{
    if (m_waitingRows.isEmpty())
        return {};
    if (!m_connection || !connectionReady())
        return fail(u"the catalogue is not open"_s);
    // The waiting list is emptied before the insert runs, so rows of a failed batch are not kept
    // for another attempt.
    return insertRows(std::exchange(m_waitingRows, {}));
}

QString Recordset::quotedTable() const
{
    // The table name is lowered first, so "LBName" becomes "lbname".
    return quotedIdentifier(m_table.toLower());
}

QString Recordset::quotedKey() const
{
    return quotedIdentifier(keyColumn(m_table));
}

std::optional<QVariant> Recordset::currentRowKey()
{
    if (m_lock == LockType::ReadOnly) {
        fail(u"the recordset is read-only"_s);
        return std::nullopt;
    }
    if (eof()) {
        fail(u"no current row"_s);
        return std::nullopt;
    }
    // The key must be among the selected columns: "select us, name from lbname" has no id, so its
    // rows cannot be written.
    const int keyIndex = columnIndex(keyColumn(m_table));
    if (keyIndex < 0) {
        fail(u"the row has no key"_s);
        return std::nullopt;
    }
    return m_rows.at(m_position).at(keyIndex);
}

Outcome Recordset::insertRows(const QVector<Changes>& rows)
{
    // Only the names and their order are compared; values play no part.
    const auto sameColumns = [](const Changes& one, const Changes& other) {
        return std::equal(one.begin(), one.end(), other.begin(), other.end(),
            [](const auto& a, const auto& b) { return a.first == b.first; });
    };
    // Waiting rows with columns (us,name), (us,name), (us) give two INSERTs: one with two value
    // groups and one with one.
    for (qsizetype first = 0; first < rows.size();) {
        qsizetype end = first + 1;
        while (end < rows.size() && sameColumns(rows.at(end), rows.at(first)))
            ++end;
        QStringList names;
        for (const auto& change : rows.at(first))
            names.append(quotedIdentifier(change.first));
        // For two columns this yields "(?, ?)", repeated once for each row of the group.
        const QString marks = u"("_s + QStringList(names.size(), u"?"_s).join(u", ") + u")"_s;
        // Counted, not returned: under row-level security a row added for another account (a shared
        // copy) may be one its writer cannot read back.
        const QString sql = u"INSERT INTO "_s + quotedTable() + u" ("_s + names.join(u", ") + u") VALUES "_s
            + QStringList(end - first, marks).join(u", ");
        QSqlQuery query(m_connection->database());
        query.prepare(sql);
        // Values are bound row by row in column order, matching the placeholders laid out above.
        for (qsizetype row = first; row < end; ++row) {
            for (const auto& change : rows.at(row))
                query.addBindValue(change.second);
        }
        if (!query.exec())
            return fail(query.lastError());
        // A group that fails leaves the groups inserted before it in the table.
        if (query.numRowsAffected() != end - first)
            return fail(u"not every row was added"_s);
        first = end;
    }
    return {};
}

Outcome Recordset::updateRow()
{
    const std::optional<QVariant> key = currentRowKey();
    if (!key)
        return Failure{m_error};
    if (m_changes.isEmpty())
        return {};

    QStringList assignments;
    for (const auto& change : m_changes)
        assignments.append(quotedIdentifier(change.first) + u" = ?"_s);
    const QString sql
        = u"UPDATE "_s + quotedTable() + u" SET "_s + assignments.join(u", ") + u" WHERE "_s + quotedKey() + u" = ?"_s;
    QSqlQuery query(m_connection->database());
    query.prepare(sql);
    for (const auto& change : m_changes)
        query.addBindValue(change.second);
    // The key is bound last because its placeholder stands after every SET placeholder.
    query.addBindValue(*key);
    if (!query.exec())
        return fail(query.lastError());
    // No row matched the key: deleted meanwhile or hidden from this account.
    if (query.numRowsAffected() != 1)
        return fail(u"the row is gone"_s);
    // Only selected columns are mirrored in the cache; others change on the server alone.
    for (const auto& change : m_changes) {
        const int index = columnIndex(change.first);
        if (index >= 0)
            m_rows[m_position][index] = change.second;
    }
    return {};
}

Outcome Recordset::addToField(const QString& column, int delta)
{
    const std::optional<QVariant> key = currentRowKey();
    if (!key)
        return Failure{m_error};
    const int index = columnIndex(column);
    if (index < 0)
        return fail(u"the row has no such column"_s);
    const QString target = quotedIdentifier(column);
    // COALESCE makes a null count start at zero: null plus 3 stores 3, and RETURNING sends the
    // server's new value back for the cache.
    const QString sql = u"UPDATE "_s + quotedTable() + u" SET "_s + target + u" = COALESCE("_s + target
        + u", 0) + ? WHERE "_s + quotedKey() + u" = ? RETURNING "_s + target;
    QSqlQuery query(m_connection->database());
    query.prepare(sql);
    query.addBindValue(delta);
    query.addBindValue(*key);
    // A statement that ran but returned no row sets no error, which means no row had the key.
    if (!query.exec() || !query.next())
        return query.lastError().isValid() ? fail(query.lastError()) : fail(u"the row is gone"_s);
    m_rows[m_position][index] = query.value(0);
    return {};
}

Outcome Recordset::deleteCurrent()
{
    const std::optional<QVariant> key = currentRowKey();
    if (!key)
        return Failure{m_error};
    QSqlQuery query(m_connection->database());
    query.prepare(u"DELETE FROM "_s + quotedTable() + u" WHERE "_s + quotedKey() + u" = ?"_s);
    query.addBindValue(*key);
    if (!query.exec())
        return fail(query.lastError());
    // The following row moves into m_position, so the recordset now stands on it without a
    // moveNext.
    m_rows.removeAt(m_position);
    return {};
}

} // namespace catalogue
