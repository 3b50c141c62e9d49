#include "account/Fordl.h"
#include "account/qjhs.h"
#include "app/Wiring.h"
#include "toolkit/Artwork.h"
#include "toolkit/Translation.h"
#include "toolkit/Windows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"quillory"_s);
    QApplication::setWindowIcon(artwork::programIcon());
    // Windows are loaded and unloaded by the program, not closed by the toolkit.
    QApplication::setQuitOnLastWindowClosed(false);
    toolkit::installChineseTranslation();

    QCommandLineParser options;
    options.setApplicationDescription(u"Quillory云端文件管理系统"_s);
    options.addHelpOption();
    const QCommandLineOption exitWhenStarted(
        u"exit-when-started"_s, u"End the program once the main window has been shown and the splash has closed."_s);
    options.addOption(exitWhenStarted);
    options.process(app);

    // Declared before the windows, so that it outlives them and closes the catalogue while the
    // SQL module is still there.
    qjhs::Session session;
    auto& windows = toolkit::Windows::instance();
    app::wireWindows(session);
    QObject::connect(
        &windows, &toolkit::Windows::programEnded, &app, [] { QApplication::exit(0); }, Qt::QueuedConnection);
    if (options.isSet(exitWhenStarted)) {
        QObject::connect(&windows, &toolkit::Windows::unloaded, &app, [&windows](const QString& name) {
            if (name == u"frmSplash")
                QTimer::singleShot(0, &windows, [&windows] { windows.end(); });
        });
    }

    windows.show<Fordl>();
    const int result = windows.ended() ? 0 : QApplication::exec();
    windows.reset();
    return result;
}
