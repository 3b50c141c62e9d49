/*
 * Wraps Qt SQL behind a connection-string and recordset interface. Connection registers one
 * uniquely named Qt database connection, opens it from a parsed connection string, and closes it
 * after a failed ping so that the next open() connects again. Recordset keeps a statement and runs
 * it on the first read, copying every row into memory. Writes go back through statements keyed on
 * the table's key column, found with keyColumn() for the table named after FROM, and each write
 * also updates the in-memory copy of the current row. Every failure passes through fail(), which
 * records the text and checks the connection.
 */
#include "Catalogue.h"

#include "CatalogueSchema.h"
#include "Logging.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace catalogue {

using namespace Qt::StringLiterals;

namespace {

const QString kSqlite = u"QSQLITE"_s;

QString quotedIdentifier(const QString& name)
{
    // Doubles any embedded quote and wraps the name in quotes, so my"col becomes "my""col" and
    // cannot end the identifier early.
    return u'"' + QString(name).replace(u'"', u"\"\""_s) + u'"';
}

} // namespace

// ---- ConnectionString ----

ConnectionString ConnectionString::parse(const QString& text)
{
    ConnectionString result;
    // Empty fields are skipped and a field without '=' is ignored. Keys are trimmed and
    // lowercased, values are kept as written, and a repeated key overwrites the earlier one. For
    // example "Provider=QSQLITE;Data Source=cat.db" gives provider QSQLITE and dataSource cat.db.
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
    // Persist Security Info is always written, and parse() ignores that key, so parsing this text
    // gives back the same five fields.
    return u"Provider="_s + provider + u";Persist Security Info=True;user ID="_s + user + u";password="_s + password
        + u";Initial Catalog="_s + catalog + u";Data Source="_s + dataSource;
}

// ---- Connection ----

Connection::Connection()
{
    static QAtomicInt counter;
    // Each Connection gets its own registration name (quillory-catalogue-0, -1, …), so two of them
    // never share one Qt connection.
    m_name = u"quillory-catalogue-"_s + QString::number(counter.fetchAndAddRelaxed(1));
}

Connection::~Connection()
{
    if (QSqlDatabase::contains(m_name)) {
        {
            // The handle lives in its own scope so that it is destroyed before removeDatabase(),
            // which expects no copy of the connection to remain.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

int Connection::open(const QString& connectionString)
{
    if (isOpen())
        return kAlreadyOpen;

    const ConnectionString fields = ConnectionString::parse(connectionString);
    // Drops a leftover registration, for example from an earlier failed open or one closed by
    // checkAlive(), before registering again under the same name.
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
    if (!QSqlDatabase::isDriverAvailable(fields.provider)) {
        qCWarning(lcCatalogue) << "no catalogue driver" << fields.provider;
        return kProviderNotFound;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(fields.provider, m_name);
    const bool sqlite = fields.provider == kSqlite;
    if (sqlite) {
        // SQLite creates the file but not its folder, so the parent path is made first; the busy
        // timeout makes a locked file wait up to 5000 ms instead of failing at once.
        QDir().mkpath(QFileInfo(fields.dataSource).absolutePath());
        db.setDatabaseName(fields.dataSource);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    } else {
        // "host" or "host,port", as the deployment's data source names it.
        const QStringList hostAndPort = fields.dataSource.split(u',');
        // A data source of "host,5432" gives host "host" and port 5432; with no comma, the
        // driver's default port stays.
        db.setHostName(hostAndPort.value(0).trimmed());
        if (hostAndPort.size() > 1)
            db.setPort(hostAndPort.value(1).trimmed().toInt());
        db.setDatabaseName(fields.catalog);
        db.setUserName(fields.user);
        db.setPassword(fields.password);
        db.setConnectOptions(u"connect_timeout=5"_s);
    }

    // On failure the registration is left in place; the next open() removes it at the check above.
    if (!db.open()) {
        qCWarning(lcCatalogue) << "catalogue unreachable:" << db.lastError().databaseText();
        return kGenericFailure;
    }
    QSqlQuery session(db);
    const bool prepared = sqlite ? session.exec(u"PRAGMA case_sensitive_like = true"_s) : true;
    if (!prepared || !ensureSchema(db, !sqlite)) {
        db.close();
        return kGenericFailure;
    }
    return kNoError;
}

bool Connection::isOpen() const
{
    // Checks the registration first, so a Connection that never opened reads as closed.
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
    // A failed ping closes the connection, so isOpen() turns false and callers open it again.
    if (!ping.exec(u"SELECT 1"_s)) {
        qCWarning(lcCatalogue) << "catalogue connection lost; it is opened again at the next use";
        db.close();
    }
}

// ---- Recordset ----

void Recordset::open(const QString& statement, Connection& connection, CursorType, LockType lock)
{
    // Every cursor type materialises its rows, which gives the exact counts callers rely on.
    *this = Recordset();
    // Assigning a fresh Recordset first drops rows, changes, position and errors from any earlier
    // statement. The cursor type is not kept.
    m_connection = &connection;
    m_statement = statement;
    m_lock = lock;
    static const QRegularExpression fromTable(u"^\\s*select\\s.*?\\sfrom\\s+(\\w+)"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Takes the first word after the first FROM of a SELECT: "select * from Files where …" gives
    // Files. Any other statement leaves the table empty.
    m_table = fromTable.match(statement).captured(1);
}

bool Recordset::fail(const QString& text)
{
    // Returns false so callers can write return fail(…); the error text stays until the next
    // open().
    m_error = text;
    qCWarning(lcCatalogue) << "catalogue statement failed:" << text;
    if (m_connection)
        m_connection->checkAlive();
    return false;
}

bool Recordset::ensureRead()
{
    if (m_executed)
        return m_error.isEmpty();
    // Set before the statement runs, so a failing statement runs only once; later calls just
    // report whether it succeeded.
    m_executed = true;
    if (!m_connection || !m_connection->isOpen())
        return fail(u"the catalogue is not open"_s);

    QSqlQuery query(m_connection->database());
    query.setForwardOnly(true);
    if (!query.exec(m_statement))
        return fail(query.lastError().text());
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

int Recordset::columnIndex(const QString& column) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        // Matches names case-insensitively, and the first match wins; -1 means the statement
        // returned no such column.
        if (m_columns.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool Recordset::eof()
{
    // A failed statement reads as end of rows, so loops over eof() simply end.
    return !ensureRead() || m_position >= m_rows.size();
}

int Recordset::recordCount()
{
    // -1 tells a failed statement apart from an empty result.
    return ensureRead() ? int(m_rows.size()) : -1;
}

QVariant Recordset::field(const QString& column)
{
    // While a row is being added, reads see only the values set since addNew(), and a column not
    // yet set reads as null.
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
    for (auto& change : m_changes) {
        // Setting one column twice, in any case, keeps one change with the last value; first-set
        // order decides the column order in the INSERT or UPDATE.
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
    // The current row and the rows in memory are left as they are; only the pending changes are
    // cleared.
    m_changes.clear();
}

bool Recordset::update()
{
    if (m_lock == LockType::ReadOnly)
        return fail(u"the recordset is read-only"_s);
    if (keyColumn(m_table).isEmpty())
        return fail(u"rows of this statement cannot be written"_s);
    if (!m_connection || !m_connection->isOpen())
        return fail(u"the catalogue is not open"_s);
    // Pending changes and the adding flag are cleared whether the write succeeds or not, so a
    // failed update must set its fields again.
    const bool ok = m_adding ? insertRow() : updateRow();
    m_adding = false;
    m_changes.clear();
    return ok;
}

QString Recordset::quotedTable() const
{
    // The table name is lowercased before quoting, so Files is written to "files".
    return quotedIdentifier(m_table.toLower());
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
    const int keyIndex = columnIndex(keyColumn(m_table));
    if (keyIndex < 0) {
        fail(u"the row has no key"_s);
        return std::nullopt;
    }
    // The key comes from the copy read earlier, not from the server.
    return m_rows.at(m_position).at(keyIndex);
}

bool Recordset::insertRow()
{
    QStringList names;
    QStringList marks;
    for (const auto& change : m_changes) {
        names.append(quotedIdentifier(change.first));
        marks.append(u"?"_s);
    }
    const QString sql = u"INSERT INTO "_s + quotedTable() + u" ("_s + names.join(u", ") + u") VALUES ("_s
        + marks.join(u", ") + u") RETURNING "_s + quotedIdentifier(keyColumn(m_table));
    QSqlQuery query(m_connection->database());
    query.prepare(sql);
    for (const auto& change : m_changes)
        query.addBindValue(change.second);
    if (!query.exec() || !query.next())
        return fail(query.lastError().text());
    return true;
}

bool Recordset::updateRow()
{
    const std::optional<QVariant> key = currentRowKey();
    if (!key)
        return false;
    // With nothing set, the update succeeds without any statement.
    if (m_changes.isEmpty())
        return true;

    QStringList assignments;
    for (const auto& change : m_changes)
        assignments.append(quotedIdentifier(change.first) + u" = ?"_s);
    const QString sql = u"UPDATE "_s + quotedTable() + u" SET "_s + assignments.join(u", ") + u" WHERE "_s
        + quotedIdentifier(keyColumn(m_table)) + u" = ?"_s;
    QSqlQuery query(m_connection->database());
    query.prepare(sql);
    for (const auto& change : m_changes)
        query.addBindValue(change.second);
    query.addBindValue(*key);
    if (!query.exec())
        return fail(query.lastError().text());
    // Zero affected rows means another client deleted the row or changed its key.
    if (query.numRowsAffected() != 1)
        return fail(u"the row is gone"_s);
    // Copies the saved values into the current row; set columns that the statement did not select
    // are written to the server only.
    for (const auto& change : m_changes) {
        const int index = columnIndex(change.first);
        if (index >= 0)
            m_rows[m_position][index] = change.second;
    }
    return true;
}

bool Recordset::addToField(const QString& column, int delta)
{
    const std::optional<QVariant> key = currentRowKey();
    if (!key)
        return false;
    const int index = columnIndex(column);
    if (index < 0)
        return fail(u"the row has no such column"_s);
    const QString target = quotedIdentifier(column);
    // COALESCE counts a null as 0, so adding 3 to a null column stores 3. Reading and adding
    // happen in one statement, and RETURNING gives the stored total.
    const QString sql = u"UPDATE "_s + quotedTable() + u" SET "_s + target + u" = COALESCE("_s + target
        + u", 0) + ? WHERE "_s + quotedIdentifier(keyColumn(m_table)) + u" = ? RETURNING "_s + target;
    QSqlQuery query(m_connection->database());
    query.prepare(sql);
    query.addBindValue(delta);
    query.addBindValue(*key);
    if (!query.exec() || !query.next())
        return fail(query.lastError().text().isEmpty() ? u"the row is gone"_s : query.lastError().text());
    m_rows[m_position][index] = query.value(0);
    return true;
}

bool Recordset::deleteCurrent()
{
    const std::optional<QVariant> key = currentRowKey();
    if (!key)
        return false;
    QSqlQuery query(m_connection->database());
    query.prepare(u"DELETE FROM "_s + quotedTable() + u" WHERE "_s + quotedIdentifier(keyColumn(m_table)) + u" = ?"_s);
    query.addBindValue(*key);
    if (!query.exec())
        return fail(query.lastError().text());
    // The following row moves up to m_position and becomes current without moveNext(); moving next
    // would skip it.
    m_rows.removeAt(m_position);
    return true;
}

} // namespace catalogue
