#include "Schema.h"

#include "platform/Logging.h"

#include <QMutex>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <optional>

namespace catalogue {

using namespace Qt::StringLiterals;

namespace {

// Columns read by position come first in the order the readers expect; the surrogate keys of
// name and lbname stand after them.
QStringList sqliteSchema()
{
    return {
        u"CREATE TABLE name (us TEXT COLLATE RTRIM NOT NULL UNIQUE, password TEXT COLLATE RTRIM,"
        " jb INTEGER, id INTEGER PRIMARY KEY AUTOINCREMENT)"_s,
        u"CREATE TABLE fwjj (iad INTEGER PRIMARY KEY AUTOINCREMENT, ind INTEGER, wjj TEXT COLLATE RTRIM,"
        " us TEXT COLLATE RTRIM)"_s,
        u"CREATE TABLE lbname (us TEXT COLLATE RTRIM, name TEXT COLLATE RTRIM, url TEXT COLLATE RTRIM,"
        " siz TEXT COLLATE RTRIM, date DATE, bz TEXT COLLATE RTRIM, path TEXT COLLATE RTRIM,"
        " lx TEXT COLLATE RTRIM, id INTEGER PRIMARY KEY AUTOINCREMENT)"_s,
    };
}

QStringList postgresSchema()
{
    return {
        u"CREATE TABLE name (us bpchar NOT NULL UNIQUE, password bpchar, jb integer, id serial PRIMARY KEY)"_s,
        u"CREATE TABLE fwjj (iad serial PRIMARY KEY, ind integer, wjj bpchar, us bpchar)"_s,
        u"CREATE TABLE lbname (us bpchar, name bpchar, url bpchar, siz bpchar, \"date\" date, bz bpchar,"
        " path bpchar, lx bpchar, id serial PRIMARY KEY)"_s,
    };
}

// The same on both engines, by name. The partial index holds the public files alone, so that a
// search, which must look at every public name (its keyword may stand anywhere in it), reads
// those and not the whole table.
const QList<std::pair<QString, QString>>& indexes()
{
    static const QList<std::pair<QString, QString>> all{
        {u"fwjj_us"_s, u"CREATE INDEX fwjj_us ON fwjj (us)"_s},
        {u"lbname_us"_s, u"CREATE INDEX lbname_us ON lbname (us)"_s},
        {u"lbname_lx"_s, u"CREATE INDEX lbname_lx ON lbname (lx)"_s},
        {u"lbname_name"_s, u"CREATE INDEX lbname_name ON lbname (name)"_s},
        {u"lbname_public_names"_s, u"CREATE INDEX lbname_public_names ON lbname (name) WHERE lx = '共享'"_s},
    };
    return all;
}

} // namespace

namespace {

// The tables of ours the catalogue lacks; nothing when it cannot be read.
std::optional<QStringList> missingTables(QSqlDatabase& db, bool postgres, QString& why)
{
    QSqlQuery probe(db);
    const QString existing = postgres
        ? u"SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()"
          " AND table_name IN ('name', 'fwjj', 'lbname')"_s
        : u"SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('name', 'fwjj', 'lbname')"_s;
    if (!probe.exec(existing)) {
        why = probe.lastError().text();
        return std::nullopt;
    }
    QStringList missing{u"name"_s, u"fwjj"_s, u"lbname"_s};
    while (probe.next())
        missing.removeAll(probe.value(0).toString());
    return missing;
}

} // namespace

Outcome ensureSchema(QSqlDatabase& db, bool postgres)
{
    // Also proves the file or server really is a catalogue we can read.
    QString why;
    const std::optional<QStringList> missing = missingTables(db, postgres, why);
    if (!missing)
        return Failure{u"the catalogue cannot be read: "_s + why};
    if (missing->isEmpty()) {
        ensureIndexes(db, postgres);
        return {};
    }
    if (missing->size() != 3)
        return Failure{u"the catalogue lacks the tables "_s + missing->join(u", "_s)};

    if (!db.transaction())
        return Failure{db.lastError().text()};
    QSqlQuery create(db);
    QStringList statements = postgres ? postgresSchema() : sqliteSchema();
    for (const auto& index : indexes())
        statements.append(index.second);
    for (const QString& statement : statements) {
        if (!create.exec(statement)) {
            why = create.lastError().text();
            create.finish();
            db.rollback();
            // Two clients that start on an empty catalogue at once both find it empty: the one
            // that loses finds the other's tables.
            const std::optional<QStringList> now = missingTables(db, postgres, why);
            if (now && now->isEmpty())
                return {};
            return Failure{u"the catalogue is empty and this account cannot create its tables "
                           "(the catalogue's owner does, with quillory --init-catalogue): "_s
                + why};
        }
    }
    if (!db.commit())
        return Failure{db.lastError().text()};
    return {};
}

void ensureIndexes(QSqlDatabase& db, bool postgres)
{
    // Once a run for each catalogue: its indexes do not go away while the program runs.
    static QMutex mutex;
    static QSet<QString> looked;
    {
        const QMutexLocker lock(&mutex);
        const QString catalogue = db.hostName() + u'\n' + db.connectOptions() + u'\n' + db.databaseName();
        if (looked.contains(catalogue))
            return;
        looked.insert(catalogue);
    }
    QSqlQuery query(db);
    // An index that a concurrent build left unfinished is there by name but not usable.
    const QString present = postgres
        ? u"SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid"
          " JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND i.indisvalid"_s
        : u"SELECT name FROM sqlite_master WHERE type = 'index'"_s;
    QStringList names;
    if (query.exec(present)) {
        while (query.next())
            names.append(query.value(0).toString());
    }
    // On PostgreSQL a build takes no lock that stops other clients' writes, and gives up rather
    // than queue behind their transactions.
    if (postgres)
        query.exec(u"SET lock_timeout = '2s'"_s);
    for (const auto& [name, statement] : indexes()) {
        if (names.contains(name))
            continue;
        bool made = false;
        if (postgres) {
            made = query.exec(u"DROP INDEX CONCURRENTLY IF EXISTS "_s + name)
                && query.exec(QString(statement).replace(u"CREATE INDEX "_s, u"CREATE INDEX CONCURRENTLY "_s));
        } else {
            made = query.exec(statement);
        }
        if (!made)
            qCInfo(lcCatalogue) << "the catalogue lacks the index" << name
                                << "and it could not be made now (its owner can make it):" << query.lastError().text();
    }
    if (postgres)
        query.exec(u"RESET lock_timeout"_s);
}

QString keyColumn(const QString& table)
{
    const QString lower = table.toLower();
    if (lower == u"fwjj")
        return u"iad"_s;
    if (lower == u"name" || lower == u"lbname")
        return u"id"_s;
    return {};
}

} // namespace catalogue
