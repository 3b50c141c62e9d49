// The account commands of quillory-cli: register, sign in and out, and who is signed in, with
// the registration and sign-in windows' rules.
#include "Cli.h"

#include "account/Accounts.h"
#include "account/RegistrationRules.h"
#include "account/SavedSignIn.h"

#include <QJsonObject>

namespace cli {

using namespace Qt::StringLiterals;

namespace {

// Turns a registration refusal into the reason printed after "quillory-cli:"; the final return
// covers a value outside the four cases and gives an empty reason.
QString refusalText(registration::Refusal refusal)
{
    switch (refusal) {
    case registration::Refusal::Empty:
        return u"用户名和密码为空"_s;
    case registration::Refusal::DoubleByteName:
        return u"账户为中文"_s;
    case registration::Refusal::TooSimple:
        return u"密码过于简单（至少 6 个字符）"_s;
    case registration::Refusal::Mismatch:
        return u"两次输入的密码不一致"_s;
    }
    return {};
}

} // namespace

Status registerAccount(Run& run)
{
    // Expects at least one argument, the name; first() on an empty list is undefined.
    const QString name = run.arguments.first();
    // From a file or the environment the password comes once; at the terminal it is asked twice,
    // as the registration window asks it.
    QString chosen;
    QString again;
    if (!run.passwordFile.isEmpty() || qEnvironmentVariableIsSet("QUILLORY_PASSWORD")) {
        const Result<QString> given = password(run);
        if (!given)
            return fail(Usage, given.failure().reason);
        // Both copies hold the one given password, so only the terminal path can give two
        // different ones.
        chosen = again = *given;
    } else {
        const std::optional<QString> typed = askAtTerminal(u"密码："_s, Echo::Off);
        if (!typed)
            return fail(Usage, kNoPassword);
        chosen = *typed;
        // A second read that fails leaves again empty, and registration::refusal then judges it
        // against chosen.
        again = askAtTerminal(u"再次输入密码："_s, Echo::Off).value_or(QString());
    }
    // The rules run before the catalogue is opened, so a refused name or password never opens it.
    if (const std::optional<registration::Refusal> refused = registration::refusal(name, chosen, again))
        return fail(Refused, refusalText(*refused));
    if (std::optional<Status> failed = openCatalogue(run))
        return *failed;
    const Result<accounts::Registration> made = accounts::registerAccount(run.session, name, chosen);
    if (!made)
        return fail(Unreachable, u"注册失败，账号没有建立：%1"_s.arg(made.failure().reason));
    // A taken name is a refusal (3), not a failure to reach the catalogue (4).
    if (*made == accounts::Registration::NameTaken)
        return fail(Refused, registration::kNameTaken);
    if (run.json)
        printJson(QJsonObject{{u"name"_s, name}});
    else
        print(u"已注册：%1（quillory-cli login %1 登录）"_s.arg(name));
    return Done;
}

Status login(Run& run)
{
    if (!run.arguments.isEmpty())
        run.user = run.arguments.first();
    // The terminal is asked only when neither the argument nor QUILLORY_USER gives a name; signIn
    // reads QUILLORY_USER itself when run.user stays empty.
    if (run.user.isEmpty() && qEnvironmentVariable("QUILLORY_USER").isEmpty())
        run.user = askAtTerminal(u"账号："_s, Echo::On).value_or(QString()).trimmed();
    if (run.user.isEmpty())
        return fail(Usage, u"用法：quillory-cli login [NAME]（没有 NAME 时需要 QUILLORY_USER 或终端）"_s);
    if (std::optional<Status> failed = signIn(run))
        return *failed;
    // As "记住账号" saves it: the name and the row's stored value, never the typed password.
    if (!SavedSignIn{run.session.UserName, run.session.UserPassword}.save(qjhs::kSettingsApplication))
        return fail(Unreachable, u"登录信息无法保存"_s);
    if (run.json)
        printJson(QJsonObject{{u"name"_s, run.session.UserName}});
    else
        print(u"已登录：%1"_s.arg(run.session.UserName));
    return Done;
}

Status logout(Run& run)
{
    // An empty SavedSignIn overwrites the saved pair, so a later command with neither --user nor
    // QUILLORY_USER finds no saved user and ends with NotSignedIn.
    if (!SavedSignIn{}.save(qjhs::kSettingsApplication))
        return fail(Unreachable, u"登录信息无法清除"_s);
    // Without --json, logout prints nothing.
    if (run.json)
        printJson(QJsonObject{});
    return Done;
}

Status whoami(Run& run)
{
    if (std::optional<Status> failed = signIn(run))
        return *failed;
    const Result<std::optional<QString>> level = accounts::level(run.session);
    if (!level)
        return fail(Unreachable, level.failure().reason);
    // A missing level reads as empty text; under --json, toInt turns that, or any text that is not
    // a number, into 0.
    const QString shown = level->value_or(QString()).trimmed();
    if (run.json)
        printJson(QJsonObject{{u"name"_s, run.session.UserName}, {u"level"_s, shown.toInt()}});
    else
        printRow({run.session.UserName, shown + u"级"_s});
    return Done;
}

} // namespace cli
