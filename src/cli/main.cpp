// quillory-cli COMMAND [ARGUMENTS] [OPTIONS]: the accounts, folders and files of the windows from
// a terminal and from scripts. One run does one command and exits with a status a script can test.
#include "Cli.h"
#include "platform/Configuration.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// One entry of the command table: the function that carries out the command, its help lines and
// the range of words it accepts.
struct Command {
    std::function<cli::Status(cli::Run&)> run;
    // The words after the command, and what they are for.
    const char* usage;
    const char* purpose;
    // Bounds on the words after the command word; "put" takes 2 to kAny, so "put dir a.txt b.txt"
    // gives 3 and passes.
    qsizetype fewestWords;
    qsizetype mostWords;
};

// No upper bound, for commands that take any number of names.
constexpr qsizetype kAny = std::numeric_limits<qsizetype>::max();

// In the order the help lists them.
const QList<std::pair<QString, Command>>& commands()
{
    // Built once on first call; main looks a command up by comparing its first word with these
    // keys.
    static const QList<std::pair<QString, Command>> all{
        {u"register"_s, {cli::registerAccount, "register NAME", "注册新账号（密码在终端输入两次）", 1, 1}},
        {u"login"_s, {cli::login, "login [NAME]", "登录并记住账号（没有 NAME 时在终端询问）", 0, 1}},
        {u"logout"_s, {cli::logout, "logout", "忘记记住的账号", 0, 0}},
        {u"whoami"_s, {cli::whoami, "whoami", "账号的名称和级别", 0, 0}},
        {u"folders"_s, {cli::listFolders, "folders", "账号的目录，每行一个路径", 0, 0}},
        {u"mkdir"_s, {cli::makeFolder, "mkdir PATH", "新建目录（PATH：从顶层起的目录名，以 / 连接）", 1, 1}},
        {u"rmdir"_s, {cli::removeFolder, "rmdir PATH", "删除空目录", 1, 1}},
        {u"ls"_s, {cli::listFiles, "ls PATH", "目录中的文件", 1, 1}},
        {u"put"_s, {cli::put, "put [-m REMARK] PATH FILE…", "把文件存储到目录中", 2, kAny}},
        {u"get"_s, {cli::get, "get [-o DIR] [--force] NAME…", "下载存储的文件", 1, kAny}},
        {u"rm"_s, {cli::removeFiles, "rm NAME…", "删除账号的文件", 1, kAny}},
        {u"find"_s, {cli::find, "find KEYWORD", "搜索共享文件", 1, 1}},
        {u"share"_s,
            {cli::share, "share NAME --public | --with USER", "共享文件给所有人，或把文件分享给另一个账号", 1, 1}},
    };
    return all;
}

QString usageOf(const Command& command)
{
    return u"用法：quillory-cli %1"_s.arg(QString::fromUtf8(command.usage));
}

QString helpText()
{
    QString text = u"用法：quillory-cli 命令 [参数] [选项]\n"
                   "在终端和脚本中使用 Quillory云端文件管理系统：与桌面客户端同一目录、同一 FTP 存储、同一配置。\n\n"
                   "命令：\n"_s;
    // Usages are padded to 36 characters so the purposes line up in one column.
    for (const auto& [name, command] : commands())
        text += u"  %1 %2\n"_s.arg(
            QString::fromUtf8(command.usage).leftJustified(36), QString::fromUtf8(command.purpose));
    text += u"\n选项：\n"
            "  --user NAME            以此账号登录（或 QUILLORY_USER；密码来自 QUILLORY_PASSWORD）\n"
            "  --password-file FILE   从此文件的第一行读取密码\n"
            "  -m REMARK              存储的文件的备注\n"
            "  -o DIR                 下载到此文件夹（默认：当前文件夹）\n"
            "  --force                替换文件夹中同名的文件\n"
            "  --public               共享给所有人\n"
            "  --with USER            分享给此账号\n"
            "  --json                 输出一个 JSON 文档\n"
            "  --quiet                不在标准错误上显示进度\n"
            "  --transfers N          同时使用 N 个 FTP 会话传送多个文件（默认 ftp/transfers，4）\n"
            "  -h, --help             显示帮助；在命令之后：该命令的用法\n"
            "  -V, --version          显示版本\n\n"
            "退出状态：0 完成，1 用法错误，2 没有登录，3 找不到或不允许，4 无法连接目录或存储，\n"
            "5 部分文件失败，130 被中断。\n"_s;
    return text;
}

// Qt's parser says what went wrong in English; the user reads it in Chinese.
QString optionError(const QCommandLineParser& parser)
{
    // Unknown names come without dashes, so a one-letter name gets "-" and a longer one gets "--".
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().first();
        return u"未知选项：%1%2（quillory-cli --help 列出选项）"_s.arg(name.size() == 1 ? u"-"_s : u"--"_s, name);
    }
    static const QRegularExpression quoted(u"'([^']+)'"_s);
    // Pulls the option name that Qt quotes in its error text; with no quoted part the capture is
    // empty and the message names no option.
    const QString option = quoted.match(parser.errorText()).captured(1);
    return u"选项 %1 缺少值（quillory-cli --help 列出选项）"_s.arg(option);
}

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
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s});
    const QCommandLineOption version(QStringList{u"V"_s, u"version"_s});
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
    const QCommandLineOption transfers(u"transfers"_s, u"FTP sessions at once."_s, u"N"_s);
    parser.addOptions(
        {help, version, user, passwordFile, remark, output, force, sharePublic, shareWith, json, quiet, transfers});

    // parse rather than process, so a bad option exits with the Chinese message and the Usage
    // status instead of Qt's own exit.
    if (!parser.parse(QCoreApplication::arguments()))
        return cli::fail(cli::Usage, optionError(parser));
    const QStringList words = parser.positionalArguments();
    // The command is found before help is checked, so "quillory-cli put --help" prints that
    // command's usage instead of the whole help.
    const auto command = std::find_if(commands().begin(), commands().end(),
        [&words](const auto& entry) { return !words.isEmpty() && entry.first == words.first(); });
    // Help is checked before version, so a run with both prints only help; neither check needs a
    // known command.
    if (parser.isSet(help)) {
        const QString text = command == commands().end()
            ? helpText()
            : usageOf(command->second) + u"\n"_s + QString::fromUtf8(command->second.purpose) + u"\n"_s;
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return cli::Done;
    }
    if (parser.isSet(version)) {
        std::printf("quillory-cli %s\n", QUILLORY_VERSION);
        return cli::Done;
    }
    if (command == commands().end())
        return cli::fail(cli::Usage,
            words.isEmpty() ? u"没有命令（quillory-cli --help 列出命令）"_s
                            : u"没有这个命令：%1（quillory-cli --help 列出命令）"_s.arg(words.first()));
    // The command word itself is not counted.
    const qsizetype given = words.size() - 1;
    if (given < command->second.fewestWords || given > command->second.mostWords)
        return cli::fail(cli::Usage, usageOf(command->second));

    // A configuration problem stops the run with the Usage status before any command starts.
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
    bool number = false;
    // A given --transfers is parsed; otherwise the configured FTP transfer count is used.
    run.transfers = parser.isSet(transfers)
        ? parser.value(transfers).toInt(&number)
        : platform::Configuration::intValue(platform::Configuration::Key::FtpTransfers);
    // Only a value the user typed is rejected: "abc" fails toInt and "0" is below 1.
    if (parser.isSet(transfers) && (!number || run.transfers < 1))
        return cli::fail(cli::Usage, u"选项 --transfers 需要一个正整数"_s);
    // A configured value below 1 is raised to 1 rather than rejected.
    run.transfers = std::max(1, run.transfers);
    // Interrupts are caught only from here on, so one that arrives while the command runs turns
    // any status into Interrupted.
    cli::catchInterrupts();
    const cli::Status status = command->second.run(run);
    if (cli::interrupted())
        return cli::Interrupted;
    // Output that never arrived (a full disk, a closed pipe) is not a command done.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return cli::fail(cli::Usage, u"输出无法写入：%1"_s.arg(QString::fromLocal8Bit(std::strerror(errno))));
    return status;
}
