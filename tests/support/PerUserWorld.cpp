/*
 * Builds a per-user catalogue with known accounts and rows, then tests what each person may do
 * there. The constructor makes legacy accounts, runs quillory --init-catalogue, registers alice,
 * bob and carol, and writes Alice's rows through the client's services. Setup failures leave their
 * reason in problem. startStore and startSync launch ProFTPD and quillory-store-sync, each under
 * its own login role. asPerson (psql) and onStore (curl) share credentials and reduce each attempt
 * to a short string such as "refused", "allowed" or a count.
 */
#include "PerUserWorld.h"

#include "account/AccountSecret.h"
#include "account/Accounts.h"
#include "account/PasswordHash.h"
#include "catalogue/PerUser.h"
#include "catalogue/Recordset.h"
#include "catalogue/Statements.h"
#include "transfer/Files.h"
#include "transfer/FtpChannel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using catalogue::Recordset;

namespace testing {

namespace {

// What psql made of a statement: the rows it counted or changed, or a refusal.
QString outcome(int exitCode, const QString& output)
{
    // With ON_ERROR_STOP set, any failing statement gives a nonzero exit, reported as a refusal.
    if (exitCode != 0)
        return u"refused"_s;
    // -c BEGIN -c statement -c ROLLBACK: the statement's line stands between the two tags.
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    const QString line = lines.size() >= 2 ? lines.at(1) : QString();
    // Takes the trailing number of the statement's line: "BEGIN\nUPDATE 2\nROLLBACK" gives "2".
    // Without one, "?" plus the whole output is returned so a test failure shows what psql said.
    const QRegularExpressionMatch count = QRegularExpression(u"(\\d+)$"_s).match(line);
    return count.hasMatch() ? count.captured(1) : u"?"_s + output;
}

} // namespace

QString passwordOf(const QString& account)
{
    // Each password comes only from the account name, so any step can recompute it without stored
    // state.
    return u"pw-"_s + account + u"-250913"_s;
}

PerUserWorld::PerUserWorld()
    : catalogue(Engine::Postgres, {}, TestCatalogue::Account::DatabaseOwner)
{
    // Without a catalogue, setup stops and problem stays empty, so callers must check
    // catalogue.ready() themselves.
    if (!catalogue.ready())
        return;
    // The registrar role is named after the test database, so each database gets its own.
    registrar = u"reg_"_s + catalogue.database();
    catalogue.writeConfig(
        u"accounts=per-user\nregistrar="_s + registrar + u"\nregistrarPassword="_s + kRegistrarPassword);
    qjhs::Session owner;
    // Setup goes on only if the owner can open the catalogue; otherwise the failure's reason is
    // kept.
    if (Outcome opened = owner.openCatalogueAsOwner(); !opened) {
        problem = opened.failure().reason;
        return;
    }
    // An account from before the switch: its row holds a password hash.
    for (const QString& name : {u"dave"_s, u"gus"_s})
        catalogue.addAccount(name, passwords::hash(passwordOf(name)).value());
    catalogue.addFile(u"dave"_s, u"d-old.txt"_s, u"dave-folder"_s);
    // As the owner does it: quillory --init-catalogue, on a catalogue that held shared accounts.
    QProcess init;
    init.setProcessChannelMode(QProcess::MergedChannels);
    // The binary comes from QUILLORY_BINARY. Merged channels let readAll show its errors in
    // problem.
    init.start(qEnvironmentVariable("QUILLORY_BINARY"), {u"--init-catalogue"_s});
    if (!init.waitForFinished(60000) || init.exitCode() != 0) {
        problem = u"quillory --init-catalogue: "_s + QString::fromUtf8(init.readAll());
        return;
    }
    for (const QString& name : {u"alice"_s, u"bob"_s, u"carol"_s}) {
        qjhs::Session session;
        // When the session cannot open, a failure is made here so it is reported the same way as a
        // refused registration.
        const Result<accounts::Registration> made = session.openCatalogue()
            ? accounts::registerAccount(session, name, passwordOf(name))
            : Result<accounts::Registration>(Failure{u"the registrar cannot connect"_s});
        // Any result but Created counts as failure, including an account that already exists.
        if (!made || *made != accounts::Registration::Created) {
            problem = u"could not register "_s + name + (made ? QString() : u": "_s + made.failure().reason);
            return;
        }
    }
    std::unique_ptr<qjhs::Session> alice = signIn(u"alice"_s);
    if (!alice)
        return;
    // Each failed file only overwrites problem; setup continues.
    for (const QString& file : {u"a-private.txt"_s, u"a-public.txt"_s, u"a-shared.txt"_s})
        addOwnFile(*alice, file);
    Recordset folder;
    // Nothing from this row is written until update() runs below.
    folder.open(statements::allFolders(), alice->Conn(), CursorType::Keyset, LockType::Optimistic);
    folder.addNew();
    folder.setField(u"ind"_s, 0);
    folder.setField(u"wjj"_s, u"alice-folder"_s);
    folder.setField(u"us"_s, u"alice"_s);
    const auto publicShare = files::sharePublicly(*alice, u"a-public.txt"_s);
    const auto userShare = files::shareWith(*alice, u"a-shared.txt"_s, u"bob"_s);
    // Sharing with Bob must return exactly Shared; any other outcome also fails setup.
    if (!folder.update() || !publicShare || !userShare || *userShare != files::UserShare::Shared)
        problem = u"Alice's rows could not be written"_s;
}

std::unique_ptr<qjhs::Session> PerUserWorld::signIn(const QString& name)
{
    auto session = std::make_unique<qjhs::Session>();
    const Result<std::optional<accounts::Account>> account = session->openCatalogue()
        ? accounts::signIn(*session, name, passwordOf(name))
        : Result<std::optional<accounts::Account>>(Failure{u"the registrar cannot connect"_s});
    // There are two ways to fail: a Result failure, whose reason is appended, or an empty
    // optional, meaning the sign-in was refused.
    if (!account || !*account) {
        problem = name + u" cannot sign in"_s + (account ? QString() : u": "_s + account.failure().reason);
        return nullptr;
    }
    session->UserName = (*account)->name;
    // The session keeps the account row's stored password, not the password typed.
    session->UserPassword = (*account)->storedPassword;
    return session;
}

void PerUserWorld::addOwnFile(qjhs::Session& session, const QString& name)
{
    Recordset rs;
    rs.open(statements::allFiles(), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    rs.addNew();
    rs.setField(u"us"_s, session.UserName);
    rs.setField(u"name"_s, name);
    rs.setField(u"siz"_s, u"0.001M"_s);
    // Every row goes into alice-folder with a fixed size text, whichever session writes it.
    rs.setField(u"lx"_s, u"alice-folder"_s);
    if (Outcome added = rs.update(); !added)
        problem = u"could not add "_s + name + u": "_s + added.failure().reason;
}

std::pair<QString, QString> PerUserWorld::credentials(const QString& who) const
{
    if (who == u"registrar")
        return {registrar, kRegistrarPassword};
    const catalogue::peruser::Roles roles(catalogue.database());
    // "nobody" uses Alice's role with a secret derived from a wrong password.
    if (who == u"nobody")
        return {roles.account(u"alice"_s), accounts::secretFor(u"alice"_s, u"a guess"_s).value()};
    // A password recorded in changedPasswords takes precedence over the original one.
    return {roles.account(who), accounts::secretFor(who, changedPasswords.value(who, passwordOf(who))).value()};
}

QString PerUserWorld::asPerson(const QString& who, QString statement) const
{
    const catalogue::peruser::Roles roles(catalogue.database());
    // The placeholder lets statements name Alice's role without knowing the test database's name.
    statement.replace(u"{alice-role}"_s, roles.account(u"alice"_s));
    const auto [role, secret] = credentials(who);
    QProcess psql;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // PGPASSWORD gives psql the secret without a prompt.
    environment.insert(u"PGPASSWORD"_s, secret);
    psql.setProcessEnvironment(environment);
    const QString server = catalogue.server();
    // The catalogue's server text is "host,port". -X ignores psqlrc, and -A -t keep the output
    // bare for outcome(). The statement runs between BEGIN and ROLLBACK, so nothing it changes
    // persists.
    psql.start(u"psql"_s,
        {u"-X"_s, u"-A"_s, u"-t"_s, u"-v"_s, u"ON_ERROR_STOP=1"_s, u"-h"_s, server.section(u',', 0, 0), u"-p"_s,
            server.section(u',', 1), u"-U"_s, role, u"-d"_s, catalogue.database(), u"-c"_s, u"BEGIN"_s, u"-c"_s,
            statement, u"-c"_s, u"ROLLBACK"_s});
    if (!psql.waitForFinished(30000))
        return u"psql did not end"_s;
    return outcome(psql.exitCode(), QString::fromUtf8(psql.readAllStandardOutput()));
}

QString PerUserWorld::startStore()
{
    const catalogue::peruser::Roles roles(catalogue.database());
    const QString ftpRole = u"ftp_"_s + catalogue.database();
    // ProFTPD reads the catalogue as this login role, which is a member of the store role.
    catalogue.exec(u"CREATE ROLE %1 LOGIN PASSWORD 'ftp-250913' IN ROLE %2"_s.arg(ftpRole, roles.store()));
    const QString server = catalogue.server();
    const QString host = server.section(u',', 0, 0);
    const int port = server.section(u',', 1).toInt();
    store = std::make_unique<ProftpdServer>(
        ProftpdServer::Catalogue{host, port, catalogue.database(), ftpRole, u"ftp-250913"_s});
    if (const QString why = store->start(); !why.isEmpty())
        return why;
    // Config is rewritten to keep the registrar lines and add an [ftp] section pointing passive
    // clients at the store's port.
    catalogue.writeConfig(u"accounts=per-user\nregistrar="_s + registrar + u"\nregistrarPassword="_s
        + kRegistrarPassword + u"\n[ftp]\nhost=127.0.0.1\nmode=passive\nport="_s + QString::number(store->port()));

    std::unique_ptr<qjhs::Session> alice = signIn(u"alice"_s);
    if (!alice)
        return problem;
    for (const QString& file :
        {u"s-private.txt"_s, u"s-public.txt"_s, u"s-shared.txt"_s, u"s-later.txt"_s, u"s-spare.txt"_s}) {
        // Each file is written locally as "Alice's <name>", then stored through a fresh FTP
        // channel for Alice's session.
        const QString path = local.filePath(file);
        QFile content(path);
        if (!content.open(QIODevice::WriteOnly) || content.write("Alice's " + file.toUtf8()) < 0)
            return u"cannot write "_s + path;
        content.close();
        wl::FtpChannel channel(wl::FtpAccount::forSession(*alice));
        const auto made = files::store(
            *alice, channel, files::StoreRequest{path, file, QFileInfo(path).size(), 0, u"alice-folder"_s, {}});
        if (!made)
            return u"Alice could not store "_s + file + u": "_s + made.failure().reason;
        // The client chooses the stored name, so the shares and onStore look files up through this
        // map.
        stored.insert(file, made->name);
    }
    // Shares use the stored names, not the local ones.
    const auto publicShare = files::sharePublicly(*alice, stored.value(u"s-public.txt"_s));
    const auto userShare = files::shareWith(*alice, stored.value(u"s-shared.txt"_s), u"bob"_s);
    if (!publicShare || !userShare)
        return u"Alice's stored files could not be shared"_s;

    return {};
}

QString PerUserWorld::startSync()
{
    const catalogue::peruser::Roles roles(catalogue.database());
    const QString syncRole = u"sync_"_s + catalogue.database();
    catalogue.exec(u"CREATE ROLE %1 LOGIN PASSWORD 'sync-250913' IN ROLE %2"_s.arg(syncRole, roles.sync()));
    const QString server = catalogue.server();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PGPASSWORD"_s, u"sync-250913"_s);
    sync.setProcessEnvironment(environment);
    sync.setProcessChannelMode(QProcess::MergedChannels);
    QDir(local.path()).mkdir(u"empty-store"_s);
    // When storeProblem holds a reason, the sync gets an empty folder instead of the store's.
    sync.start(qEnvironmentVariable("QUILLORY_STORE_SYNC"),
        {u"--store"_s, storeProblem.isEmpty() ? store->storeFolder() : local.filePath(u"empty-store"_s), u"--key"_s,
            local.filePath(u"checker.key"_s), u"--catalogue"_s,
            u"host=%1 port=%2 dbname=%3 user=%4"_s.arg(
                server.section(u',', 0, 0), server.section(u',', 1), catalogue.database(), syncRole)});
    // It tells once every file is set.
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    // Reads until the marker, 20 s in all, or until a full second passes with no output. If the
    // sync exits early, what it printed becomes the returned reason.
    while (!said.contains("stored files set") && waited.elapsed() < 20000 && sync.waitForReadyRead(1000))
        said += sync.readAll();
    return said.contains("stored files set") ? QString() : u"quillory-store-sync: "_s + QString::fromUtf8(said);
}

QString PerUserWorld::onStore(const QString& who, const QString& command, const QString& file)
{
    const auto [role, secret] = credentials(who);
    const QString url = u"ftp://127.0.0.1:%1/"_s.arg(store->port());
    // Local names map to their stored names; any other file is used as given.
    const QString name = stored.value(file, file);
    QStringList arguments{u"-sS"_s, u"--user"_s, role + u":"_s + secret};
    if (command == u"RETR") {
        // RETR discards the download, and STOR uploads s-private.txt's content under that name.
        arguments << u"-o"_s << u"/dev/null"_s << url + name;
    } else if (command == u"STOR") {
        arguments << u"-T"_s << local.filePath(u"s-private.txt"_s) << url + name;
    } else if (command == u"LIST") {
        arguments << url;
    } else if (command == u"RNTO") {
        // Over the file, from an upload of the person's own.
        QProcess upload;
        upload.start(u"curl"_s,
            {u"-sS"_s, u"--user"_s, role + u":"_s + secret, u"-T"_s, local.filePath(u"s-private.txt"_s),
                url + u"own-"_s + role});
        // This upload's result is ignored; only the rename that follows decides the outcome.
        upload.waitForFinished(30000);
        arguments << u"-I"_s << u"-Q"_s << u"RNFR own-"_s + role << u"-Q"_s << u"RNTO "_s + name << url;
    } else {
        // Other commands go raw through -Q, with -I so no file is transferred.
        arguments << u"-I"_s << u"-Q"_s << command + u" "_s + name << url;
    }
    QProcess curl;
    curl.start(u"curl"_s, arguments);
    if (!curl.waitForFinished(30000))
        return u"curl did not end"_s;
    // Every nonzero curl exit counts as "refused", whether the server declined or the connection
    // failed.
    if (curl.exitCode() != 0)
        return u"refused"_s;
    if (command == u"LIST") {
        const QString listed = QString::fromUtf8(curl.readAllStandardOutput()).trimmed();
        // An empty listing gives "nothing", not an empty string.
        return listed.isEmpty() ? u"nothing"_s : listed;
    }
    return u"allowed"_s;
}

} // namespace testing
