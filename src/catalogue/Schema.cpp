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

// A file's name is text, not bpchar: the trigram index of the search takes text alone. Every
// other column ignores trailing blanks in comparisons as bpchar does; for the name, no stored
// value has any (this trigger) and the statements compare with none.
const QString kNameTrimFunction = u"CREATE OR REPLACE FUNCTION lbname_name_rtrim() RETURNS trigger"
                                  " LANGUAGE plpgsql AS $$BEGIN NEW.name := rtrim(NEW.name); RETURN NEW; END$$"_s;
const QString kNameTrimTrigger = u"CREATE TRIGGER lbname_name_rtrim BEFORE INSERT OR UPDATE OF name ON lbname"
                                 " FOR EACH ROW EXECUTE FUNCTION lbname_name_rtrim()"_s;

QStringList postgresSchema()
{
    return {
        u"CREATE TABLE name (us bpchar NOT NULL UNIQUE, password bpchar, jb integer, id serial PRIMARY KEY)"_s,
        u"CREATE TABLE fwjj (iad serial PRIMARY KEY, ind integer, wjj bpchar, us bpchar)"_s,
        u"CREATE TABLE lbname (us bpchar, name text, url bpchar, siz bpchar, \"date\" date, bz bpchar,"
        " path bpchar, lx bpchar, id serial PRIMARY KEY)"_s,
        kNameTrimFunction,
        kNameTrimTrigger,
    };
}

struct Index {
    QString name;
    QString statement;
    // PostgreSQL's pg_trgm, which the database's owner may add, and not every server has.
    bool trigrams = false;
};

// By name. The partial indexes hold the public files alone, so that a search reads those and not
// the whole table; on PostgreSQL the trigram index then finds the names that hold the keyword
// anywhere (SQLite has no index for that: it reads every public name).
QList<Index> indexes(bool postgres)
{
    QList<Index> all{
        {u"fwjj_us"_s, u"CREATE INDEX fwjj_us ON fwjj (us)"_s},
        {u"lbname_us"_s, u"CREATE INDEX lbname_us ON lbname (us)"_s},
        {u"lbname_lx"_s, u"CREATE INDEX lbname_lx ON lbname (lx)"_s},
        {u"lbname_name"_s, u"CREATE INDEX lbname_name ON lbname (name)"_s},
        {u"lbname_public_names"_s, u"CREATE INDEX lbname_public_names ON lbname (name) WHERE lx = '共享'"_s},
    };
    if (postgres)
        all.append({u"lbname_public_name_trigrams"_s,
            u"CREATE INDEX lbname_public_name_trigrams ON lbname USING gin (name gin_trgm_ops) WHERE lx = '共享'"_s,
            true});
    return all;
}

// Adds pg_trgm to the database unless it is there: a trusted extension, which its owner may add.
bool haveTrigrams(QSqlQuery& query)
{
    if (query.exec(u"SELECT 1 FROM pg_extension WHERE extname = 'pg_trgm'"_s) && query.next())
        return true;
    return query.exec(u"CREATE EXTENSION IF NOT EXISTS pg_trgm"_s);
}

// Makes the indexes the catalogue lacks; the reasons of those that could not be made.
QStringList makeMissingIndexes(QSqlDatabase& db, bool postgres)
{
    QSqlQuery query(db);
    // An index that a concurrent build left unfinished is there by name but not usable.
    const QString present = postgres
        ? u"SELECT c.relname, i.indisvalid FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid"
          " JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema()"_s
        : u"SELECT name, 1 FROM sqlite_master WHERE type = 'index'"_s;
    QStringList usable;
    QStringList unfinished;
    if (query.exec(present)) {
        while (query.next())
            (query.value(1).toBool() ? usable : unfinished).append(query.value(0).toString());
    }
    // On PostgreSQL a build takes no lock that stops other clients' writes, and gives up rather
    // than queue behind their transactions.
    if (postgres)
        query.exec(u"SET lock_timeout = '2s'"_s);
    QStringList failures;
    for (const Index& index : indexes(postgres)) {
        if (usable.contains(index.name))
            continue;
        bool made = false;
        if (postgres) {
            made = (!index.trigrams || haveTrigrams(query))
                && (!unfinished.contains(index.name) || query.exec(u"DROP INDEX CONCURRENTLY "_s + index.name))
                && query.exec(QString(index.statement).replace(u"CREATE INDEX "_s, u"CREATE INDEX CONCURRENTLY "_s));
        } else {
            made = query.exec(index.statement);
        }
        if (!made)
            failures.append(index.name + u": "_s + query.lastError().text());
    }
    if (postgres)
        query.exec(u"RESET lock_timeout"_s);
    return failures;
}

void logMissing(const QStringList& failures)
{
    for (const QString& failure : failures)
        qCInfo(lcCatalogue) << "the catalogue lacks an index that could not be made now (its owner can make it,"
                               " with quillory --init-catalogue):"
                            << failure;
}

// The tables of ours the catalogue lacks; nothing when it cannot be read.
// The catalogue's tables that are missing, and those there that this account may not read.
struct Tables {
    QStringList missing;
    QStringList unreadable;
};

std::optional<Tables> lookAtTables(QSqlDatabase& db, bool postgres, QString& why)
{
    QSqlQuery probe(db);
    // PostgreSQL: the system catalogue, which shows every table, not only those the account may
    // read (information_schema's view): a table it may not read is not a missing one.
    const QString existing = postgres
        ? u"SELECT c.relname, has_schema_privilege(n.oid, 'USAGE') AND has_table_privilege(c.oid, 'SELECT')"
          " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
          " WHERE n.nspname = coalesce(current_schema(), 'public') AND c.relkind IN ('r', 'p')"
          " AND c.relname IN ('name', 'fwjj', 'lbname') ORDER BY 1"_s
        : u"SELECT name, 1 FROM sqlite_master WHERE type = 'table' AND name IN ('name', 'fwjj', 'lbname')"_s;
    if (!probe.exec(existing)) {
        why = probe.lastError().text();
        return std::nullopt;
    }
    Tables tables{{u"name"_s, u"fwjj"_s, u"lbname"_s}, {}};
    while (probe.next()) {
        tables.missing.removeAll(probe.value(0).toString());
        if (!probe.value(1).toBool())
            tables.unreadable.append(probe.value(0).toString());
    }
    return tables;
}

} // namespace

Outcome inOneTransaction(QSqlDatabase& db, const QStringList& statements)
{
    if (!db.transaction())
        return Failure{db.lastError().text()};
    QSqlQuery query(db);
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            const QString why = query.lastError().text();
            query.finish();
            db.rollback();
            return Failure{why};
        }
    }
    query.finish();
    if (!db.commit())
        return Failure{db.lastError().text()};
    return {};
}

Outcome ensureSchema(QSqlDatabase& db, bool postgres)
{
    // Also proves the file or server really is a catalogue we can read.
    QString why;
    const std::optional<Tables> tables = lookAtTables(db, postgres, why);
    if (!tables)
        return Failure{u"the catalogue cannot be read: "_s + why};
    if (!tables->unreadable.isEmpty())
        return Failure{u"this account may not read the catalogue's tables "_s + tables->unreadable.join(u", "_s)
            + u" (the catalogue's owner grants it: scripts/catalogue-role.sh)"_s};
    const QStringList& missing = tables->missing;
    if (missing.isEmpty()) {
        ensureIndexes(db, postgres);
        return {};
    }
    if (missing.size() != 3)
        return Failure{u"the catalogue lacks the tables "_s + missing.join(u", "_s)};

    QStringList statements = postgres ? postgresSchema() : sqliteSchema();
    for (const Index& index : indexes(postgres)) {
        if (!index.trigrams)
            statements.append(index.statement);
    }
    if (Outcome made = inOneTransaction(db, statements); !made) {
        // Two clients that start on an empty catalogue at once both find it empty: the one that
        // loses finds the other's tables.
        const std::optional<Tables> now = lookAtTables(db, postgres, why);
        if (now && now->missing.isEmpty())
            return {};
        return Failure{u"the catalogue is empty and this account cannot create its tables "
                       "(the catalogue's owner does, with quillory --init-catalogue): "_s
            + made.failure().reason};
    }
    // Outside the tables' transaction: a server without pg_trgm still gets its catalogue.
    logMissing(makeMissingIndexes(db, postgres));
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
    logMissing(makeMissingIndexes(db, postgres));
}

Result<QStringList> upgradeSchema(QSqlDatabase& db, bool postgres)
{
    QStringList trimmed;
    if (postgres) {
        QSqlQuery query(db);
        if (!query.exec(u"SELECT udt_name FROM information_schema.columns WHERE table_schema = current_schema()"
                        " AND table_name = 'lbname' AND column_name = 'name'"_s)
            || !query.next())
            return Failure{u"the catalogue's file table cannot be read: "_s + query.lastError().text()};
        QStringList statements;
        // Catalogues made before kept the name as bpchar, with the trailing blanks it was given.
        if (query.value(0).toString() == u"bpchar") {
            if (!query.exec(u"SELECT rtrim(name), octet_length(name) - octet_length(rtrim(name)) FROM lbname"
                            " WHERE octet_length(name) > octet_length(rtrim(name))"_s))
                return Failure{u"the catalogue's file table cannot be read: "_s + query.lastError().text()};
            while (query.next())
                trimmed.append(query.value(0).toString() + QString(query.value(1).toInt(), u' '));
            statements.append(u"ALTER TABLE lbname ALTER COLUMN name TYPE text USING rtrim(name)"_s);
        }
        statements << kNameTrimFunction << u"DROP TRIGGER IF EXISTS lbname_name_rtrim ON lbname"_s << kNameTrimTrigger;
        query.finish();
        if (Outcome upgraded = inOneTransaction(db, statements); !upgraded)
            return upgraded.failure();
    }
    if (const QStringList failures = makeMissingIndexes(db, postgres); !failures.isEmpty())
        return Failure{u"the catalogue works, but lacks the indexes "_s + failures.join(u"; "_s)};
    return trimmed;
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
