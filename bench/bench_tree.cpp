// How the folder tree and a folder's listing grow with the catalogue: 10,000 against 1,000
// folders (and rows), on SQLite and PostgreSQL. Both users live in one catalogue; the window is
// built and the connection opened before anything is timed.
#include "Measure.h"
#include "main/Formwl.h"
#include "support/Worlds.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using testing::Engine;

namespace {

void fill(testing::TestCatalogue& tc, const QString& user, int n)
{
    QSqlDatabase db = tc.db();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(u"INSERT INTO fwjj (ind, wjj, us) VALUES (0, ?, ?)"_s);
    for (int i = 0; i < n; ++i) {
        insert.addBindValue(QString(u"f"_s + QString::number(i)));
        insert.addBindValue(user);
        insert.exec();
    }
    insert.prepare(u"INSERT INTO lbname (us, name, siz, \"date\", bz, lx) VALUES (?, ?, '0.001M', ?, 'r', ?)"_s);
    for (int i = 0; i < n; ++i) {
        insert.addBindValue(user);
        insert.addBindValue(QString(QString::number(i) + u"f.doc"_s));
        insert.addBindValue(QDate(2026, 12, 13));
        insert.addBindValue(QString(u"docs"_s + user + u"\\docs"_s));
        insert.exec();
    }
    db.commit();
    QSqlQuery(db).exec(u"ANALYZE"_s);
}

} // namespace

int main(int argc, char* argv[])
try {
    QApplication app(argc, argv);
    for (Engine engine : testing::kEngines) {
        testing::MainWindowWorld world(engine);
        if (!world.tc.ready()) {
            std::printf(
                "%s: skipped (%s)\n", qPrintable(testing::engineName(engine)), qPrintable(world.tc.skipReason()));
            continue;
        }
        world.tc.addAccount(u"small"_s, u"x"_s);
        world.tc.addAccount(u"large"_s, u"x"_s);
        fill(world.tc, u"small"_s, 1000);
        fill(world.tc, u"large"_s, 10000);
        Formwl* w = world.open(u"small"_s);
        qjhs::Session& session = world.ui.session;

        const auto tree = [&](const QString& user, int folders) {
            return [&session, w, user, folders] {
                session.UserName = user;
                const double seconds = bench::timed([w] { w->loadFolderTree(); });
                bench::require(w->TV->topLevelItem(0)->childCount() == folders, "the tree holds every folder");
                return seconds;
            };
        };
        const auto listing = [&](const QString& user, int rows) {
            return [&session, w, user, rows] {
                session.UserName = user;
                w->TV->clearSelection();
                w->CurrentFolderName = u"docs"_s;
                const double seconds = bench::timed([w] { w->TV_Click(); });
                bench::require(w->LV->topLevelItemCount() == rows, "the list holds every row");
                return seconds;
            };
        };
        const QByteArray name = testing::engineName(engine).toLatin1();
        bench::report(QByteArray(name + " tree 10,000 vs 1,000 folders").constData(), "s",
            bench::interleaved(tree(u"large"_s, 10000), tree(u"small"_s, 1000)), 12);
        bench::report(QByteArray(name + " listing 10,000 vs 1,000 rows").constData(), "s",
            bench::interleaved(listing(u"large"_s, 10000), listing(u"small"_s, 1000)), 12);
    }
    return 0;
} catch (const bench::RunFailed& run) {
    return bench::failed(run);
}
