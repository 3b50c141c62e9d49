// quillory-cli's put of 1,000 small files into one folder against vsftpd, catalogue statements and
// sign-in included, against the curl command line uploading the same files over one connection.
#include "CommandLine.h"
#include "Measure.h"
#include "account/PasswordHash.h"
#include "support/Files.h"
#include "support/FtpServer.h"
#include "support/TestCatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

constexpr int kFiles = 1000;
constexpr int kSize = 4096;

// alice and her folder docs on a fresh catalogue of that engine, storing to the server; both
// clients in passive mode, as deployments run and as curl does by default.
struct Deployment {
    Deployment(testing::FtpServer& ftp, testing::Engine engine)
        : server(ftp)
        , tc(engine, ftp.configLines(testing::FtpServer::ClientMode::Passive))
    {
        if (!tc.ready())
            return;
        tc.addAccount(u"alice"_s, passwords::hash(u"Secret1"_s).value());
        tc.addFolder(u"alice"_s, u"docs"_s, 0);
        bench::logIn(QProcessEnvironment::systemEnvironment(), u"alice"_s, u"Secret1"_s);
    }
    // Every server file and row goes: each run starts on an empty store.
    void clear()
    {
        for (const QString& name : QDir(server.root()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(server.root() + u'/' + name);
        tc.exec(u"delete from lbname"_s);
    }
    qsizetype storedFiles() const { return QDir(server.root()).entryList(QDir::Files | QDir::Hidden).size(); }
    QString url() const { return u"ftp://127.0.0.1:%1/"_s.arg(server.port()); }

    testing::FtpServer& server;
    testing::TestCatalogue tc;
};

// Seconds of quillory-cli putting the files of the folder into docs, checked: every file stored
// and catalogued.
double timedPut(Deployment& deployment, const QString& folder, const QStringList& names, const QStringList& options)
{
    const double seconds = bench::timed(
        [&] {
            QProcess cli;
            cli.setWorkingDirectory(folder);
            cli.setStandardOutputFile(QProcess::nullDevice());
            cli.start(bench::cliProgram(), QStringList{u"put"_s, u"docs"_s} + names + options);
            bench::require(cli.waitForFinished(-1) && cli.exitCode() == 0, "quillory-cli put");
        },
        [&] { deployment.clear(); });
    bench::require(deployment.storedFiles() == names.size()
            && deployment.tc.scalar(u"select count(*) from lbname"_s).toInt() == names.size(),
        "every file stored and catalogued");
    return seconds;
}

// Seconds of curl uploading the same files over one connection, checked.
double timedCurlPut(Deployment& deployment, const QString& folder, const QStringList& names)
{
    const double seconds = bench::timed(
        [&] {
            QProcess curl;
            curl.setWorkingDirectory(folder);
            curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            curl.start(u"curl"_s,
                {u"-sS"_s, u"--user"_s, u"quillory:250913"_s, u"-T"_s, u"{"_s + names.join(u',') + u"}"_s,
                    deployment.url()});
            bench::require(curl.waitForFinished(-1) && curl.exitCode() == 0, "curl -T");
        },
        [&] { deployment.clear(); });
    bench::require(deployment.storedFiles() == names.size(), "every file uploaded by curl");
    return seconds;
}

// The put of kFiles files by quillory-cli against curl's, on one catalogue engine.
void measure(testing::FtpServer& server, testing::Engine engine, const QStringList& names, const QString& folder)
{
    Deployment deployment(server, engine);
    if (!deployment.tc.ready()) {
        std::printf(
            "%s skipped: %s\n", qPrintable(testing::engineName(engine)), qPrintable(deployment.tc.skipReason()));
        return;
    }
    const QByteArray what = "put 1000 x 4 KiB, " + testing::engineName(engine).toUtf8();
    bench::report(what.constData(), "s",
        bench::interleaved([&] { return timedPut(deployment, folder, names, {u"--quiet"_s}); },
            [&] { return timedCurlPut(deployment, folder, names); }),
        1.0);
}

// Over a slow link (every control reply 10 ms late, pyftpdlib): a put and a get of 200 small files
// with the default transfers (four sessions) against curl moving the same files over one
// connection.
void measureSlowLink(const QString& folder)
{
    constexpr int kSlowFiles = 200;
    constexpr int kSlowPairs = 5;
    testing::FtpOptions options;
    options.replyDelayMs = 10;
    testing::FtpServer server(testing::FtpServer::Kind::Pyftpdlib, options);
    if (const QString why = server.start(); !why.isEmpty()) {
        std::printf("slow link skipped: %s\n", qPrintable(why));
        return;
    }
    Deployment deployment(server, testing::Engine::Sqlite);
    QStringList names;
    for (int i = 0; i < kSlowFiles; ++i)
        names.append(u"f%1.bin"_s.arg(i, 4, 10, QChar(u'0')));
    // Default transfers (ftp/transfers: four sessions).
    const QStringList parallel{u"--quiet"_s};
    const auto put = [&] { return timedPut(deployment, folder, names, parallel); };
    const auto curlPut = [&] { return timedCurlPut(deployment, folder, names); };
    bench::report("put 200 x 4 KiB at 10 ms, sqlite", "s", bench::interleaved(put, curlPut, kSlowPairs), 0.5);

    // The files stand under their stored names; both fetch all of them.
    deployment.clear();
    QProcess stored;
    stored.setWorkingDirectory(folder);
    stored.start(
        bench::cliProgram(), QStringList{u"put"_s, u"docs"_s} + names + QStringList{u"--quiet"_s, u"--json"_s});
    bench::require(stored.waitForFinished(-1) && stored.exitCode() == 0, "quillory-cli put before the get");
    QStringList storedNames;
    for (const QJsonValue& name : QJsonDocument::fromJson(stored.readAllStandardOutput()).array())
        storedNames.append(name.toString());
    QTemporaryDir out;
    const auto emptied = [&] {
        for (const QString& name : QDir(out.path()).entryList(QDir::Files))
            QFile::remove(out.filePath(name));
    };
    const auto fetched = [&] { return QDir(out.path()).entryList(QDir::Files).size() == kSlowFiles; };
    const auto get = [&] {
        const double seconds = bench::timed(
            [&] {
                QProcess cli;
                cli.setStandardOutputFile(QProcess::nullDevice());
                cli.start(bench::cliProgram(), QStringList{u"get"_s, u"-o"_s, out.path()} + parallel + storedNames);
                bench::require(cli.waitForFinished(-1) && cli.exitCode() == 0, "quillory-cli get");
            },
            emptied);
        bench::require(fetched(), "every file fetched");
        return seconds;
    };
    const auto curlGet = [&] {
        QStringList arguments{u"-sS"_s, u"--user"_s, u"quillory:250913"_s};
        for (const QString& name : storedNames)
            arguments << u"-o"_s << out.filePath(name) << deployment.url() + name;
        const double seconds = bench::timed(
            [&] { bench::require(bench::run(u"curl"_s, arguments), "curl, all URLs on one connection"); }, emptied);
        bench::require(fetched(), "every file fetched by curl");
        return seconds;
    };
    bench::report("get 200 x 4 KiB at 10 ms", "s", bench::interleaved(get, curlGet, kSlowPairs), 0.5);
}

} // namespace

int main(int argc, char* argv[])
try {
    QCoreApplication app(argc, argv);
    // A range of passive ports, as a deployment gives, below the ephemeral ports: the clients' own
    // connections take those, and a passive port they hold fails the transfer.
    testing::FtpOptions options;
    options.passiveFirst = testing::freeLoopbackPortRange(64);
    options.passiveLast = options.passiveFirst + 63;
    testing::FtpServer server(testing::FtpServer::Kind::Vsftpd, options);
    if (const QString why = server.start(); !why.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(why));
        return 0;
    }
    QTemporaryDir local;
    QStringList names;
    for (int i = 0; i < kFiles; ++i) {
        names.append(u"f%1.bin"_s.arg(i, 4, 10, QChar(u'0')));
        testing::writeFile(local.filePath(names.last()), QByteArray(kSize, char('a' + i % 26)));
    }
    for (testing::Engine engine : testing::kEngines)
        measure(server, engine, names, local.path());
    measureSlowLink(local.path());
    return 0;
} catch (const bench::RunFailed& run) {
    return bench::failed(run);
}
