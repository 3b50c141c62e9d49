// Many clients at once against one deployment (PostgreSQL and vsftpd in passive mode; explicit
// TLS as a second row): N processes of quillory-cli, each its own account and session, run a mix
// of commands for a fixed time. After each run the invariants are checked, and a broken one stops
// the benchmark: every stored file holds the bytes of the store that made its row, no two stores
// name one file, rows = stores - deletes per account, every download equals its source, no
// temporary file is left, no command failed. Printed for N = 1, 4, 16 and 64: commands a second,
// p50 and p99 latency per kind of command, and the failures.
#include "CommandLine.h"
#include "Measure.h"
#include "account/PasswordHash.h"
#include "support/Files.h"
#include "support/FtpServer.h"
#include "support/TestCatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

int seconds()
{
    const int configured = qEnvironmentVariableIntValue("QUILLORY_LOAD_SECONDS");
    return configured > 0 ? configured : 10;
}

// The mix each client runs, in turn.
enum class Kind { PutDistinct, PutSameName, List, Search, Download, Share, Delete };
const char* const kKindNames[] = {"put", "put same name", "ls", "find", "get", "share", "rm"};
constexpr Kind kMix[] = {Kind::PutDistinct, Kind::PutSameName, Kind::List, Kind::Search, Kind::Download, Kind::Share,
    Kind::PutDistinct, Kind::Delete};

struct Client {
    int index = 0;
    QString user;
    QString home;
    QString work;
    std::unique_ptr<QProcess> process;
    QElapsedTimer started;
    Kind kind = Kind::List;
    int step = 0;
    int serial = 0;
    // What the running command expects: the bytes a put sends, the name a get or rm names.
    QByteArray sending;
    QString naming;
    // Stored names of this client's rows, in the order they were stored, and every store's bytes.
    QStringList own;
    int stores = 0;
    int deletes = 0;
};

struct Figures {
    std::map<Kind, std::vector<double>> latencies;
    int commands = 0;
    QStringList failures;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

class Load {
public:
    Load(testing::TestCatalogue& tc, testing::FtpServer& server, int clients, const QString& base)
        : m_tc(tc)
        , m_server(server)
    {
        for (int i = 0; i < clients; ++i) {
            Client client;
            client.index = i;
            client.user = u"u%1"_s.arg(i);
            client.home = base + u"/home-%1"_s.arg(i);
            client.work = base + u"/work-%1"_s.arg(i);
            QDir().mkpath(client.home);
            QDir().mkpath(client.work);
            m_clients.push_back(std::move(client));
        }
    }

    // Signs every client in once and remembers it, outside the timed part.
    void signIn()
    {
        for (Client& client : m_clients)
            bench::logIn(environment(client), client.user, u"Secret1"_s);
    }

    Figures run(int forSeconds)
    {
        QElapsedTimer running;
        running.start();
        m_deadline = forSeconds * 1000;
        m_clock.start();
        QEventLoop loop;
        m_done = [&loop, this] {
            if (std::none_of(m_clients.begin(), m_clients.end(), [](const Client& c) { return bool(c.process); }))
                loop.quit();
        };
        for (Client& client : m_clients)
            next(client);
        loop.exec();
        m_elapsed = double(running.elapsed()) / 1000;
        return m_figures;
    }

    double elapsed() const { return m_elapsed; }
    const std::vector<Client>& clients() const { return m_clients; }
    const std::map<QString, QByteArray>& stored() const { return m_bytes; }

private:
    QProcessEnvironment environment(const Client& client) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, client.home);
        env.insert(u"QUILLORY_CONFIG"_s, m_tc.configFile());
        env.remove(u"QUILLORY_USER"_s);
        env.remove(u"QUILLORY_PASSWORD"_s);
        return env;
    }

    void fail(const Client& client, const QString& what)
    {
        m_figures.failures.append(
            u"%1 (%2): %3"_s.arg(client.user, QString::fromLatin1(kKindNames[int(client.kind)]), what));
    }

    void next(Client& client)
    {
        if (m_clock.elapsed() >= m_deadline) {
            client.process.reset();
            m_done();
            return;
        }
        client.kind = kMix[client.step++ % std::size(kMix)];
        // A get, share or rm needs a file of the client's own.
        if (client.own.isEmpty()
            && (client.kind == Kind::Download || client.kind == Kind::Share || client.kind == Kind::Delete))
            client.kind = Kind::PutDistinct;
        QStringList arguments;
        switch (client.kind) {
        case Kind::PutDistinct:
        case Kind::PutSameName: {
            const QString name = client.kind == Kind::PutSameName
                ? u"same.bin"_s
                : u"c%1-%2.bin"_s.arg(client.index).arg(client.serial);
            client.sending = QByteArray(2048 + client.serial % 7 * 512, char('A' + client.index % 26))
                + client.user.toUtf8() + '/' + QByteArray::number(client.serial);
            ++client.serial;
            testing::writeFile(client.work + u'/' + name, client.sending);
            arguments = {u"put"_s, u"docs"_s, name, u"--quiet"_s};
            break;
        }
        case Kind::List:
            arguments = {u"ls"_s, u"docs"_s};
            break;
        case Kind::Search:
            arguments = {u"find"_s, u"same"_s};
            break;
        case Kind::Download:
            client.naming = client.own.last();
            arguments = {u"get"_s, client.naming, u"-o"_s, client.work, u"--force"_s, u"--quiet"_s};
            break;
        case Kind::Share:
            client.naming = client.own.last();
            arguments
                = {u"share"_s, client.naming, u"--with"_s, m_clients.at((client.index + 1) % m_clients.size()).user};
            break;
        case Kind::Delete:
            client.naming = client.own.first();
            arguments = {u"rm"_s, client.naming};
            break;
        }
        client.process = std::make_unique<QProcess>();
        QProcess* process = client.process.get();
        process->setProcessEnvironment(environment(client));
        process->setWorkingDirectory(client.work);
        QObject::connect(process, &QProcess::finished, process, [this, &client](int code, QProcess::ExitStatus status) {
            finished(client, status == QProcess::NormalExit ? code : -1);
        });
        client.started.start();
        process->start(bench::cliProgram(), arguments);
    }

    void finished(Client& client, int code)
    {
        m_figures.latencies[client.kind].push_back(double(client.started.nsecsElapsed()) / 1e6);
        ++m_figures.commands;
        const QString out = QString::fromUtf8(client.process->readAllStandardOutput());
        const QString err = QString::fromUtf8(client.process->readAllStandardError()).trimmed();
        if (code != 0) {
            fail(client, u"status %1: %2"_s.arg(code).arg(err));
        } else {
            switch (client.kind) {
            case Kind::PutDistinct:
            case Kind::PutSameName: {
                const QString name = out.section(u'\t', 1).trimmed();
                if (name.isEmpty() || m_bytes.count(name))
                    fail(client, u"stored as '%1', a name already stored"_s.arg(name));
                m_bytes[name] = client.sending;
                client.own.append(name);
                ++client.stores;
                break;
            }
            case Kind::Download:
                if (testing::readAll(client.work + u'/' + client.naming) != m_bytes[client.naming])
                    fail(client, u"the download of %1 differs from its source"_s.arg(client.naming));
                break;
            case Kind::Delete:
                client.own.removeFirst();
                ++client.deletes;
                break;
            default:
                break;
            }
        }
        // The next command starts from the event loop, not from inside this one's signal.
        client.process.release()->deleteLater();
        QTimer::singleShot(0, &m_context, [this, &client] { next(client); });
    }

    testing::TestCatalogue& m_tc;
    testing::FtpServer& m_server;
    std::vector<Client> m_clients;
    std::map<QString, QByteArray> m_bytes;
    Figures m_figures;
    QElapsedTimer m_clock;
    qint64 m_deadline = 0;
    double m_elapsed = 0;
    std::function<void()> m_done;
    QObject m_context;
};

// The invariants, after a run; each broken one is named.
QStringList broken(testing::TestCatalogue& tc, testing::FtpServer& server, const Load& load)
{
    QStringList problems;
    QSqlQuery rows(tc.db());
    // Rows of the stores themselves (a share's copy names the same file as its original).
    bench::require(rows.exec(u"select us, name from lbname where lx <> '分享'"_s), "read the rows");
    std::map<QString, QString> ownerOf;
    std::map<QString, int> rowsOf;
    while (rows.next()) {
        const QString user = rows.value(0).toString().trimmed();
        const QString name = rows.value(1).toString().trimmed();
        if (ownerOf.count(name))
            problems.append(u"two stores name one file: %1"_s.arg(name));
        ownerOf[name] = user;
        ++rowsOf[user];
        if (testing::readAll(server.root() + u'/' + name) != load.stored().at(name))
            problems.append(u"%1 does not hold the bytes of the store that made its row"_s.arg(name));
    }
    for (const Client& client : load.clients()) {
        if (rowsOf[client.user] != client.stores - client.deletes)
            problems.append(u"%1 has %2 rows for %3 stores and %4 deletes"_s.arg(client.user)
                                .arg(rowsOf[client.user])
                                .arg(client.stores)
                                .arg(client.deletes));
        for (const QString& name : QDir(client.work).entryList(QDir::Files | QDir::Hidden)) {
            if (name.endsWith(u".part"_s))
                problems.append(u"a temporary download was left: %1"_s.arg(name));
        }
    }
    for (const QString& name : QDir(server.root()).entryList(QDir::Files | QDir::Hidden)) {
        if (name.startsWith(u".quillory-"_s))
            problems.append(u"a temporary upload was left: %1"_s.arg(name));
    }
    return problems;
}

struct Outcome {
    Figures figures;
    double commandsPerSecond = 0;
};

// One run of that many clients on a fresh deployment; its invariants are checked.
std::optional<Outcome> runOnce(bool tls, int clients)
{
    testing::FtpServer server(testing::FtpServer::Kind::Vsftpd, testing::FtpOptions{.tls = tls, .clients = clients});
    if (const QString why = server.start(); !why.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(why));
        return std::nullopt;
    }
    testing::TestCatalogue tc(testing::Engine::Postgres, server.configLines(testing::FtpServer::ClientMode::Passive));
    if (!tc.ready()) {
        std::printf("skipped: %s\n", qPrintable(tc.skipReason()));
        return std::nullopt;
    }
    static const QString stored = passwords::hash(u"Secret1"_s).value();
    for (int i = 0; i < clients; ++i) {
        tc.addAccount(u"u%1"_s.arg(i), stored);
        tc.addFolder(u"u%1"_s.arg(i), u"docs"_s, 0);
    }
    QTemporaryDir base;
    Load load(tc, server, clients, base.path());
    load.signIn();
    Outcome outcome{load.run(seconds()), 0};
    outcome.commandsPerSecond = outcome.figures.commands / load.elapsed();
    const QStringList problems = broken(tc, server, load);
    for (const QString& failure : outcome.figures.failures.mid(0, 10))
        std::printf("    failed: %s\n", qPrintable(failure));
    for (const QString& problem : problems.mid(0, 10))
        std::printf("    BROKEN: %s\n", qPrintable(problem));
    bench::require(
        problems.isEmpty() && outcome.figures.failures.isEmpty(), "every invariant holds, no command failed");
    return outcome;
}

void measure(bool tls)
{
    const char* row = tls ? "explicit TLS" : "plain";
    for (int clients : {1, 4, 16, 64}) {
        const std::optional<Outcome> outcome = runOnce(tls, clients);
        if (!outcome)
            return;
        std::printf("%s, %2d clients: %7.1f commands/s, %d failures\n", row, clients, outcome->commandsPerSecond,
            int(outcome->figures.failures.size()));
        for (const auto& [kind, latencies] : outcome->figures.latencies)
            std::printf("    %-14s p50 %7.1f ms  p99 %7.1f ms  (%zu)\n", kKindNames[int(kind)],
                percentile(latencies, 0.5), percentile(latencies, 0.99), latencies.size());
        std::fflush(stdout);
    }
    // The scaling as a ratio of interleaved runs: time a command takes the deployment at 16
    // clients against at 1; at most 0.5 is twice the throughput.
    const auto perCommand = [tls](int clients) { return 1.0 / runOnce(tls, clients)->commandsPerSecond; };
    const QByteArray what = QByteArray(row) + ", 16 clients against 1";
    bench::report(what.constData(), "s/command",
        bench::interleaved([&] { return perCommand(16); }, [&] { return perCommand(1); }), 0.5);
}

} // namespace

int main(int argc, char* argv[])
try {
    QCoreApplication app(argc, argv);
    measure(false);
    measure(true);
    return 0;
} catch (const bench::RunFailed& run) {
    return bench::failed(run);
}
