/*
 * Starts the client. When the command line asks only for help, the version or the catalogue's
 * set-up, it runs without a display; otherwise it builds the GUI application, checks the
 * configuration, wires the windows to one session and shows the sign-in window. The set-up path
 * opens the catalogue as its owner, upgrades the schema, sets up per-user roles when configured,
 * and reports files whose names lost trailing blanks. Both paths read the command line through
 * CommandLine.
 */
#include "account/Fordl.h"
#include "account/qjhs.h"
#include "app/Wiring.h"
#include "catalogue/PerUser.h"
#include "catalogue/Schema.h"
#include "catalogue/Statements.h"
#include "platform/Configuration.h"
#include "toolkit/Artwork.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Translation.h"
#include "toolkit/Windows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The program's own options; help and version are added by the parser.
struct Options {
    QCommandLineOption initCatalogue{u"init-catalogue"_s,
        u"Create the catalogue's tables and indexes with the configured account (the catalogue's owner), "
        "or bring an earlier version's catalogue up to date, then end. Clients may then run under a role "
        "with fewer rights."_s};
    // For the smoke test only, so not listed.
    QCommandLineOption exitWhenStarted{u"exit-when-started"_s, u"End once the main window is up."_s};
};

// The command line, read as soon as the application object exists.
struct CommandLine {
    explicit CommandLine(const QCoreApplication& app);
    QCommandLineParser parser;
    Options options;
};

CommandLine::CommandLine(const QCoreApplication& app)
{
    parser.setApplicationDescription(u"Quillory云端文件管理系统 — the desktop client of the Quillory file store.\n"
                                     "Settings come from the file named by QUILLORY_CONFIG, else "
                                     "~/.config/quillory/quillory.conf, else /etc/quillory/quillory.conf."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(options.initCatalogue);
    // Hidden from the help text but still accepted by the parser.
    options.exitWhenStarted.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(options.exitWhenStarted);
    // QCommandLineParser::process prints help or the version and exits for those options, and
    // exits with an error on an unknown option.
    parser.process(app);
}

// Whether the command line asks for something that needs no window (help, version, the
// catalogue's set-up): those work where there is no display.
bool needsNoWindow(int argc, char* argv[])
{
    // The raw arguments are scanned before any application object exists, so that no display is
    // needed for these; only exact spellings count.
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version", "--init-catalogue"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

// Gives both application objects the same name, version and domain, which the settings and the
// version option use.
void name(QCoreApplication& app)
{
    app.setApplicationName(u"quillory"_s);
    app.setApplicationVersion(QStringLiteral(QUILLORY_VERSION));
    app.setOrganizationDomain(u"quillory.io"_s);
}

int withoutWindows(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    name(app);
    const CommandLine commandLine(app);
    // Help and version have already exited inside process(), so reaching here without the option
    // ends quietly.
    if (!commandLine.parser.isSet(commandLine.options.initCatalogue))
        return 0;
    if (const std::optional<QString> problem = platform::Configuration::problem()) {
        std::fprintf(stderr, "quillory: %s\n", qPrintable(*problem));
        return 1;
    }
    qjhs::Session session;
    // The owner's account is used because creating tables and roles needs its rights.
    const Outcome opened = session.openCatalogueAsOwner();
    if (!opened) {
        std::fprintf(stderr, "quillory: the catalogue could not be set up: %s\n", qPrintable(opened.failure().reason));
        return 1;
    }
    QSqlDatabase db = session.Conn().database();
    const Result<QStringList> upgraded
        = catalogue::upgradeSchema(db, session.Conn().dialect() == catalogue::Dialect::Postgres);
    if (!upgraded) {
        std::fprintf(
            stderr, "quillory: the catalogue could not be set up: %s\n", qPrintable(upgraded.failure().reason));
        return 1;
    }
    // The registrar's login and password from the configuration are handed to the per-user set-up.
    if (platform::Configuration::perUserAccounts()) {
        using platform::Configuration;
        const Outcome perUser
            = catalogue::peruser::setUp(session.Conn(), Configuration::value(Configuration::Key::CatalogueRegistrar),
                Configuration::value(Configuration::Key::CatalogueRegistrarPassword));
        if (!perUser) {
            std::fprintf(stderr, "quillory: %s\n", qPrintable(perUser.failure().reason));
            return 1;
        }
        std::printf("quillory: each account signs in as itself; the registrar may add accounts.\n");
    }
    // Each name the upgrade returned is reported with its shortened form, since the store still
    // holds the old name.
    for (const QString& name : *upgraded)
        std::fprintf(stderr,
            "quillory: the catalogue now names the file \"%s\" without its trailing blanks: rename it on the store"
            " to \"%s\"\n",
            qPrintable(name), qPrintable(statements::withoutTrailingBlanks(name)));
    std::printf("quillory: the catalogue has its tables and indexes.\n");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Decided before QApplication is made, so that help and set-up work without a display.
    if (needsNoWindow(argc, argv))
        return withoutWindows(argc, argv);

    QApplication app(argc, argv);
    name(app);
    QApplication::setDesktopFileName(u"io.quillory.Client"_s);
    QApplication::setWindowIcon(artwork::programIcon());
    // Windows are loaded and unloaded by the program, not closed by the toolkit.
    QApplication::setQuitOnLastWindowClosed(false);
    toolkit::installChineseTranslation();

    const CommandLine commandLine(app);
    if (const std::optional<QString> problem = platform::Configuration::problem()) {
        toolkit::MessageBox::show(nullptr, *problem, toolkit::Buttons::Ok, toolkit::Icon::Stop);
        return 1;
    }

    // Declared before the windows, so that it outlives them and closes the catalogue while the
    // SQL module is still there.
    qjhs::Session session;
    auto& windows = toolkit::Windows::instance();
    app::wireWindows(session);
    // Queued, so that the program leaves its event loop only after the call that ended it has
    // returned.
    QObject::connect(
        &windows, &toolkit::Windows::programEnded, &app, [] { QApplication::exit(0); }, Qt::QueuedConnection);
    if (commandLine.parser.isSet(commandLine.options.exitWhenStarted)) {
        // For the smoke test, the program ends once the splash unloads; singleShot(0) runs the end
        // after the unload has finished.
        QObject::connect(&windows, &toolkit::Windows::unloaded, &app, [&windows](const QString& window) {
            if (window == u"frmSplash")
                QTimer::singleShot(0, &windows, [&windows] { windows.end(); });
        });
    }

    windows.show<Fordl>();
    // When the program already ended while the first window was shown, the event loop is skipped
    // and the result is 0.
    const int result = windows.ended() ? 0 : QApplication::exec();
    // The windows go here, while the session declared above is still alive.
    windows.reset();
    return result;
}
