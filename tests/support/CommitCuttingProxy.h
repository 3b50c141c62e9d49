#pragma once

#include <QProcess>

namespace testing {

// A proxy in front of a PostgreSQL server that loses the answer to the first COMMIT: the
// commit is carried out, and the client's connection is dropped before it hears so. Clients
// reach it over plain TCP (sslmode=disable), where it can see the COMMIT.
class CommitCuttingProxy {
public:
    ~CommitCuttingProxy();
    // The proxy's port, 0 when it could not start.
    int start(int serverPort);

private:
    QProcess m_process;
};

} // namespace testing
