#include "FtpServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace testing {

QString serverName(FtpServer::Kind kind)
{
    return kind == FtpServer::Kind::Pyftpdlib ? u"pyftpdlib"_s : u"vsftpd"_s;
}

int freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

FtpServer::FtpServer(Kind kind, Faults faults)
    : m_kind(kind)
    , m_faults(faults)
{
}

FtpServer::~FtpServer()
{
    stop();
}

QString FtpServer::start()
{
    m_port = freeLoopbackPort();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    if (m_kind == Kind::Pyftpdlib) {
        if (!QFileInfo::exists(u"/usr/lib/python3/dist-packages/pyftpdlib"_s))
            return u"pyftpdlib is not installed"_s;
        m_process.start(u"/usr/bin/python3"_s,
            {QStringLiteral(QUILLORY_FTP_SERVER_SCRIPT), u"--port"_s, QString::number(m_port), u"--root"_s, root(),
                u"--throttle"_s, QString::number(m_faults.throttle)});
    } else {
        if (!QFileInfo::exists(u"/usr/sbin/vsftpd"_s) || geteuid() != 0)
            return u"vsftpd needs root and the vsftpd package"_s;
        if (QProcess::execute(u"id"_s, {u"quillory"_s}) != 0)
            return u"vsftpd needs the local user quillory (scripts/test.sh creates it)"_s;
        QProcess::execute(u"chown"_s, {u"quillory:"_s, root()});
        QProcess::execute(u"chmod"_s, {u"755"_s, root()});
        const QString config = m_work.path() + u"/vsftpd.conf"_s;
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return u"cannot write the vsftpd configuration"_s;
        file.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                                  "background=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                                  "local_root=%2\nlocal_umask=022\nseccomp_sandbox=NO\nport_enable=YES\n"
                                  "connect_from_port_20=NO\npasv_enable=YES\npam_service_name=vsftpd\n"
                                  "secure_chroot_dir=/var/run/vsftpd/empty\nutf8_filesystem=YES\n"
                                  "xferlog_enable=NO\n")
                       .arg(m_port)
                       .arg(root())
                       .toUtf8());
        file.close();
        QProcess::execute(u"mkdir"_s, {u"-p"_s, u"/var/run/vsftpd/empty"_s});
        m_process.start(u"/usr/sbin/vsftpd"_s, {config});
    }
    if (!m_process.waitForStarted(5000))
        return u"the FTP server did not start"_s;
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (socket.waitForConnected(200) && socket.waitForReadyRead(2000) && socket.readAll().startsWith("220"))
            return {};
        if (m_process.state() == QProcess::NotRunning)
            return u"the FTP server ended: "_s + QString::fromUtf8(m_process.readAll());
        QThread::msleep(100);
    }
    return u"the FTP server did not answer"_s;
}

void FtpServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString FtpServer::configLines() const
{
    return u"[ftp]\nhost=127.0.0.1\nport="_s + QString::number(m_port) + u"\n"_s;
}

} // namespace testing
