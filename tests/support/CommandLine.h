#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// quillory-cli as the tests run it: in a folder of local files, signed in as alice unless the
// environment given says otherwise.
namespace testing {

struct Ran {
    int status = -1;
    QString out;
    QString err;
};

inline const QStringList kAsAlice{QStringLiteral("QUILLORY_USER=alice"), QStringLiteral("QUILLORY_PASSWORD=Secret1")};

// Starts it without waiting; the environment's pairs replace the sign-in variables of the test's.
inline void startCli(
    QProcess& process, const QString& folder, const QStringList& arguments, const QStringList& environment = kAsAlice)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUILLORY_USER"));
    env.remove(QStringLiteral("QUILLORY_PASSWORD"));
    for (const QString& pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(qEnvironmentVariable("QUILLORY_CLI"), arguments);
}

// Runs it to its end; standard output goes to `output` when one is named.
inline Ran runCli(const QString& folder, const QStringList& arguments, const QStringList& environment = kAsAlice,
    const QString& output = {})
{
    QProcess process;
    if (!output.isEmpty())
        process.setStandardOutputFile(output);
    startCli(process, folder, arguments, environment);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace testing
