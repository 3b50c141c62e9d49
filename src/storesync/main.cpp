// quillory-store-sync --store FOLDER --catalogue CONNINFO [--key FILE] [--once]
// The catalogue's connection string is libpq's ("host=db dbname=quillory user=store_sync"); its
// password comes the way libpq takes it (~/.pgpass, PGPASSFILE), never from the command line.
#include "StoreSync.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

// Reads the options, builds one StoreSync and then either makes a single pass whose result sets
// the exit code, or hands control to runForever, which never returns.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(u"quillory-store-sync"_s);
    app.setApplicationVersion(QStringLiteral(QUILLORY_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Makes each file of a per-user Quillory store readable by exactly the accounts its catalogue names."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption store{u"store"_s, u"The store folder the FTP server serves."_s, u"folder"_s};
    const QCommandLineOption catalogue{
        u"catalogue"_s, u"libpq connection string of the catalogue, as a role of its sync group."_s, u"conninfo"_s};
    const QCommandLineOption key{u"key"_s,
        u"The checker's key pair for move-overs, made on first start (default: /var/lib/quillory-store-sync/checker.key)."_s,
        u"file"_s, u"/var/lib/quillory-store-sync/checker.key"_s};
    const QCommandLineOption once{
        u"once"_s, u"Settle waiting move-overs, set every file and clear leftovers once, then end."_s};
    parser.addOptions({store, catalogue, key, once});
    // process() prints help or version and ends the program when those options are given, and it
    // also ends the program on an unknown option.
    parser.process(app);
    // Exit code 2 marks a missing required option, which keeps it apart from 1, the code --once
    // returns when runOnce reports that the catalogue could not be read.
    if (!parser.isSet(store) || !parser.isSet(catalogue)) {
        std::fputs("quillory-store-sync: --store and --catalogue are needed\n", stderr);
        return 2;
    }
    // The constructor takes the connection string first and the store folder second, the reverse
    // of the order the options are declared; --key always has a value because of its default.
    storesync::StoreSync sync(parser.value(catalogue), parser.value(store), parser.value(key));
    if (parser.isSet(once))
        return sync.runOnce() ? 0 : 1;
    // No return follows, since runForever is [[noreturn]].
    sync.runForever();
}
