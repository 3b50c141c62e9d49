#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testing {

// How a test server is set up, and the ways it can misbehave.
struct FtpOptions {
    // Explicit TLS, required for the login and every data connection, with a certificate made
    // for this server (both kinds; vsftpd held to TLS 1.2).
    bool tls = false;
    // vsftpd: names are stored as the bytes they came in, not as UTF-8.
    bool legacyNames = false;
    // pyftpdlib: bytes a second each way on the data connection; 0 for no limit.
    int throttle = 0;
    // pyftpdlib: the first data connection stalls after this many bytes and closes 0.3 s later;
    // 0 never.
    int cutAfter = 0;
    // Refuse active mode (PORT and EPRT).
    bool noActive = false;
    // pyftpdlib: answer every upload with this reply code (552 disk full, 553 no permission).
    int refuseStores = 0;
    // pyftpdlib: no SIZE, MDTM, MLST or MLSD (the size extensions of RFC 3659), as older servers.
    bool noSize = false;
    // pyftpdlib: no REST: a transfer cannot resume.
    bool noRest = false;
    // pyftpdlib: QUIT is never answered.
    bool silentQuit = false;
    // pyftpdlib: each control reply is sent this many ms late (a slow link), without holding the
    // other sessions.
    int replyDelayMs = 0;
    // pyftpdlib: sessions from one address at once; one more is refused with 421.
    int maxSessions = 0;
    // vsftpd: this many clients at once from this machine (passive ports for each, no limit per
    // address); 0 for the usual one at a time.
    int clients = 0;
    // vsftpd, as one node of a tier: its loopback address and port, the store folder it shares
    // with the other nodes, its own passive ports, and bytes a second each transfer may move.
    QString address = {};
    int port = 0;
    QString sharedRoot = {};
    int passiveFirst = 0;
    int passiveLast = 0;
    int maxRate = 0;
};

// A real FTP server on a free loopback port, serving a fresh folder to the account quillory/250913.
// pyftpdlib runs everywhere; vsftpd needs root and the local user "quillory" that the test
// script creates.
class FtpServer {
public:
    enum class Kind { Pyftpdlib, Vsftpd };

    explicit FtpServer(Kind kind = Kind::Pyftpdlib, FtpOptions options = {});
    ~FtpServer();

    // Empty when the server runs; otherwise why it cannot run here.
    QString start();
    void stop();

    int port() const { return m_port; }
    QString root() const { return m_options.sharedRoot.isEmpty() ? m_root.path() : m_options.sharedRoot; }
    // Kills the server and every session process it started, as a machine that dies.
    void kill();
    // Configuration lines that point the client at this server (and trust its certificate), in
    // that mode (TLS: always passive). pyftpdlib in active mode now and then never opens a data
    // connection while another session of the same client transfers (curl's own sessions meet
    // it too): there the client keeps to one session.
    enum class ClientMode { Active, Passive };
    QString configLines(ClientMode mode = ClientMode::Active) const;
    // With TLS: the server's certificate, to trust as an authority, and its key's pin.
    QString certificate() const { return m_work.path() + QStringLiteral("/cert.pem"); }
    QString logFile() const { return m_work.path() + QStringLiteral("/server.log"); }
    QString pin() const { return m_pin; }
    // What the server printed so far (pyftpdlib logs every command).
    QString log();

private:
    QString makeCertificate();

    Kind m_kind;
    FtpOptions m_options;
    QTemporaryDir m_root;
    QTemporaryDir m_work;
    QProcess m_process;
    QString m_pin;
    int m_port = 0;
};

QString serverName(FtpServer::Kind kind);
int freeLoopbackPort();
// The first of count consecutive loopback ports free now, none of them an ephemeral port.
int freeLoopbackPortRange(int count);

} // namespace testing

Q_DECLARE_METATYPE(testing::FtpServer::Kind)
