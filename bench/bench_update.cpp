// A 200 MB archive through the update window (saved durably: synced before it replaces the earlier
// one) against the curl command line writing the same file with --output and a final sync, from
// the same local web server.
#include "Measure.h"
#include "support/Worlds.h"
#include "update/FrmUpDate.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {
// The archive's size in bytes; the loop below writes it in 1,000,000-byte blocks, 200 of them, and
// both runs check their copy's size against it.
constexpr qint64 kSize = 200LL * 1000 * 1000;
}

int main(int argc, char* argv[])
try {
    QApplication app(argc, argv);
    QTemporaryDir site;
    QDir(site.path()).mkpath(u"images"_s);
    {
        QFile file(site.filePath(u"images/QuilloryBOX.rar"_s));
        bench::require(file.open(QIODevice::WriteOnly), "write the archive");
        const QByteArray block(1000 * 1000, 'q');
        for (qint64 written = 0; written < kSize; written += block.size())
            file.write(block);
    }
    // Python's http.server serves the site directory on a free loopback port, in its own process.
    const int port = testing::freeLoopbackPort();
    QProcess web;
    web.start(u"/usr/bin/python3"_s,
        {u"-m"_s, u"http.server"_s, QString::number(port), u"--bind"_s, u"127.0.0.1"_s, u"--directory"_s, site.path()});
    // Polls every 100 ms for up to 10 s until the server accepts a connection; after the deadline
    // the loop ends without an error and the size checks fail instead.
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(100)) {
        QTcpSocket probe;
        probe.connectToHost(u"127.0.0.1"_s, quint16(port));
        if (probe.waitForConnected(200))
            break;
    }
    const QString url = u"http://127.0.0.1:%1"_s.arg(port);
    QTemporaryDir target;
    // The settings aim the update window at the local server and its program folder at the target
    // directory, where the archive is expected.
    testing::TestCatalogue tc(
        testing::Engine::Sqlite, u"[update]\nwebHost="_s + url + u"\n[paths]\nprogramFolder="_s + target.path());
    const QString archive = target.filePath(u"QuilloryBOX.rar"_s);
    const QString reference = target.filePath(u"ref.rar"_s);

    const auto window = [&] {
        testing::App ui;
        // Each run starts with no archive, so the size check proves this run wrote it.
        QFile::remove(archive);
        return bench::timed([&] {
            // Waits on the window's going, without spinning.
            QEventLoop done;
            // Connected before show so that an unload during show is not missed; exec runs only
            // while the window is still there, since otherwise nothing would quit the loop.
            QObject::connect(&toolkit::Windows::instance(), &toolkit::Windows::unloaded, &done, &QEventLoop::quit);
            toolkit::Windows::instance().show<FrmUpDate>();
            if (toolkit::Windows::instance().find<FrmUpDate>())
                done.exec();
            bench::require(ui.shown().size() == 1, "the update window ran to its end");
            bench::require(QFileInfo(archive).size() == kSize, "the archive arrived whole");
        });
    };
    const auto curl = [&] {
        QFile::remove(reference);
        return bench::timed([&] {
            // The target path and URL are passed as $1 and $2, not spliced into the script, so no
            // path needs quoting; sync runs only after curl succeeds.
            bench::require(bench::run(u"sh"_s,
                               {u"-c"_s, u"curl -sS --output \"$1\" \"$2\" && sync \"$1\""_s, u"sh"_s, reference,
                                   url + u"/images/QuilloryBOX.rar"_s}),
                "curl downloads");
            bench::require(QFileInfo(reference).size() == kSize, "curl's copy arrived whole");
        });
    };
    bench::report("200 MB update vs curl --output + sync", "s", bench::interleaved(window, curl), 1.5);
    // The server is stopped only after every run has been measured.
    web.terminate();
    web.waitForFinished();
    return 0;
} catch (const bench::RunFailed& run) {
    return bench::failed(run);
}
