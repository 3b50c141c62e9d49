/*
 * Tests the folder-lock window `forlock` against a fresh temporary tree that `init` builds before
 * each test. Each test shows the window through `Windows::instance()` inside a `testing::App`,
 * fills `Text1` or picks a folder, and calls the lock or unlock slot. It then compares the
 * messages the App collected with boxes made by `box()`, and the sorted entries left in `Data`.
 * Locking renames a folder by adding a trailing dot, so "Private" becomes "Private.". Unlocking
 * removes the dot again. A successful command also closes the window, and the tests check that
 * through `find` and `ended()`.
 */
#include "account/Forxg.h"
#include "lock/forlock.h"
#include "support/App.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using toolkit::Icon;
using toolkit::Windows;

namespace {

// Builds the expected OK box with the information icon and the lock window's caption, so each
// comparison only has to give the message text.
toolkit::ShownMessage box(const QString& text)
{
    return testing::ok(text, Icon::Information, u"Quillory文件保险箱"_s);
}

QStringList entries(const QString& folder)
{
    // Hidden entries are included and "." and ".." left out. Sorting makes the comparison
    // independent of the order the file system returns.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

class TestLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void lockAndUnlock();
    void lockMessages_data();
    void lockMessages();
    void refusedRenameChangesNothing();
    void dottedParentsAreOrdinaryNames_data();
    void dottedParentsAreOrdinaryNames();
    void windowStates();

private:
    // Held in an optional so `init` can emplace a new temporary directory before every test
    // function; emplacing destroys the previous one first, and with it its tree.
    std::optional<QTemporaryDir> m_dir;
    // Valid only after `init` has emplaced `m_dir`.
    QString data() const { return m_dir->path() + u"/Data"_s; }
};

void TestLock::init()
{
    // Data holds Private (with a file), Other, and Locked. (a folder locked before).
    m_dir.emplace();
    // "Locked." has the dotted form a lock produces, so the rows can show that such a name is not
    // locked a second time and can be unlocked.
    QDir(m_dir->path()).mkpath(u"Data/Private"_s);
    QDir(m_dir->path()).mkpath(u"Data/Other"_s);
    QDir(m_dir->path()).mkpath(u"Data/Locked."_s);
    QFile file(data() + u"/Private/a.txt"_s);
    // If the file cannot be created the test fails here, before any window is shown.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("contents");
}

void TestLock::lockAndUnlock()
{
    testing::App ui;
    forlock* lock = Windows::instance().show<forlock>();
    lock->Text1->setText(data() + u"/Private"_s);
    // Locking "Private" shows the success box with the plain path, renames it to "Private.",
    // closes the window and leaves the window set ended.
    lock->Command4_Click();
    QCOMPARE(ui.shown(), {box(u"加密成功：\r\n"_s + data() + u"/Private"_s)});
    QCOMPARE(entries(data()), (QStringList{u"Locked."_s, u"Other"_s, u"Private."_s}));
    QVERIFY(!Windows::instance().find<forlock>());
    QVERIFY(Windows::instance().ended());

    // The first lock ended the window set, so the App is restarted before a second window is
    // shown.
    ui.restart();
    lock = Windows::instance().show<forlock>();
    // The picker answer is set first; `Command6_Click` puts the picked path into `Text1`, as
    // `windowStates` shows, and `Command5_Click` then unlocks it.
    ui.pick(data() + u"/Private."_s);
    lock->Command6_Click();
    lock->Command5_Click();
    // The unlock message names the locked form with ".." and a trailing "/": data() +
    // "/Private../".
    QCOMPARE(ui.shown(), {box(u"解密成功：\r\n"_s + data() + u"/Private../"_s)});
    QCOMPARE(entries(data()), (QStringList{u"Locked."_s, u"Other"_s, u"Private"_s}));
    // The file inside keeps its name and bytes through the lock and the unlock.
    QCOMPARE(entries(data() + u"/Private"_s), QStringList{u"a.txt"_s});
    QFile file(data() + u"/Private/a.txt"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("contents"));
}

void TestLock::lockMessages_data()
{
    // Each row gives the command, the text typed after data() + "/", the expected message with %1
    // standing for data(), and the entries of Data afterwards.
    QTest::addColumn<bool>("unlock");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("after");
    const QStringList unchanged{u"Locked."_s, u"Other"_s, u"Private"_s};
    const QStringList locked{u"Locked."_s, u"Other"_s, u"Private."_s};
    // A trailing "/", a trailing "../" and trailing blanks all resolve to "Private"; the message
    // shows the bare path and the folder becomes "Private.".
    QTest::newRow("trailing separator") << false << u"Private/"_s << u"加密成功：\r\n%1/Private"_s << locked;
    QTest::newRow("trailing ../") << false << u"Private../"_s << u"加密成功：\r\n%1/Private"_s << locked;
    QTest::newRow("blanks around") << false << u"Private  "_s << u"加密成功：\r\n%1/Private"_s << locked;
    // A name that already ends in a dot is reported as not found and nothing is renamed.
    QTest::newRow("already locked") << false << u"Locked."_s << u"文件没有找到：\r\n%1/Locked."_s << unchanged;
    // Unlocking "Locked./" renames it to "Locked", and the message shows the path as "Locked../".
    QTest::newRow("unlock, trailing separator") << true << u"Locked./"_s << u"解密成功：\r\n%1/Locked../"_s
                                                << QStringList{u"Locked"_s, u"Other"_s, u"Private"_s};
    QTest::newRow("unlock, not locked") << true << u"Nothing."_s << u"文件没有找到：\r\n%1/Nothing../"_s << unchanged;
    // With an empty box the not-found message carries no path and no folder changes.
    QTest::newRow("empty box") << false << QString() << u"文件没有找到：\r\n"_s << unchanged;
}

void TestLock::lockMessages()
{
    QFETCH(bool, unlock);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QStringList, after);
    testing::App ui;
    forlock* lock = Windows::instance().show<forlock>();
    // Two blanks are put before every non-empty input, so each row also checks that leading blanks
    // are ignored; an empty row stays empty so the box is truly blank.
    const QString text = typed.isEmpty() ? QString() : u"  "_s + data() + u'/' + typed;
    lock->Text1->setText(text);
    if (unlock)
        lock->UnlockFolder();
    else
        lock->LockFolder();
    // `%1` is replaced only when the message has it, because the empty-box row has none and
    // `arg()` would warn on it.
    QCOMPARE(ui.shown(), {box(message.contains(u"%1"_s) ? message.arg(data()) : message)});
    QCOMPARE(entries(data()), after);
    // The temporary root still holds only Data, so no command renamed or created anything beside
    // it.
    QCOMPARE(entries(m_dir->path()), QStringList{u"Data"_s});
}

void TestLock::refusedRenameChangesNothing()
{
    // With "Other." already present, the lock's target name is taken.
    QDir(data()).mkdir(u"Other."_s);
    testing::App ui;
    forlock* lock = Windows::instance().show<forlock>();
    lock->Text1->setText(data() + u"/Other"_s);
    lock->LockFolder();
    // The refused rename shows no box, keeps both folders and leaves the window open.
    QCOMPARE(ui.shown(), {});
    QCOMPARE(entries(data()), (QStringList{u"Locked."_s, u"Other"_s, u"Other."_s, u"Private"_s}));
    QCOMPARE(Windows::instance().find<forlock>(), lock);
}

void TestLock::dottedParentsAreOrdinaryNames_data()
{
    QTest::addColumn<bool>("undottedTwin");
    QTest::newRow("x/v1 and x/v1. both present") << true;
    QTest::newRow("only x/v1.") << false;
}

void TestLock::dottedParentsAreOrdinaryNames()
{
    // The name rules belong to the chosen folder and its locked form: a parent "v1." is just a
    // name on Linux and is never read as "v1".
    QFETCH(bool, undottedTwin);
    const QString x = m_dir->path() + u"/x"_s;
    QDir(m_dir->path()).mkpath(u"x/v1./data"_s);
    // With the twin present, the test also checks that the undotted sibling and its data stay
    // untouched in both directions.
    if (undottedTwin)
        QDir(m_dir->path()).mkpath(u"x/v1/data"_s);
    testing::App ui;
    forlock* lock = Windows::instance().show<forlock>();
    lock->Text1->setText(x + u"/v1./data"_s);
    lock->LockFolder();
    // Only the chosen "data" becomes "data."; the parent "v1." keeps its name.
    QCOMPARE(ui.shown(), {box(u"加密成功：\r\n"_s + x + u"/v1./data"_s)});
    QCOMPARE(entries(x + u"/v1."_s), QStringList{u"data."_s});
    if (undottedTwin)
        QCOMPARE(entries(x + u"/v1"_s), QStringList{u"data"_s});

    ui.restart();
    lock = Windows::instance().show<forlock>();
    lock->Text1->setText(x + u"/v1./data."_s);
    lock->UnlockFolder();
    // The unlock message names the locked form "data../", under the unchanged parent "v1.".
    QCOMPARE(ui.shown(), {box(u"解密成功：\r\n"_s + x + u"/v1./data../"_s)});
    QCOMPARE(entries(x + u"/v1."_s), QStringList{u"data"_s});
    if (undottedTwin)
        QCOMPARE(entries(x + u"/v1"_s), QStringList{u"data"_s});
}

void TestLock::windowStates()
{
    testing::App ui;
    forlock* lock = Windows::instance().show<forlock>();
    // The window opens with its caption and a prompt in `Text1`, and with both action buttons
    // disabled.
    QCOMPARE(lock->windowTitle(), u"Quillory文件夹保险锁"_s);
    QCOMPARE(lock->Text1->text(), u"请点击右边按钮选择要加锁或解锁的文件夹"_s);
    QVERIFY(!lock->Command4->isEnabled());
    QVERIFY(!lock->Command5->isEnabled());
    // A cancelled pick (no path) leaves the prompt and keeps the lock button disabled.
    ui.pick(std::nullopt);
    lock->Command6_Click();
    QVERIFY(!lock->Command4->isEnabled());
    QCOMPARE(lock->Text1->text(), u"请点击右边按钮选择要加锁或解锁的文件夹"_s);
    ui.pick(data());
    lock->Command6_Click();
    // A real pick writes the path into `Text1` and enables both lock and unlock.
    QCOMPARE(lock->Text1->text(), data());
    QVERIFY(lock->Command4->isEnabled() && lock->Command5->isEnabled());

    // `Command1_Click` closes the lock window and opens `Forxg` without any message.
    lock->Command1_Click();
    QVERIFY(!Windows::instance().find<forlock>());
    QVERIFY(Windows::instance().find<Forxg>());
    QCOMPARE(ui.shown(), {});
}

QTEST_MAIN(TestLock)
#include "tst_lock.moc"
