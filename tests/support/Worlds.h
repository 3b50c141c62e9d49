#pragma once

#include "App.h"
#include "FtpServer.h"
#include "HttpServer.h"
#include "MainWindowDriver.h"
#include "TestCatalogue.h"

#include <QTemporaryDir>

class Formwl;

// The worlds the window tests run in, each on real parts of its own.
namespace testing {

// The main window of a signed-in user on a fresh catalogue, with the clock pinned to
// 2026-12-13 10:00:12.
struct MainWindowWorld {
    explicit MainWindowWorld(Engine engine = Engine::Sqlite, const QString& extraConfig = {});
    ~MainWindowWorld();

    // Starts the program's windows afresh and opens the main window of that user.
    Formwl* open(const QString& user = QStringLiteral("alice"));
    void clickFolder(const QString& text) { testing::clickFolder(w, text); }
    void selectFile(const QString& name) { testing::selectFile(w, name); }
    int level(const QString& user);
    int rows(const QString& where = QStringLiteral("1=1"));

    TestCatalogue tc;
    App ui;
    Formwl* w = nullptr;
};

// A real FTP server on loopback, a program folder for downloads and a folder of local files.
struct FtpStore {
    explicit FtpStore(FtpOptions options = {});
    // Configuration lines naming the server, or a port where nothing listens.
    QString configLines(bool serverUp) const;
    QString downloads() const { return programFolder.path() + QStringLiteral("/Download/"); }

    FtpServer server;
    QString serverError;
    QTemporaryDir programFolder;
    QTemporaryDir local;
};

// The main window with the FTP store behind it.
struct StoreWorld : FtpStore, MainWindowWorld {
    explicit StoreWorld(Engine engine = Engine::Sqlite, bool serverUp = true, FtpOptions options = {});
};

// A local web host with the update archive and a program folder to save it in.
struct UpdateWorld {
    UpdateWorld();
    QString archive() const { return folder.path() + QStringLiteral("/QuilloryBOX.rar"); }
    // An earlier archive of 5,000 bytes "E" that a failed update must leave alone.
    void writeEarlierArchive() const;

    HttpServer server;
    QTemporaryDir folder;
    TestCatalogue tc;
    App ui;
};

} // namespace testing

// Fails the test when the FTP server did not start; skips or fails it when the engine is missing.
#define REQUIRE_WORLD(world)                                                                                           \
    do {                                                                                                               \
        QVERIFY2((world).serverError.isEmpty(), qPrintable((world).serverError));                                      \
        REQUIRE_CATALOGUE((world).tc);                                                                                 \
    } while (false)
