#include "Schema.h"

#include "platform/Logging.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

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
        u"CREATE INDEX fwjj_us ON fwjj (us)"_s,
        u"CREATE INDEX lbname_us ON lbname (us)"_s,
        u"CREATE INDEX lbname_name ON lbname (name)"_s,
    };
}

QStringList postgresSchema()
{
    return {
        u"CREATE TABLE name (us bpchar NOT NULL UNIQUE, password bpchar, jb integer, id serial PRIMARY KEY)"_s,
        u"CREATE TABLE fwjj (iad serial PRIMARY KEY, ind integer, wjj bpchar, us bpchar)"_s,
        u"CREATE TABLE lbname (us bpchar, name bpchar, url bpchar, siz bpchar, \"date\" date, bz bpchar,"
        " path bpchar, lx bpchar, id serial PRIMARY KEY)"_s,
        u"CREATE INDEX fwjj_us ON fwjj (us)"_s,
        u"CREATE INDEX lbname_us ON lbname (us)"_s,
        u"CREATE INDEX lbname_name ON lbname (name)"_s,
    };
}

} // namespace

bool ensureSchema(QSqlDatabase& db, bool postgres)
{
    // Also proves the file or server really is a catalogue we can read.
    QSqlQuery probe(db);
    const QString existing = postgres
        ? u"SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()"
          " AND table_name IN ('name', 'fwjj', 'lbname')"_s
        : u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('name', 'fwjj', 'lbname')"_s;
    if (!probe.exec(existing) || !probe.next()) {
        qCWarning(lcCatalogue) << "catalogue unreadable:" << probe.lastError().text();
        return false;
    }
    const int tables = probe.value(0).toInt();
    if (tables == 3)
        return true;
    if (tables != 0) {
        qCWarning(lcCatalogue) << "catalogue holds only some of its tables";
        return false;
    }

    if (!db.transaction())
        return false;
    QSqlQuery create(db);
    for (const QString& statement : postgres ? postgresSchema() : sqliteSchema()) {
        if (!create.exec(statement)) {
            qCWarning(lcCatalogue) << "could not create the catalogue:" << create.lastError().text();
            db.rollback();
            return false;
        }
    }
    return db.commit();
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
