/*
 * Runs a Python proxy script in front of a given server port, reading the proxy's own port from
 * its first output line; the destructor kills it and waits.
 */
#include "CommitCuttingProxy.h"

namespace testing {

using namespace Qt::StringLiterals;

CommitCuttingProxy::~CommitCuttingProxy()
{
    m_process.kill();
    m_process.waitForFinished();
}

int CommitCuttingProxy::start(int serverPort)
{
    m_process.start(u"/usr/bin/python3"_s,
        {QStringLiteral(QUILLORY_SOURCE_DIR) + u"/tests/support/commit_cutting_proxy.py"_s, u"--server-port"_s,
            QString::number(serverPort)});
    if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
        return 0;
    return m_process.readLine().trimmed().toInt();
}

} // namespace testing
