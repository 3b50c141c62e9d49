// quillory-cli COMMAND [ARGUMENTS] [OPTIONS]: the accounts, folders and files of the windows from
// a terminal and from scripts. One run does one command and exits with a status a script can test.
#include "Cli.h"
#include "platform/Configuration.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

using namespace Qt::StringLiterals;

namespace {

const std::map<QString, std::function<cli::Status(cli::Run&)>>& commands()
{
    static const std::map<QString, std::function<cli::Status(cli::Run&)>> all{
        {u"login"_s, cli::login},
        {u"logout"_s, cli::logout},
        {u"whoami"_s, cli::whoami},
        {u"folders"_s, cli::listFolders},
        {u"mkdir"_s, cli::makeFolder},
        {u"rmdir"_s, cli::removeFolder},
        {u"ls"_s, cli::listFiles},
        {u"put"_s, cli::put},
        {u"get"_s, cli::get},
        {u"rm"_s, cli::removeFiles},
        {u"find"_s, cli::find},
        {u"share"_s, cli::share},
    };
    return all;
}

const char* const kCommands = "Commands:\n"
                              "  login [NAME]                 sign in and remember the account\n"
                              "  logout                       forget the remembered account\n"
                              "  whoami                       the account's name and level\n"
                              "  folders                      the account's folders, one path a line\n"
                              "  mkdir PATH                   make a folder (PATH: names from the top, joined by /)\n"
                              "  rmdir PATH                   remove an empty folder\n"
                              "  ls PATH                      the files of a folder\n"
                              "  put [-m REMARK] PATH FILE... store files into a folder\n"
                              "  get [-o DIR] NAME...         download stored files\n"
                              "  rm NAME...                   delete the account's files\n"
                              "  find KEYWORD                 search the public files\n"
                              "  share NAME --public          make a file public\n"
                              "  share NAME --with USER       hand a copy of a file to another account\n"
                              "\n"
                              "Exit status: 0 done, 1 usage, 2 not signed in, 3 not found or not allowed,\n"
                              "4 catalogue or store unreachable, 5 some files failed, 130 interrupted.\n";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"quillory-cli"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLORY_VERSION));
    // Its errors are said once, in the user's words; the log says more when asked for.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(u"quillory.*=false"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"The Quillory file store from a terminal.\n\n"_s + QString::fromUtf8(kCommands));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption user(u"user"_s, u"Sign in as this account (or QUILLORY_USER)."_s, u"NAME"_s);
    const QCommandLineOption passwordFile(
        u"password-file"_s, u"Read the password from the first line of this file."_s, u"FILE"_s);
    const QCommandLineOption remark(u"m"_s, u"The remark of the stored files."_s, u"REMARK"_s);
    const QCommandLineOption output(u"o"_s, u"Download into this folder (default: the current one)."_s, u"DIR"_s);
    const QCommandLineOption force(u"force"_s, u"Replace files of the same name in the folder."_s);
    const QCommandLineOption sharePublic(u"public"_s, u"Share with everyone."_s);
    const QCommandLineOption shareWith(u"with"_s, u"Share with this account."_s, u"USER"_s);
    const QCommandLineOption json(u"json"_s, u"Print one JSON document."_s);
    const QCommandLineOption quiet(u"quiet"_s, u"No progress on stderr."_s);
    parser.addOptions({user, passwordFile, remark, output, force, sharePublic, shareWith, json, quiet});
    parser.addPositionalArgument(u"command"_s, u"What to do (see Commands)."_s);

    if (!parser.parse(QCoreApplication::arguments()))
        return cli::fail(cli::Usage, parser.errorText());
    if (parser.isSet(u"help"_s)) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return cli::Done;
    }
    if (parser.isSet(u"version"_s)) {
        std::printf("quillory-cli %s\n", QUILLORY_VERSION);
        return cli::Done;
    }
    const QStringList words = parser.positionalArguments();
    const auto command = words.isEmpty() ? commands().end() : commands().find(words.first());
    if (command == commands().end())
        return cli::fail(cli::Usage,
            words.isEmpty() ? u"没有命令（quillory-cli --help 列出命令）"_s
                            : u"没有这个命令：%1（quillory-cli --help 列出命令）"_s.arg(words.first()));

    if (const std::optional<QString> problem = platform::Configuration::problem())
        return cli::fail(cli::Usage, *problem);
    cli::Run run;
    run.command = words.first();
    run.arguments = words.mid(1);
    run.user = parser.value(user);
    run.passwordFile = parser.value(passwordFile);
    run.remark = parser.value(remark);
    run.outputFolder = parser.value(output);
    run.force = parser.isSet(force);
    run.sharePublic = parser.isSet(sharePublic);
    run.shareWith = parser.value(shareWith);
    run.json = parser.isSet(json);
    run.quiet = parser.isSet(quiet);
    cli::catchInterrupts();
    const cli::Status status = command->second(run);
    if (cli::interrupted())
        return cli::Interrupted;
    // Output that never arrived (a full disk, a closed pipe) is not a command done.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return cli::fail(cli::Usage, u"输出无法写入：%1"_s.arg(QString::fromLocal8Bit(std::strerror(errno))));
    return status;
}
