#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testing {

// Ways the test server can misbehave (pyftpdlib only).
struct FtpFaults {
    // Bytes a second each way on the data connection; 0 for no limit.
    int throttle = 0;
};

// A real FTP server on a free loopback port, serving a fresh folder to the account quillory/250913.
// pyftpdlib runs everywhere; vsftpd needs root and the local user "quillory" that the test
// script creates.
class FtpServer {
public:
    enum class Kind { Pyftpdlib, Vsftpd };
    using Faults = FtpFaults;

    explicit FtpServer(Kind kind = Kind::Pyftpdlib, Faults faults = {});
    ~FtpServer();

    // Empty when the server runs; otherwise why it cannot run here.
    QString start();
    void stop();

    int port() const { return m_port; }
    QString root() const { return m_root.path(); }
    // Configuration lines that point the client at this server.
    QString configLines() const;

private:
    Kind m_kind;
    Faults m_faults;
    QTemporaryDir m_root;
    QTemporaryDir m_work;
    QProcess m_process;
    int m_port = 0;
};

QString serverName(FtpServer::Kind kind);
int freeLoopbackPort();

} // namespace testing

Q_DECLARE_METATYPE(testing::FtpServer::Kind)
