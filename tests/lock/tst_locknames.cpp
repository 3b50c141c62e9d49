/*
 * Tests the two path helpers of `locknames` with data-driven rows on a temporary tree that holds
 * Data/Other and Data/Locked. `CutPathName` splits a path into a directory part and a last name.
 * `GetShortName` turns a path whose last component is written as "name../" into the dotted folder
 * on disk, matched without regard to case. It returns an empty string when nothing matches.
 */
#include "lock/LockNames.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The naming scheme of locked folders, on a real folder tree.
class TestLockNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cutPathName_data();
    void cutPathName();
    void getShortName_data();
    void getShortName();

private:
    // Emplaced again by `init` before each test function, which removes the previous tree.
    std::optional<QTemporaryDir> m_dir;
};

void TestLockNames::init()
{
    // Data holds Other and Locked. (a folder locked before).
    m_dir.emplace();
    QDir(m_dir->path()).mkpath(u"Data/Other"_s);
    QDir(m_dir->path()).mkpath(u"Data/Locked."_s);
}

void TestLockNames::cutPathName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    // A component written as "abc../" is kept whole as the name, and the directory loses its
    // trailing separator.
    QTest::newRow("locked component") << u"/Data/abc../"_s << u"/Data"_s << u"abc../"_s;
    // When the locked component is not last, the directory keeps its "../" and the name is what
    // follows.
    QTest::newRow("after a locked component") << u"/x../y"_s << u"/x../"_s << u"y"_s;
    // Without any separator the whole string is the directory and the name is empty.
    QTest::newRow("no separator") << u"abc"_s << u"abc"_s << QString();
    QTest::newRow("trailing separator") << u"/Data/Private/"_s << u"/Data"_s << u"Private"_s;
    // A single top-level component stays in the directory, and the name is empty.
    QTest::newRow("top level") << u"/Data"_s << u"/Data"_s << QString();
}

void TestLockNames::cutPathName()
{
    QFETCH(QString, path);
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QString d;
    QString n;
    locknames::CutPathName(path, d, n);
    QCOMPARE(d, dir);
    QCOMPARE(n, name);
}

void TestLockNames::getShortName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("locked folder") << u"Data/Locked../"_s << u"Data/Locked../"_s;
    // The case on disk wins: "LOCKED../" resolves to the spelling "Locked../".
    QTest::newRow("locked folder, other case") << u"Data/LOCKED../"_s << u"Data/Locked../"_s;
    QTest::newRow("no locked component") << u"Data/Other"_s << u"Data/Other"_s;
    QTest::newRow("unmatched locked component") << u"Data/Nothing../"_s << QString();
    // The plain name of a folder that exists only in its dotted form does not resolve.
    QTest::newRow("a locked folder by its plain name") << u"Data/Locked"_s << QString();
    QTest::newRow("missing") << u"Data/Missing"_s << QString();
}

void TestLockNames::getShortName()
{
    QFETCH(QString, path);
    QFETCH(QString, resolved);
    // The base ends with "/" so the rows stay relative; an empty expectation means an empty
    // result, not the base alone.
    const QString base = m_dir->path() + u'/';
    QCOMPARE(locknames::GetShortName(base + path), resolved.isEmpty() ? QString() : base + resolved);
}

QTEST_GUILESS_MAIN(TestLockNames)
#include "tst_locknames.moc"
