// Adding one row through a recordset opened on a whole table: on 1,000,000 rows against an empty
// table, and against the same INSERT sent directly; the sign-in lookup on 100,000 accounts against
// one of ten; the search of shared files for a keyword that three of them hold, on 1,000,000 files
// of which 100,000 shared against 10,000 of which 1,000. On SQLite and PostgreSQL, both catalogues
// open side by side.
#include "Measure.h"
#include "PublicSearch.h"
#include "account/PasswordHash.h"
#include "account/qjhs.h"
#include "catalogue/Recordset.h"
#include "catalogue/Statements.h"
#include "support/TestCatalogue.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <memory>

using namespace Qt::StringLiterals;
using namespace catalogue;
using testing::Engine;

namespace {

constexpr int kRowsPerRun = 100;

void fill(testing::TestCatalogue& tc, const QString& table, int rows)
{
    QSqlDatabase db = tc.db();
    QSqlQuery q(db);
    if (tc.engine() == Engine::Postgres) {
        if (table == u"lbname")
            q.exec(u"INSERT INTO lbname (us, name, siz, \"date\", lx) SELECT 'u' || (g % 1000), g || 'f.doc', '0.001M',"
                   " current_date, 'docsu\\docs' FROM generate_series(1, %1) g"_s.arg(rows));
        else
            q.exec(
                u"INSERT INTO name (us, password, jb) SELECT 'user' || g, 'x', 1 FROM generate_series(1, %1) g"_s.arg(
                    rows));
        // Let the bulk load settle (visibility map, statistics, dirty pages), as a live catalogue has.
        q.exec(u"VACUUM ANALYZE"_s);
        return;
    }
    q.exec(u"WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < %1) "_s.arg(rows)
        + (table == u"lbname"
                ? u"INSERT INTO lbname (us, name, siz, \"date\", lx) SELECT 'u' || (n % 1000), n || 'f.doc', '0.001M',"
                  " date('now'), 'docsu\\docs' FROM g"_s
                : u"INSERT INTO name (us, password, jb) SELECT 'user' || n, 'x', 1 FROM g"_s));
    q.exec(u"ANALYZE"_s);
}

// Shared files, three of which hold the keyword.
void share(testing::TestCatalogue& tc, int files)
{
    if (tc.engine() == Engine::Postgres) {
        tc.exec(u"INSERT INTO lbname (us, name, siz, lx) SELECT 'u' || (g % 1000),"
                " CASE WHEN g <= 3 THEN g || 'needle.doc' ELSE g || 's.doc' END, '0.001M', '共享'"
                " FROM generate_series(1, %1) g"_s.arg(files));
        tc.exec(u"VACUUM ANALYZE lbname"_s);
        return;
    }
    tc.exec(u"WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < %1)"
            " INSERT INTO lbname (us, name, siz, lx) SELECT 'u' || (n % 1000),"
            " CASE WHEN n <= 3 THEN n || 'needle.doc' ELSE n || 's.doc' END, '0.001M', '共享' FROM g"_s.arg(files));
    tc.exec(u"ANALYZE"_s);
}

// A catalogue of its own with its connection open. Its owner fills it, so that the statistics
// after a bulk load are up to date, as autovacuum keeps them on a live catalogue.
struct Side {
    explicit Side(Engine engine)
        : tc(std::make_unique<testing::TestCatalogue>(engine, QString(), testing::TestCatalogue::Account::Owner))
    {
        if (!tc->ready())
            return;
        tc->db();
        connectionString = qjhs::Session::catalogueConnectionString();
        ready = conn.open(connectionString).ok();
    }
    int count(const QString& table) { return tc->scalar(u"select count(*) from "_s + table).toInt(); }

    std::unique_ptr<testing::TestCatalogue> tc;
    QString connectionString;
    Connection conn;
    bool ready = false;
};

// Seconds to add kRowsPerRun rows, each through a recordset on the whole table or sent directly.
double addRows(Side& side, bool bare)
{
    static int serial = 0;
    const int before = side.count(u"lbname"_s);
    const double seconds = bench::timed([&] {
        for (int i = 0; i < kRowsPerRun; ++i, ++serial) {
            const QString name = QString::number(serial) + u"bench.doc"_s;
            if (bare) {
                QSqlQuery q(side.conn.database());
                q.prepare(u"INSERT INTO lbname (us, name, siz) VALUES (?, ?, ?) RETURNING id"_s);
                q.addBindValue(u"bench"_s);
                q.addBindValue(name);
                q.addBindValue(u"0.000M"_s);
                bench::require(q.exec() && q.next(), "the direct INSERT");
                continue;
            }
            Recordset rs;
            rs.open(statements::allFiles(), side.conn, CursorType::Keyset, LockType::Optimistic);
            rs.addNew();
            rs.setField(u"us"_s, u"bench"_s);
            rs.setField(u"name"_s, name);
            rs.setField(u"siz"_s, u"0.000M"_s);
            bench::require(rs.update().ok(), "the recordset's INSERT");
        }
    });
    bench::require(side.count(u"lbname"_s) == before + kRowsPerRun, "every row arrived");
    return seconds;
}

// Seconds for the sign-in lookup of one account, twenty times.
double lookUp(Side& side)
{
    return bench::timed([&] {
        for (int i = 0; i < 20; ++i) {
            Recordset rs;
            rs.open(statements::accountByName(u"alice"_s), side.conn, CursorType::Keyset, LockType::Optimistic);
            bench::require(passwords::isHash(rs.field(u"password"_s).toString()), "the account is found");
        }
    });
}

} // namespace

int main(int argc, char* argv[])
try {
    QCoreApplication app(argc, argv);
    for (Engine engine : testing::kEngines) {
        const QByteArray name = testing::engineName(engine).toLatin1();
        Side empty(engine);
        Side full(engine);
        if (!empty.ready || !full.ready) {
            std::printf("%s: skipped\n", name.constData());
            continue;
        }
        fill(*full.tc, u"lbname"_s, 1000000);
        // The first inserts after a bulk load touch cold pages: warm both sides up.
        addRows(empty, true);
        addRows(full, true);
        bench::report(QByteArray(name + " add row, 1,000,000 vs empty").constData(), "s",
            bench::interleaved([&] { return addRows(full, false); }, [&] { return addRows(empty, false); }), 1.5);
        bench::report(QByteArray(name + " add row, recordset vs direct").constData(), "s",
            bench::interleaved([&] { return addRows(full, false); }, [&] { return addRows(full, true); }), 1.5);

        Side few(engine);
        Side many(engine);
        const QString stored = passwords::hash(u"Secret1"_s).value();
        fill(*few.tc, u"name"_s, 10);
        fill(*many.tc, u"name"_s, 100000);
        few.tc->addAccount(u"alice"_s, stored);
        many.tc->addAccount(u"alice"_s, stored);
        bench::report(QByteArray(name + " sign-in lookup, 100,000 vs 10").constData(), "s",
            bench::interleaved([&] { return lookUp(many); }, [&] { return lookUp(few); }), 2);

        // A tenth of the files shared, as the catalogue grows.
        Side small(engine);
        Side large(engine);
        fill(*small.tc, u"lbname"_s, 9000);
        share(*small.tc, 1000);
        fill(*large.tc, u"lbname"_s, 900000);
        share(*large.tc, 100000);
        // SQLite has no index for a keyword anywhere in a name: its figure is what it is.
        bench::report(QByteArray(name + " search, 1,000,000 vs 10,000").constData(), "s",
            bench::interleaved(
                [&] { return bench::hundredSearches(large.conn); }, [&] { return bench::hundredSearches(small.conn); }),
            engine == Engine::Postgres ? 2 : 0);
    }
    return 0;
} catch (const bench::RunFailed& run) {
    return bench::failed(run);
}
