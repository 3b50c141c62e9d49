/*
 * Holds the plumbing the command handlers share: terminal prompts, output that passes every field
 * through transfer::printable, opening the catalogue, and signing a Run's session in. A sign-in
 * takes the user from --user or QUILLORY_USER, with a password from the file, the environment or
 * the terminal. Failing both, it falls back to the pair saved by login and checks that pair
 * against the catalogue. catchInterrupts installs a handler that sets a flag and cancels the
 * transfer registered through setRunningTransfer, and commands poll interrupted() between files.
 */
#include "Cli.h"

#include "account/Accounts.h"
#include "account/PerUserAccounts.h"
#include "account/SavedSignIn.h"
#include "account/mconn.h"
#include "transfer/TransferProgress.h"
#include "transfer/TransferRules.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace cli {

using namespace Qt::StringLiterals;

namespace {

// Both are atomic because the signal handler reads and writes them while the main thread changes
// them.
std::atomic<transfer::TransferProgress*> runningTransfer{nullptr};
std::atomic<bool> wasInterrupted{false};

void onInterrupt(int)
{
    wasInterrupted = true;
    // Cancels from inside the handler; a transfer registered after the signal sees the flag in
    // setRunningTransfer instead.
    if (transfer::TransferProgress* progress = runningTransfer.load())
        progress->cancel();
}

} // namespace

std::optional<QString> askAtTerminal(const QString& prompt, Echo echo)
{
    // No prompt without a terminal, so a script with piped input is never asked and gets nullopt.
    if (!::isatty(STDIN_FILENO))
        return std::nullopt;
    // The prompt goes to stderr, which keeps stdout for the command's own output.
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    termios before{};
    // Echo is turned off only if the current settings could be read, and afterwards those same
    // settings are put back; TCSAFLUSH also drops any input typed before the change.
    const bool hidden = echo == Echo::Off && ::tcgetattr(STDIN_FILENO, &before) == 0;
    if (hidden) {
        termios quiet = before;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool read = bool(std::getline(std::cin, line));
    if (hidden) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
        // The user's Enter was not echoed, so a newline is written to start the next output on its
        // own line.
        std::fputs("\n", stderr);
    }
    if (!read)
        return std::nullopt;
    return QString::fromLocal8Bit(line);
}

// Names come from other people (a public file's): no control character of theirs reaches the
// terminal, where an escape sequence would rewrite what the user sees.
Status fail(Status status, const QString& reason)
{
    // Each line is made printable on its own, so the line breaks between lines survive while
    // control characters inside them are escaped.
    QStringList lines = reason.split(u'\n');
    for (QString& line : lines)
        line = transfer::printable(line);
    std::fprintf(stderr, "quillory-cli: %s\n", lines.join(u'\n').toLocal8Bit().constData());
    return status;
}

void print(const QString& line)
{
    std::fprintf(stdout, "%s\n", transfer::printable(line).toLocal8Bit().constData());
}

void printRow(const QStringList& fields)
{
    QStringList shown;
    for (const QString& field : fields)
        shown.append(transfer::printable(field));
    std::fprintf(stdout, "%s\n", shown.join(u'\t').toLocal8Bit().constData());
}

void printJson(const QJsonValue& value)
{
    // Anything that is not an array is printed as an object; a JSON value that is neither array
    // nor object becomes an empty object.
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    std::fputs(document.toJson(QJsonDocument::Indented).constData(), stdout);
}

std::optional<Status> openCatalogue(Run& run)
{
    if (Outcome open = run.session.openCatalogue(); !open)
        return fail(Unreachable, mconn::kUnreachableMessage + u"\n"_s + open.failure().reason);
    return std::nullopt;
}

Result<QString> password(const Run& run)
{
    // The password file wins over QUILLORY_PASSWORD, and that variable wins over the terminal.
    if (!run.passwordFile.isEmpty()) {
        QFile file(run.passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            return Failure{u"无法读取密码文件 %1：%2"_s.arg(run.passwordFile, file.errorString())};
        // Only the first line of the file counts, with its CR and LF removed; an empty file gives
        // an empty password.
        return QString::fromUtf8(file.readLine()).remove(u'\n').remove(u'\r');
    }
    if (qEnvironmentVariableIsSet("QUILLORY_PASSWORD"))
        return qEnvironmentVariable("QUILLORY_PASSWORD");
    if (std::optional<QString> typed = askAtTerminal(u"密码："_s, Echo::Off))
        return *typed;
    return Failure{kNoPassword};
}

std::optional<Status> signIn(Run& run)
{
    const QString user = run.user.isEmpty() ? qEnvironmentVariable("QUILLORY_USER") : run.user;
    if (user.isEmpty()) {
        // With no explicit user, the pair login saved is used; its password is the row's stored
        // value, so savedPairMatches checks it instead of signIn.
        const SavedSignIn saved = SavedSignIn::read(qjhs::kSettingsApplication);
        if (saved.user.isEmpty())
            return fail(NotSignedIn, u"没有登录：先运行 quillory-cli login，或用 --user 给出账号"_s);
        if (std::optional<Status> failed = openCatalogue(run))
            return failed;
        const Result<bool> matches = accounts::savedPairMatches(run.session, saved.user, saved.password);
        if (!matches)
            return fail(Unreachable, u"无法读取账号信息，请稍后再试！"_s);
        if (!*matches)
            return fail(NotSignedIn, u"保存的登录已经失效，请重新运行 quillory-cli login"_s);
        run.session.UserName = saved.user;
        run.session.UserPassword = saved.password;
        return std::nullopt;
    }
    const Result<QString> typed = password(run);
    if (!typed)
        return fail(NotSignedIn, typed.failure().reason);
    if (std::optional<Status> failed = openCatalogue(run))
        return failed;
    const Result<std::optional<accounts::Account>> account = accounts::signIn(run.session, user, *typed);
    // The lock-out after too many tries stays NotSignedIn (2), while every other read failure is
    // Unreachable (4).
    if (!account && account.failure().reason == accounts::peruser::kTooManyTries)
        return fail(NotSignedIn, accounts::peruser::kTooManyTries);
    if (!account)
        return fail(Unreachable, u"无法读取账号信息，请稍后再试！"_s);
    if (!*account) {
        // If the check for any account fails, the usual wrong-name-or-password message is given.
        if (const Result<bool> any = accounts::anyAccount(run.session); any && !*any)
            return fail(NotSignedIn, u"目录中还没有任何账号：先用 quillory-cli register NAME 注册一个"_s);
        return fail(NotSignedIn, u"您输入的账号或者密码不正确，请重新输入！"_s);
    }
    run.session.UserName = (*account)->name;
    // The session keeps the stored value, not the typed password, which is what login then saves.
    run.session.UserPassword = (*account)->storedPassword;
    return std::nullopt;
}

void setRunningTransfer(transfer::TransferProgress* progress)
{
    // A transfer registered after an interrupt has already come is cancelled at once.
    runningTransfer = progress;
    if (progress && wasInterrupted)
        progress->cancel();
}

bool interrupted()
{
    return wasInterrupted;
}

void catchInterrupts()
{
    struct sigaction action { };
    // SIGINT and SIGTERM share one handler, with no further signals blocked while it runs.
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace cli
