// A 200 MB archive through the update window (512-byte chunks, one pass through pending events
// each) against the curl command line, from the same local web server.
#include "support/App.h"
#include "support/FtpServer.h"
#include "support/TestCatalogue.h"
#include "update/FrmUpDate.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir site;
    QDir(site.path()).mkpath(u"images"_s);
    {
        QFile file(site.filePath(u"images/QuilloryBOX.rar"_s));
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, 'q');
        for (int i = 0; i < 200; ++i)
            file.write(block.constData(), 1000 * 1000);
    }
    const int port = testing::freeLoopbackPort();
    QProcess web;
    web.start(u"/usr/bin/python3"_s,
        {u"-m"_s, u"http.server"_s, QString::number(port), u"--bind"_s, u"127.0.0.1"_s, u"--directory"_s, site.path()});
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(100)) {
        QTcpSocket probe;
        probe.connectToHost(u"127.0.0.1"_s, quint16(port));
        if (probe.waitForConnected(200))
            break;
    }
    const QString url = u"http://127.0.0.1:%1"_s.arg(port);
    QTemporaryDir target;

    QElapsedTimer timer;
    timer.start();
    QProcess::execute(u"curl"_s, {u"-s"_s, u"-o"_s, target.filePath(u"ref.rar"_s), url + u"/images/QuilloryBOX.rar"_s});
    const double curl = timer.nsecsElapsed() / 1e9;

    testing::TestCatalogue tc(
        testing::Engine::Sqlite, u"[update]\nwebHost="_s + url + u"\n[paths]\nprogramFolder="_s + target.path());
    testing::App ui;
    timer.restart();
    toolkit::Windows::instance().show<FrmUpDate>();
    while (toolkit::Windows::instance().find<FrmUpDate>())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ours = timer.nsecsElapsed() / 1e9;
    const qint64 saved = QFileInfo(target.filePath(u"QuilloryBOX.rar"_s)).size();

    std::printf("200 MB update archive: window %.2f s (saved %lld bytes), curl %.2f s, ratio %.2f (target <= 2.0)\n",
        ours, saved, curl, ours / curl);
    web.terminate();
    web.waitForFinished();
    toolkit::Windows::instance().reset();
    return 0;
}
