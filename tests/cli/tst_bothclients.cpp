// The window and the command line side by side on one catalogue and store: each stores into,
// lists and deletes from the same folders as the other, whatever the folder's name (short, long,
// Chinese, with blanks, below another), and both list the same rows.
#include "account/PasswordHash.h"
#include "main/Formwl.h"
#include "support/CommandLine.h"
#include "support/Files.h"
#include "support/Worlds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using testing::StoreWorld;

namespace {

testing::Ran cli(const StoreWorld& world, const QStringList& arguments)
{
    return testing::runCli(world.local.path(), arguments);
}

QStringList cliListing(const StoreWorld& world, const QString& path)
{
    QStringList names;
    for (const QJsonValue& entry :
        QJsonDocument::fromJson(cli(world, {u"ls"_s, path, u"--json"_s}).out.toUtf8()).array())
        names.append(entry.toObject().value(u"name"_s).toString());
    names.sort();
    return names;
}

QStringList windowListing(StoreWorld& world, const QString& node)
{
    world.clickFolder(node);
    QStringList names = testing::listedNames(world.w->LV);
    names.sort();
    return names;
}

} // namespace

class TestBothClients : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameFoldersSameRows();
};

void TestBothClients::sameFoldersSameRows()
{
    StoreWorld world;
    REQUIRE_WORLD(world);
    world.tc.addAccount(u"alice"_s, passwords::hash(u"Secret1"_s).value());
    const int abcd = world.tc.addFolder(u"alice"_s, u"ab cd"_s, 0);
    world.tc.addFolder(u"alice"_s, u"报告文件夹资料"_s, 0);
    world.tc.addFolder(u"alice"_s, u"x"_s, 0);
    world.tc.addFolder(u"alice"_s, u"sub folder"_s, abcd);
    Formwl* w = world.open();
    // Each folder by its whole path (the command line), the path the tree shows, and its node.
    struct Folder {
        QString path;
        QString shown;
        QString node;
    };
    const QList<Folder> folders{{u"ab cd"_s, u"ab c"_s, u"ab c"_s}, {u"报告文件夹资料"_s, u"报告文件"_s, u"报告文件"_s},
        {u"x"_s, u"x"_s, u"x"_s}, {u"ab cd/sub folder"_s, u"ab c/sub "_s, u"sub "_s}};
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const Folder& folder = folders.at(i);
        // The window stores one file into the folder, the command line another.
        const QString fromWindow = u"w%1.txt"_s.arg(i);
        const QString fromCli = u"c%1.txt"_s.arg(i);
        testing::writeFile(world.local.filePath(fromWindow), "window");
        testing::writeFile(world.local.filePath(fromCli), "cli");
        world.clickFolder(folder.node);
        w->Text1->setText(u"r"_s);
        toolkit::Dialogs::queueFiles({world.local.filePath(fromWindow)});
        w->Toolbar1_ButtonClick(1);
        const testing::Ran put = cli(world, {u"put"_s, folder.path, fromCli});
        QVERIFY2(put.status == 0, qPrintable(put.err));
        // Each lists both, row for row as the other, by either form of the path.
        const QStringList listed = windowListing(world, folder.node);
        QCOMPARE(listed.size() >= 2, true);
        QCOMPARE(cliListing(world, folder.path), listed);
        QCOMPARE(cliListing(world, folder.shown), listed);
        QCOMPARE(
            world.rows(u"url in ('"_s + fromWindow + u"', '"_s + fromCli + u"') and lx = '"_s
                + world.tc.scalar(u"select lx from lbname where url = '"_s + fromWindow + u"'"_s).toString() + u"'"_s),
            2);
    }
    // The command line deletes the window's file; the window's list no longer shows it.
    const QString windowsFile = world.tc.scalar(u"select name from lbname where url = 'w2.txt'"_s).toString();
    QCOMPARE(cli(world, {u"rm"_s, windowsFile}).status, 0);
    QVERIFY(!windowListing(world, u"x"_s).contains(windowsFile));
    QCOMPARE(cliListing(world, u"x"_s), windowListing(world, u"x"_s));
}

QTEST_MAIN(TestBothClients)
#include "tst_bothclients.moc"
