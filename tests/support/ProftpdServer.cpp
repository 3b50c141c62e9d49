/*
 * Runs a ProFTPD server for tests. start() checks that the unpacked binary exists and that the
 * process runs as root, then prepares the temporary folder and its shared store subfolder. It
 * writes a configuration that authenticates accounts through mod_sql against the PostgreSQL
 * catalogue given to the constructor, launches the server in the foreground and polls the chosen
 * loopback port until the server greets. The destructor stops the process if it still runs, and
 * port() holds a value only once start() has picked one.
 */
#include "ProftpdServer.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace testing {

namespace {

// Listening on port 0 makes the system pick an unused loopback port. The probe closes when it goes
// out of scope, which leaves the port free for ProFTPD to bind.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A value in the configuration's double quotes.
QString quoted(QString text)
{
    // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are
    // not doubled again; a"b\c becomes "a\"b\\c".
    return u"\""_s + text.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s) + u"\""_s;
}

} // namespace

ProftpdServer::ProftpdServer(const Catalogue& catalogue)
    : m_catalogue(catalogue)
{
}

ProftpdServer::~ProftpdServer()
{
    // SIGTERM comes first, and kill only follows if the process has not exited within 5 seconds.
    // The second wait lets the killed process be reaped before m_process is destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ProftpdServer::start()
{
    // Each missing requirement returns its reason instead of failing, so the caller can skip the
    // test where ProFTPD cannot run.
    const QString unpacked = qEnvironmentVariable("QUILLORY_TEST_PROFTPD");
    if (unpacked.isEmpty())
        return u"no ProFTPD (QUILLORY_TEST_PROFTPD names the folder scripts/proftpd-unpack.sh fills)"_s;
    const QString binary = unpacked + u"/usr/sbin/proftpd"_s;
    if (!QFile::exists(binary))
        return u"no ProFTPD at "_s + binary;
    if (geteuid() != 0)
        return u"ProFTPD takes each account's Unix user: the test needs root"_s;
    if (!m_dir.isValid())
        return u"no temporary folder"_s;
    // The folder everyone may pass through and write into, and no one but its owner may list.
    chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    // The store folder is made first and only then given its mode, because mkpath applies the
    // umask and would not set the sticky bit or write for all.
    QDir().mkpath(storeFolder());
    chmod(QFile::encodeName(storeFolder()).constData(), 01733);

    // The port is picked before the configuration, since it is written into it and probed
    // afterwards.
    m_port = freePort();
    const QString dir = m_dir.path();
    // mod_sql's form: the statement's kind, then the rest of it in quotes.
    const QString userQuery = u"role, store_key, uid, %1, '%2', '/bin/false' FROM quillory_people"
                              " WHERE role = '%U'"_s.arg(kGroup)
                                  .arg(storeFolder());
    // The user query's columns follow mod_sql's passwd order (name, password, uid, gid, home,
    // shell). The store key is the password hash, every account gets kGroup as group, and every
    // account gets the store folder as home, so DefaultRoot ~ confines all accounts to that one
    // folder. Umask 077 makes their files 0600, and SITE CHMOD is denied so the files stay that
    // way.
    const QString config = QStringList{
        u"ServerName \"quillory-test\""_s,
        u"ServerType standalone"_s,
        u"DefaultServer on"_s,
        u"Port "_s + QString::number(m_port),
        u"DefaultAddress 127.0.0.1"_s,
        u"UseIPv6 off"_s,
        u"User nobody"_s,
        u"Group nogroup"_s,
        u"PidFile "_s + dir + u"/proftpd.pid"_s,
        u"ScoreboardFile "_s + dir + u"/proftpd.scoreboard"_s,
        u"DelayTable none"_s,
        u"WtmpLog off"_s,
        u"SystemLog "_s + dir + u"/proftpd.log"_s,
        u"UseReverseDNS off"_s,
        u"ModulePath "_s + unpacked + u"/usr/lib/proftpd"_s,
        u"LoadModule mod_sql.c"_s,
        u"LoadModule mod_sql_postgres.c"_s,
        u"LoadModule mod_sql_passwd.c"_s,
        u"AuthPAM off"_s,
        u"AuthOrder mod_sql.c"_s,
        u"RequireValidShell off"_s,
        u"DefaultRoot ~"_s,
        u"Umask 077 077"_s,
        u"AllowOverwrite on"_s,
        u"SQLBackend postgres"_s,
        u"SQLEngine on"_s,
        u"SQLAuthenticate users"_s,
        u"SQLConnectInfo %1@%2:%3 %4 %5"_s.arg(m_catalogue.database, m_catalogue.host)
            .arg(m_catalogue.port)
            .arg(m_catalogue.role, m_catalogue.password),
        u"SQLAuthTypes SHA256"_s,
        u"SQLPasswordEngine on"_s,
        u"SQLPasswordEncoding hex"_s,
        u"SQLMinID 1000"_s,
        u"SQLUserInfo custom:/quillory-user"_s,
        u"SQLNamedQuery quillory-user SELECT "_s + quoted(userQuery),
        u"SQLLogFile "_s + dir + u"/sql.log"_s,
        u"<Limit SITE_CHMOD>"_s,
        u"  DenyAll"_s,
        u"</Limit>"_s,
    }.join(u'\n') + u'\n';
    QFile file(dir + u"/proftpd.conf"_s);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return u"cannot write the ProFTPD configuration"_s;
    // Closing flushes the file before ProFTPD reads it.
    file.close();

    // Merged channels keep ProFTPD's output in one stream, which a failure returns below.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // -n keeps ProFTPD in the foreground so QProcess tracks and stops it; -c names the
    // configuration just written.
    m_process.start(binary, {u"-n"_s, u"-q"_s, u"-c"_s, file.fileName()});
    if (!m_process.waitForStarted(5000))
        return u"ProFTPD did not start: "_s + m_process.errorString();
    // The server counts as ready only once its 220 greeting arrives, not merely once the port
    // accepts. The loop gives up after 100 attempts, or at once if the process has exited.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
        if (probe.waitForConnected(200) && probe.waitForReadyRead(2000) && probe.readAll().startsWith("220"))
            return {};
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    // On failure the reason carries the process output followed by the server's system log.
    QFile log(dir + u"/proftpd.log"_s);
    log.open(QIODevice::ReadOnly);
    return u"ProFTPD does not answer: "_s + QString::fromUtf8(m_process.readAll() + log.readAll());
}

} // namespace testing
