#pragma once

// quillory-cli as the benchmarks run it.

#include "Measure.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace bench {

// QUILLORY_CLI, or the program built beside the benchmark.
inline QString cliProgram()
{
    const QString named = qEnvironmentVariable("QUILLORY_CLI");
    return named.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../src/quillory-cli") : named;
}

// Signs the user in once and remembers it, as a script does before its runs: the password's hash
// is checked there, outside any timed part, and later commands use the remembered account.
inline void logIn(QProcessEnvironment environment, const QString& user, const QString& password)
{
    QProcess login;
    environment.insert(QStringLiteral("QUILLORY_PASSWORD"), password);
    login.setProcessEnvironment(environment);
    login.start(cliProgram(), {QStringLiteral("login"), user});
    require(login.waitForFinished(-1) && login.exitCode() == 0, "quillory-cli login");
}

} // namespace bench
