/*
 * Runs the built program named by QUILLORY_BINARY with --exit-when-started and judges it only by
 * its exit and its standard error. Beforehand it makes alice with a hashed password, gives her one
 * folder, and saves her pair, so the program should sign in without the login window. The pass
 * conditions are a normal exit with code 0, Formwl shown, frmSplash unloaded and Fordl never
 * shown.
 */
#include "account/PasswordHash.h"
#include "account/SavedSignIn.h"
#include "account/qjhs.h"
#include "support/TestCatalogue.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// Starts the real program the way a user does, with a saved sign-in, and watches it from outside.
class TestSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsToTheMainWindowAndExits();
};

void TestSmoke::startsToTheMainWindowAndExits()
{
    testing::TestCatalogue tc(testing::Engine::Sqlite);
    const QString stored = passwords::hash(u"Secret1"_s).value();
    tc.addAccount(u"alice"_s, stored);
    tc.addFolder(u"alice"_s, u"文档"_s, 0);
    const SavedSignIn pair{u"alice"_s, stored};
    QVERIFY(pair.save(qjhs::kSettingsApplication));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Enables the windows debug category, whose shown and unloaded lines the checks below search
    // for; offscreen needs no display.
    env.insert(u"QT_LOGGING_RULES"_s, u"quillory.windows.debug=true"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    program.setProcessEnvironment(env);
    program.start(qEnvironmentVariable("QUILLORY_BINARY"), {u"--exit-when-started"_s});
    // Waits up to 60 seconds for the program to end.
    QVERIFY(program.waitForFinished(60000));
    QStringList lines = QString::fromUtf8(program.readAllStandardError()).split(u'\n');
    // Lines mentioning "does not support raise" are dropped before the log is joined and printed
    // on failure.
    lines.removeIf([](const QString& line) { return line.contains(u"does not support raise"_s); });
    const QString log = lines.join(u'\n');
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(log));
    QVERIFY2(log.contains(u"shown \"Formwl\""_s), qPrintable(log));
    QVERIFY2(log.contains(u"unloaded \"frmSplash\""_s), qPrintable(log));
    QVERIFY2(!log.contains(u"shown \"Fordl\""_s), qPrintable(log));
}

// No window is shown by the test itself, so no GUI application object is made.
QTEST_GUILESS_MAIN(TestSmoke)
#include "tst_smoke.moc"
