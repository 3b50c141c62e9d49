// Adding one row through a recordset opened on a whole table, on an empty table and on one of
// 1,000,000 rows, and the sign-in lookup on 100,000 accounts, on SQLite and PostgreSQL.
#include "account/PasswordHash.h"
#include "account/qjhs.h"
#include "catalogue/Recordset.h"
#include "catalogue/Statements.h"
#include "support/TestCatalogue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace catalogue;
using testing::Engine;

namespace {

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
}

// Median microseconds of adding one lbname row through a recordset on the whole table, or
// (bare) of the same INSERT sent directly, which is what the engine itself costs.
double addOneRow(Connection& conn, int repeats, bool bare = false)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (bare) {
            {
                // The statement commits when it is finalised, so the timing includes its end.
                QSqlQuery q(conn.database());
                q.prepare(u"INSERT INTO lbname (us, name, siz) VALUES (?, ?, ?) RETURNING id"_s);
                q.addBindValue(u"bare"_s);
                q.addBindValue(QString(QString::number(i) + u"bare.doc"_s));
                q.addBindValue(u"0.000M"_s);
                q.exec();
                q.next();
            }
            times.push_back(timer.nsecsElapsed() / 1000.0);
            continue;
        }
        Recordset rs;
        rs.open(statements::allFiles(), conn, CursorType::Keyset, LockType::Optimistic);
        rs.addNew();
        rs.setField(u"us"_s, u"bench"_s);
        rs.setField(u"name"_s, QString(QString::number(i) + u"bench.doc"_s));
        rs.setField(u"siz"_s, u"0.000M"_s);
        (void)rs.update();
        times.push_back(timer.nsecsElapsed() / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void benchAdd(Engine engine)
{
    double empty = 0;
    double full = 0;
    double bareEmpty = 0;
    double bareFull = 0;
    {
        testing::TestCatalogue tc(engine);
        if (!tc.ready()) {
            std::printf("%s: skipped (%s)\n", qPrintable(testing::engineName(engine)), qPrintable(tc.skipReason()));
            return;
        }
        tc.db();
        Connection conn;
        (void)conn.open(qjhs::Session::catalogueConnectionString());
        addOneRow(conn, 300, true); // warm-up: the first inserts after a load touch cold pages
        empty = addOneRow(conn, 300);
        bareEmpty = addOneRow(conn, 300, true);
    }
    {
        testing::TestCatalogue tc(engine);
        tc.db();
        fill(tc, u"lbname"_s, 1000000);
        Connection conn;
        (void)conn.open(qjhs::Session::catalogueConnectionString());
        addOneRow(conn, 300, true);
        full = addOneRow(conn, 300);
        bareFull = addOneRow(conn, 300, true);
    }
    std::printf("%-8s add one row through a recordset: empty table %.1f us, 1,000,000 rows %.1f us, ratio %.2f"
                " (target <= 1.5)\n",
        qPrintable(testing::engineName(engine)), empty, full, full / empty);
    std::printf("%-8s the same INSERT sent directly:    empty table %.1f us, 1,000,000 rows %.1f us, ratio %.2f\n",
        qPrintable(testing::engineName(engine)), bareEmpty, bareFull, bareFull / bareEmpty);
    std::printf("%-8s recordset against the direct INSERT on 1,000,000 rows: ratio %.2f\n",
        qPrintable(testing::engineName(engine)), full / bareFull);
}

void benchSignIn(Engine engine)
{
    testing::TestCatalogue tc(engine);
    if (!tc.ready())
        return;
    tc.db();
    fill(tc, u"name"_s, 100000);
    tc.addAccount(u"alice"_s, passwords::hash(u"Secret1"_s).value());
    Connection conn;
    (void)conn.open(qjhs::Session::catalogueConnectionString());
    std::vector<double> lookup;
    std::vector<double> whole;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        Recordset rs;
        rs.open(statements::accountByName(u"alice"_s), conn, CursorType::Keyset, LockType::Optimistic);
        const QString stored = rs.field(u"password"_s).toString();
        lookup.push_back(timer.nsecsElapsed() / 1e6);
        passwords::verify(stored, u"Secret1"_s);
        whole.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(lookup.begin(), lookup.end());
    std::sort(whole.begin(), whole.end());
    std::printf("%-8s sign-in on 100,000 accounts: lookup %.2f ms, with Argon2id verification %.1f ms\n",
        qPrintable(testing::engineName(engine)), lookup[10], whole[10]);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    for (Engine engine : testing::kEngines) {
        benchAdd(engine);
        benchSignIn(engine);
    }
    return 0;
}
