/*
 * Runs a local FTP server for tests, either a pyftpdlib script or vsftpd, and writes the client
 * settings that reach it. start picks the port, makes a self-signed certificate when TLS is asked
 * for, launches the server with all its output going to a log file, then polls until the server
 * greets with 220. stop ends it gently and then by force, and kill ends the server with every
 * process below it. configLines reads the port that start chose, so it is meaningful only after
 * start.
 */
#include "FtpServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace testing {

// Any kind other than Pyftpdlib is named vsftpd.
QString serverName(FtpServer::Kind kind)
{
    return kind == FtpServer::Kind::Pyftpdlib ? u"pyftpdlib"_s : u"vsftpd"_s;
}

// Asking to listen on port 0 lets the system pick a free port; the probe closes on return, so the
// port is free only as of the check, and a failed listen gives 0.
int freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

int freeLoopbackPortRange(int count)
{
    // Below the ephemeral ports (32768 and up), which the connections of tests running beside
    // this one take at any moment.
    constexpr int kLowest = 20000;
    constexpr int kEphemeral = 32768;
    for (;;) {
        // first is drawn from 20000 up to 32767 - count, so the whole range stays below 32768;
        // with count 5, first is at most 32762 and the last port 32766.
        const int first = kLowest + int(QRandomGenerator::global()->bounded(kEphemeral - kLowest - count));
        bool free = true;
        // Each port is tried by listening on it and is freed again at once; the first taken port
        // ends the check, and the outer loop draws a new start with no limit on tries.
        for (int port = first; free && port < first + count; ++port) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::LocalHost, quint16(port));
        }
        if (free)
            return first;
    }
}

FtpServer::FtpServer(Kind kind, FtpOptions options)
    : m_kind(kind)
    , m_options(options)
{
}

// Writes key.pem and cert.pem into the work folder for a two-day certificate whose subjectAltName
// is the IP, then pins the key as "sha256//" and the base64 SHA-256 of its DER public key;
// server.pem, the key followed by the certificate, is what the pyftpdlib script gets. Returns an
// empty string on success, else a reason.
QString FtpServer::makeCertificate()
{
    // A self-signed certificate for 127.0.0.1, and the pin of its key as libcurl writes it.
    const QString dir = m_work.path();
    QProcess openssl;
    openssl.setWorkingDirectory(dir);
    openssl.start(u"openssl"_s,
        {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
            u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s, u"-keyout"_s, u"key.pem"_s, u"-out"_s,
            u"cert.pem"_s});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return u"openssl could not make a certificate: "_s + QString::fromUtf8(openssl.readAllStandardError());
    QProcess pin;
    pin.setWorkingDirectory(dir);
    pin.start(u"sh"_s,
        {u"-c"_s,
            u"openssl x509 -in cert.pem -pubkey -noout | openssl pkey -pubin -outform der "
            "| openssl dgst -sha256 -binary | base64"_s});
    if (!pin.waitForFinished(30000) || pin.exitCode() != 0)
        return u"openssl could not pin the key"_s;
    m_pin = u"sha256//"_s + QString::fromLatin1(pin.readAllStandardOutput().trimmed());
    QFile combined(dir + u"/server.pem"_s);
    if (!combined.open(QIODevice::WriteOnly))
        return u"cannot write the server's key"_s;
    QFile key(dir + u"/key.pem"_s);
    QFile cert(dir + u"/cert.pem"_s);
    key.open(QIODevice::ReadOnly);
    cert.open(QIODevice::ReadOnly);
    combined.write(key.readAll() + cert.readAll());
    return {};
}

// Reads the whole log the server writes; empty when the file cannot be opened.
QString FtpServer::log()
{
    QFile file(logFile());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

FtpServer::~FtpServer()
{
    stop();
}

QString FtpServer::start()
{
    // A positive port in the options fixes the port, otherwise a free loopback one is used.
    m_port = m_options.port > 0 ? m_options.port : freeLoopbackPort();
    // Into a file, never a pipe: pyftpdlib logs every command, and a pipe that no one empties
    // while a test waits would stop the whole server once full.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(logFile());
    // The certificate comes before either server starts, as both servers' settings name its files.
    if (m_options.tls) {
        if (const QString why = makeCertificate(); !why.isEmpty())
            return why;
    }
    if (m_kind == Kind::Pyftpdlib) {
        // pyftpdlib counts as installed only where this folder exists; otherwise the returned
        // reason lets the caller skip.
        if (!QFileInfo::exists(u"/usr/lib/python3/dist-packages/pyftpdlib"_s))
            return u"pyftpdlib is not installed"_s;
        // Throttle, cut-after and refuse-stores are always passed on; the other options only when
        // set.
        QStringList arguments{QStringLiteral(QUILLORY_FTP_SERVER_SCRIPT), u"--port"_s, QString::number(m_port),
            u"--root"_s, root(), u"--throttle"_s, QString::number(m_options.throttle), u"--cut-after"_s,
            QString::number(m_options.cutAfter), u"--refuse-stores"_s, QString::number(m_options.refuseStores)};
        if (m_options.tls)
            arguments += {u"--tls-cert"_s, m_work.path() + u"/server.pem"_s};
        if (m_options.noActive)
            arguments += u"--no-active"_s;
        if (m_options.noSize)
            arguments += u"--no-size"_s;
        if (m_options.noRest)
            arguments += u"--no-rest"_s;
        if (m_options.silentQuit)
            arguments += u"--silent-quit"_s;
        if (m_options.maxSessions > 0)
            arguments += {u"--max-sessions"_s, QString::number(m_options.maxSessions)};
        if (m_options.replyDelayMs > 0)
            arguments += {u"--reply-delay-ms"_s, QString::number(m_options.replyDelayMs)};
        m_process.start(u"/usr/bin/python3"_s, arguments);
    } else {
        // vsftpd runs only as root, with a local user that owns the served root, which others may
        // read and enter after chmod 755.
        if (!QFileInfo::exists(u"/usr/sbin/vsftpd"_s) || geteuid() != 0)
            return u"vsftpd needs root and the vsftpd package"_s;
        QProcess id;
        id.start(u"id"_s, {u"quillory"_s});
        if (!id.waitForFinished(10000) || id.exitCode() != 0)
            return u"vsftpd needs the local user quillory (scripts/test.sh creates it)"_s;
        QProcess::execute(u"chown"_s, {u"quillory:"_s, root()});
        QProcess::execute(u"chmod"_s, {u"755"_s, root()});
        // Two passive ports a client, below the ephemeral ports: a client's own connection that
        // holds a passive port fails the transfer that wanted it.
        const int passive = m_options.passiveFirst > 0
            ? m_options.passiveFirst
            : freeLoopbackPortRange(m_options.clients > 0 ? 2 * m_options.clients + 1 : 1);
        const int lastPassive = m_options.passiveLast > 0 ? m_options.passiveLast
            : m_options.clients > 0                       ? passive + 2 * m_options.clients
                                                          : passive;
        const QString address = m_options.address.isEmpty() ? u"127.0.0.1"_s : m_options.address;
        // QString::arg fills the lowest-numbered placeholder first, so %7, written earlier in the
        // text, still takes the address from the last call; noActive turns off active mode, and
        // legacyNames turns off utf8_filesystem.
        QString settings
            = QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=%7\nlisten_port=%1\n"
                             "background=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                             "local_root=%2\nlocal_umask=022\nseccomp_sandbox=NO\nport_enable=%3\n"
                             "connect_from_port_20=NO\npasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=%4\n"
                             "pasv_max_port=%6\npam_service_name=vsftpd\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
                             "utf8_filesystem=%5\nxferlog_enable=NO\n")
                  .arg(m_port)
                  .arg(root())
                  .arg(m_options.noActive ? u"NO"_s : u"YES"_s)
                  .arg(passive)
                  .arg(m_options.legacyNames ? u"NO"_s : u"YES"_s)
                  .arg(lastPassive)
                  .arg(address);
        if (m_options.maxRate > 0)
            settings += u"local_max_rate=%1\n"_s.arg(m_options.maxRate);
        // For vsftpd, 0 lifts the limit on clients, in total and per address.
        if (m_options.clients > 0)
            settings += u"max_clients=0\nmax_per_ip=0\n"_s;
        // With TLS, vsftpd gets the certificate and key as two files and requires TLS for logins
        // and data.
        if (m_options.tls)
            settings += u"ssl_enable=YES\nrsa_cert_file=%1/cert.pem\nrsa_private_key_file=%1/key.pem\n"
                        "force_local_logins_ssl=YES\nforce_local_data_ssl=YES\nallow_anon_ssl=NO\n"
                        "ssl_sslv2=NO\nssl_sslv3=NO\n"_s.arg(m_work.path());
        const QString config = m_work.path() + u"/vsftpd.conf"_s;
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return u"cannot write the vsftpd configuration"_s;
        file.write(settings.toUtf8());
        file.close();
        // vsftpd 3.0.3 breaks many uploads off over TLS 1.3: hold it to TLS 1.2.
        QFile held(m_work.path() + u"/openssl.cnf"_s);
        held.open(QIODevice::WriteOnly);
        held.write("openssl_conf = default_conf\n[default_conf]\nssl_conf = ssl_sect\n[ssl_sect]\n"
                   "system_default = system_default_sect\n[system_default_sect]\nMaxProtocol = TLSv1.2\n");
        held.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // OPENSSL_CONF makes the vsftpd process load the file just written, which caps the
        // protocol.
        environment.insert(u"OPENSSL_CONF"_s, held.fileName());
        m_process.setProcessEnvironment(environment);
        // vsftpd's secure_chroot_dir must exist; mkdir -p leaves an existing one alone.
        QProcess::execute(u"mkdir"_s, {u"-p"_s, u"/var/run/vsftpd/empty"_s});
        m_process.start(u"/usr/sbin/vsftpd"_s, {config});
    }
    // After a 5 s start, polls for up to 15 s: each try connects within 200 ms and waits up to 2 s
    // for a greeting starting with "220", pausing 100 ms between tries.
    if (!m_process.waitForStarted(5000))
        return u"the FTP server did not start"_s;
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        // Connects to the configured address when one is set, the same address vsftpd is told to
        // listen on.
        socket.connectToHost(
            m_options.address.isEmpty() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(m_options.address),
            quint16(m_port));
        if (socket.waitForConnected(200) && socket.waitForReadyRead(2000) && socket.readAll().startsWith("220"))
            return {};
        // A server that has already ended will never answer, so the reason carries its log instead
        // of waiting out the deadline.
        if (m_process.state() == QProcess::NotRunning)
            return u"the FTP server ended: "_s + log();
        QThread::msleep(100);
    }
    return u"the FTP server did not answer"_s;
}

void FtpServer::kill()
{
    // The server, then every process below it (vsftpd runs each session in processes of its own).
    QList<qint64> doomed{m_process.processId()};
    // The list grows while it is walked: each pid's children, found by scanning /proc for that
    // parent pid, are appended, so grandchildren are reached too.
    for (qsizetype i = 0; i < doomed.size(); ++i) {
        for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            QFile stat(u"/proc/"_s + entry + u"/stat"_s);
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The command name in parentheses may hold spaces, so fields are taken after the last
            // ')' and its space; field 0 is then the state and field 1 the parent pid.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toLongLong() == doomed.at(i))
                doomed.append(entry.toLongLong());
        }
    }
    for (const qint64 pid : doomed)
        ::kill(pid_t(pid), SIGKILL);
    // Waits for the QProcess to see its child's end after the signals.
    m_process.waitForFinished(3000);
}

void FtpServer::stop()
{
    // SIGTERM first, up to 3 s to end, then SIGKILL and another 3 s; a server that is not running
    // is left alone. The destructor calls this.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString FtpServer::configLines(ClientMode mode) const
{
    QString lines = u"[ftp]\nhost=127.0.0.1\nport="_s + QString::number(m_port) + u"\n"_s;
    // TLS always yields explicit TLS in passive mode with caFile set to certificate(), whatever
    // mode was asked for.
    if (m_options.tls)
        return lines + u"tls=explicit\nmode=passive\ncaFile="_s + certificate() + u"\n"_s;
    if (mode == ClientMode::Passive)
        return lines + u"mode=passive\n"_s;
    // Without TLS or passive mode no mode line is written, and pyftpdlib also gets transfers=1.
    if (m_kind == Kind::Pyftpdlib)
        lines += u"transfers=1\n"_s;
    return lines;
}

} // namespace testing
