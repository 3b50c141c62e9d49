/*
 * Builds the worlds the window tests run in. MainWindowWorld pins the clock while it lives and
 * opens the main window through the window registry. FtpStore starts a pyftpdlib server and
 * produces configuration lines, and StoreWorld and UpdateWorld combine such servers and folders
 * with a catalogue whose configuration names them.
 */
#include "Worlds.h"

#include "Files.h"
#include "main/Formwl.h"
#include "platform/Clock.h"

using namespace Qt::StringLiterals;

namespace testing {

MainWindowWorld::MainWindowWorld(Engine engine, const QString& extraConfig)
    : tc(engine, extraConfig)
{
    // The clock is pinned after tc's constructor has switched it to system time.
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(10, 0, 12)));
}

MainWindowWorld::~MainWindowWorld()
{
    platform::Clock::useSystemTime();
}

Formwl* MainWindowWorld::open(const QString& user)
{
    // The session restarts before the user is set, so the fresh session is the one the window
    // reads.
    ui.restart();
    ui.session.UserName = user;
    return w = toolkit::Windows::instance().show<Formwl>();
}

int MainWindowWorld::level(const QString& user)
{
    // The result is 0 for an unknown user, because scalar then returns an invalid value.
    return tc.scalar(u"select jb from name where us = '"_s + user + u"'"_s).toInt();
}

int MainWindowWorld::rows(const QString& where)
{
    return tc.scalar(u"select count(*) from lbname where "_s + where).toInt();
}

FtpStore::FtpStore(FtpOptions options)
    : server(FtpServer::Kind::Pyftpdlib, options)
{
    // The error is kept rather than raised, and REQUIRE_WORLD fails the test on it.
    serverError = server.start();
}

QString FtpStore::configLines(bool serverUp) const
{
    // When the server is meant to be down, a free loopback port with no listener makes connections
    // fail.
    const QString ftp = serverUp ? server.configLines()
                                 : u"[ftp]\nhost=127.0.0.1\nport="_s + QString::number(freeLoopbackPort()) + u"\n"_s;
    return ftp + u"[paths]\nprogramFolder="_s + programFolder.path() + u"\n"_s;
}

// FtpStore is listed first among the bases, so its server is up and its lines are ready before the
// catalogue writes them into its configuration.
StoreWorld::StoreWorld(Engine engine, bool serverUp, FtpOptions options)
    : FtpStore(options)
    , MainWindowWorld(engine, configLines(serverUp))
{
}

UpdateWorld::UpdateWorld()
    : tc(Engine::Sqlite, u"[update]\nwebHost="_s + server.url() + u"/\n[paths]\nprogramFolder="_s + folder.path())
{
}

void UpdateWorld::writeEarlierArchive() const
{
    writeFile(archive(), QByteArray(5000, 'E'));
}

} // namespace testing
