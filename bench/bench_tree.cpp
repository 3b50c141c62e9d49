// Building the folder tree from N folders and listing a folder of N rows, for N = 1,000 and
// 10,000, on SQLite and PostgreSQL: the times and how they grow (target: linear, ratio <= 12).
#include "main/Formwl.h"
#include "support/App.h"
#include "support/TestCatalogue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTreeWidget>

#include <cstdio>

using namespace Qt::StringLiterals;
using testing::Engine;

namespace {

struct Times {
    double tree = 0;
    double listing = 0;
};

Times measure(Engine engine, int n, bool* skipped)
{
    testing::TestCatalogue tc(engine);
    if (!tc.ready()) {
        *skipped = true;
        return {};
    }
    QSqlDatabase db = tc.db();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(u"INSERT INTO fwjj (ind, wjj, us) VALUES (?, ?, 'alice')"_s);
    for (int i = 0; i < n; ++i) {
        // Every tenth folder is top level, the others nest under the one before.
        insert.addBindValue(i % 10 == 0 ? 0 : i);
        insert.addBindValue(QString(u"目录"_s + QString::number(i)));
        insert.exec();
    }
    insert.prepare(
        u"INSERT INTO lbname (us, name, siz, \"date\", bz, lx) VALUES ('alice', ?, '0.001M', ?, 'r', 'docsalice\\docs')"_s);
    for (int i = 0; i < n; ++i) {
        insert.addBindValue(QString(QString::number(i) + u"f.doc"_s));
        insert.addBindValue(QDate(2026, 12, 13));
        insert.exec();
    }
    db.commit();
    QSqlQuery(db).exec(u"ANALYZE"_s);

    testing::App ui;
    ui.session.UserName = u"alice"_s;
    QElapsedTimer timer;
    timer.start();
    Formwl* w = toolkit::Windows::instance().load<Formwl>();
    Times times;
    times.tree = timer.nsecsElapsed() / 1e6;
    w->CurrentFolderName = u"docs"_s;
    timer.restart();
    w->TV->clearSelection();
    w->TV_Click();
    times.listing = timer.nsecsElapsed() / 1e6;
    return times;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    for (Engine engine : testing::kEngines) {
        bool skipped = false;
        measure(engine, 200, &skipped); // warm-up
        const Times small = measure(engine, 1000, &skipped);
        const Times large = measure(engine, 10000, &skipped);
        if (skipped) {
            std::printf("%s: skipped\n", qPrintable(testing::engineName(engine)));
            continue;
        }
        std::printf("%-8s tree: 1,000 folders %.1f ms, 10,000 %.1f ms, growth %.1f (target <= 12)\n",
            qPrintable(testing::engineName(engine)), small.tree, large.tree, large.tree / small.tree);
        std::printf("%-8s listing: 1,000 rows %.1f ms, 10,000 %.1f ms, growth %.1f (target <= 12)\n",
            qPrintable(testing::engineName(engine)), small.listing, large.listing, large.listing / small.listing);
    }
    return 0;
}
