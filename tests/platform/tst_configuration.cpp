// Where downloads and the update archive go, for a program run from its build folder and for an
// installed one; settings the program refuses to start with.
#include "platform/Configuration.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using platform::Configuration;

// Checks two things of Configuration: the folder programFolderFor picks for a given program
// folder, and the message problem gives for a settings file it refuses.
class TestConfiguration : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void programFolder_data();
    void programFolder();
    void unusableSettings_data();
    void unusableSettings();

private:
    // Lives as long as the test object, so every row sees the same temporary home; init points
    // HOME at it and keeps the settings file inside it.
    QTemporaryDir m_home;
};

void TestConfiguration::init()
{
    // The user's downloads folder lies in a home of the test's own.
    qputenv("HOME", m_home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    const QString config = m_home.path() + u"/quillory.conf"_s;
    // Each row starts with no settings file: one written by the previous row is removed before
    // reload, so only rows that write a file have settings.
    QFile::remove(config);
    qputenv("QUILLORY_CONFIG", config.toLocal8Bit());
    // Configuration reads the environment and the file again only on reload, so this call comes
    // after every variable above is set.
    Configuration::reload();
}

void TestConfiguration::programFolder_data()
{
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("expected");
    // A program run from the current folder counts as a build-folder run and keeps that very
    // folder as its program folder.
    const QString build = QDir::currentPath();
    QTest::newRow("build folder") << build << QString() << build;
    QTest::newRow("installed in /usr/bin") << u"/usr/bin"_s << QString() << u"~/Downloads/Quillory"_s;
    QTest::newRow("installed in /usr/local/bin") << u"/usr/local/bin"_s << QString() << u"~/Downloads/Quillory"_s;
    QTest::newRow("through a link to /usr/bin") << u"/bin"_s << QString() << u"~/Downloads/Quillory"_s;
    QTest::newRow("configured, installed") << u"/usr/bin"_s << u"/srv/quillory"_s << u"/srv/quillory"_s;
}

void TestConfiguration::programFolder()
{
    QFETCH(QString, programDir);
    QFETCH(QString, configured);
    QFETCH(QString, expected);
    // The link row means something only where /bin is a link; where it is a real folder the row is
    // skipped.
    if (programDir == u"/bin" && !QFileInfo(u"/bin"_s).isSymLink())
        QSKIP("/bin is a folder of its own here");
    if (!configured.isEmpty()) {
        QFile file(qEnvironmentVariable("QUILLORY_CONFIG"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QString(u"[paths]\nprogramFolder="_s + configured + u"\n"_s).toUtf8());
        file.close();
        Configuration::reload();
    }
    // The tilde stands for the test's home, so an expected value under it becomes a path inside
    // the temporary home.
    expected.replace(u"~"_s, m_home.path());
    QCOMPARE(Configuration::programFolderFor(programDir), expected);
    // A folder under the home must also exist after the call, not merely be named.
    if (expected.startsWith(m_home.path()))
        QVERIFY(QFileInfo(expected).isDir());
}

void TestConfiguration::unusableSettings_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("problem");
    QTest::newRow("shared, the default") << QString() << QString();
    QTest::newRow("per-user on PostgreSQL")
        << u"[catalogue]\nprovider=QPSQL\naccounts=per-user\nregistrarPassword=r\n"_s << QString();
    QTest::newRow("per-user without the registrar's password")
        << u"[catalogue]\nprovider=QPSQL\naccounts=per-user\n"_s
        << u"配置项 catalogue/accounts=per-user 需要注册角色的密码（catalogue/registrarPassword）"_s;
    QTest::newRow("per-user on SQLite")
        << u"[catalogue]\naccounts=per-user\n"_s
        << u"配置项 catalogue/accounts=per-user 需要 PostgreSQL 目录（catalogue/provider=QPSQL）"_s;
    QTest::newRow("another way") << u"[catalogue]\naccounts=all\n"_s
                                 << u"配置项 catalogue/accounts 只能是 shared 或 per-user，而不是 all"_s;
}

void TestConfiguration::unusableSettings()
{
    QFETCH(QString, settings);
    QFETCH(QString, problem);
    QFile file(qEnvironmentVariable("QUILLORY_CONFIG"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(settings.toUtf8());
    file.close();
    Configuration::reload();
    // No problem comes back as an empty optional; value_or turns it into the empty string that the
    // accepted rows expect.
    QCOMPARE(Configuration::problem().value_or(QString()), problem);
}

QTEST_GUILESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
