#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testing {

// ProFTPD as a per-user deployment runs it: each account of the catalogue signs in with its login
// role and secret (checked against its store key through mod_sql_postgres), works as its own Unix
// user in one flat store folder (mode 1733: no listing, no removing another's file), and makes its
// files 0600. The binary comes unpacked from Debian's packages (QUILLORY_TEST_PROFTPD names the
// folder); it needs root, to take each account's user.
class ProftpdServer {
public:
    struct Catalogue {
        QString host;
        int port = 0;
        QString database;
        // A login role in the catalogue's store group, which reads the accounts' keys.
        QString role;
        QString password;
    };

    explicit ProftpdServer(const Catalogue& catalogue);
    ~ProftpdServer();

    // Empty when the server runs; otherwise why it cannot run here.
    QString start();
    int port() const { return m_port; }
    QString storeFolder() const { return m_dir.path() + QStringLiteral("/store"); }
    // The group every account's files belong to.
    static constexpr int kGroup = 65534;

private:
    Catalogue m_catalogue;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace testing
