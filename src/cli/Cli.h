#pragma once

#include "account/qjhs.h"

#include <QJsonValue>
#include <QStringList>

#include <atomic>
#include <optional>

namespace transfer {
class TransferProgress;
}

// quillory-cli: the accounts, folders and files of the windows, from a terminal and from scripts.
namespace cli {

// What a script reads from the exit status.
enum Status {
    Done = 0,
    Usage = 1,
    NotSignedIn = 2,
    // Not found or not allowed: not the user's file, a public file, a non-empty folder, a name
    // that is taken.
    Refused = 3,
    // The catalogue or the store could not be reached, or failed.
    Unreachable = 4,
    // Some files of a put, get or rm failed; the rest were done.
    Partly = 5,
    Interrupted = 130,
};

// A command's run: its words and options, the session it signs in, and where it writes.
struct Run {
    QString command;
    QStringList arguments;
    // Options after the command word.
    QString user;
    QString passwordFile;
    QString remark;
    QString outputFolder;
    QString shareWith;
    bool sharePublic = false;
    bool force = false;
    bool json = false;
    bool quiet = false;
    // FTP sessions a put or get of several files runs at once.
    int transfers = 1;

    qjhs::Session session;
};

// "quillory-cli: <reason>" on stderr; returns the status.
Status fail(Status status, const QString& reason);
// A line on stdout.
// A line typed at the terminal after the prompt (on stderr), shown or not as it is typed;
// nothing when standard input is no terminal or ends.
enum class Echo { On, Off };
std::optional<QString> askAtTerminal(const QString& prompt, Echo echo);

// A line of plain output, and one of fields separated by tabs, control characters escaped.
void print(const QString& line);
void printRow(const QStringList& fields);
void printJson(const QJsonValue& value);

// Opens the catalogue, or says why not (Unreachable).
std::optional<Status> openCatalogue(Run& run);
// Signs the session in: the name and password given (--user or QUILLORY_USER, and
// QUILLORY_PASSWORD, --password-file or a prompt), else the pair "记住账号" saved.
std::optional<Status> signIn(Run& run);
// The password of an explicit sign-in, from the environment, the file or the terminal, or why
// there is none (a file that cannot be read is named).
Result<QString> password(const Run& run);
inline const QString kNoPassword = QStringLiteral("没有密码：用 QUILLORY_PASSWORD、--password-file 或在终端输入");

// A transfer that runs now, which an interrupt (SIGINT, SIGTERM) cancels.
void setRunningTransfer(transfer::TransferProgress* progress);
bool interrupted();
void catchInterrupts();

Status registerAccount(Run& run);
Status login(Run& run);
Status logout(Run& run);
Status whoami(Run& run);
Status listFolders(Run& run);
Status makeFolder(Run& run);
Status removeFolder(Run& run);
Status listFiles(Run& run);
Status put(Run& run);
Status get(Run& run);
Status removeFiles(Run& run);
Status find(Run& run);
Status share(Run& run);

} // namespace cli
