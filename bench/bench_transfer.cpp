// On one loopback FTP server: a 200 MB upload and download through the channel against the curl
// command line, and the whole store command (progress stepping included) against the bare upload.
#include "main/Formwl.h"
#include "platform/Clock.h"
#include "support/App.h"
#include "support/FtpServer.h"
#include "support/TestCatalogue.h"
#include "transfer/FtpChannel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kSize = 200LL * 1000 * 1000;

double medianSeconds(int runs, const std::function<void()>& work, const std::function<void()>& between = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (between)
            between();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void curl(const QStringList& arguments)
{
    QProcess process;
    process.start(u"curl"_s, QStringList{u"-s"_s, u"-S"_s, u"--ftp-port"_s, u"-"_s} + arguments);
    process.waitForFinished(-1);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    testing::FtpServer server;
    if (const QString why = server.start(); !why.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(why));
        return 0;
    }
    QTemporaryDir local;
    const QString source = local.filePath(u"big.bin"_s);
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 13);
        for (qint64 written = 0; written < kSize; written += block.size())
            file.write(block.constData(), qMin<qint64>(block.size(), kSize - written));
    }
    const QString base = u"ftp://quillory:250913@127.0.0.1:%1/"_s.arg(server.port());
    const auto clearServer = [&server] {
        for (const QString& name : QDir(server.root()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(server.root() + u'/' + name);
    };
    wl::FtpChannel channel({u"127.0.0.1"_s, server.port(), u"quillory"_s, u"250913"_s});

    const double curlUp = medianSeconds(
        3,
        [&] {
            curl({u"-T"_s, source, base + u"ref.bin"_s});
        },
        clearServer);
    const bool curlStored = QFileInfo(server.root() + u"/ref.bin"_s).size() == kSize;
    const double oursUp = medianSeconds(
        3,
        [&] {
            channel.Connect();
            (void)channel.put(source, u"0big.bin"_s);
            channel.Release();
        },
        clearServer);
    const bool oursStored = QFileInfo(server.root() + u"/0big.bin"_s).size() == kSize;
    if (!curlStored || !oursStored)
        std::printf("warning: an upload did not arrive whole (curl %d, channel %d)\n", curlStored, oursStored);
    clearServer();
    QFile::copy(source, server.root() + u"/0big.bin"_s);
    const double curlDown = medianSeconds(3, [&] {
        curl({u"-o"_s, local.filePath(u"ref.out"_s), base + u"0big.bin"_s});
    });
    const double oursDown = medianSeconds(3, [&] {
        channel.Connect();
        (void)channel.get(u"0big.bin"_s, local.filePath(u"ours.out"_s));
        channel.Release();
    });

    // The whole store command, from the file check to the catalogue row.
    testing::TestCatalogue tc(testing::Engine::Sqlite, server.configLines());
    tc.addFolder(u"alice"_s, u"docs"_s, 0);
    testing::App ui;
    ui.session.UserName = u"alice"_s;
    Formwl* w = toolkit::Windows::instance().show<Formwl>();
    QTreeWidgetItem* folder = w->TV->findItems(u"docs"_s, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    w->TV->setCurrentItem(folder);
    w->TV_NodeClick(folder);
    w->TV_Click();
    QList<toolkit::ShownMessage> messages;
    const double store = medianSeconds(
        3,
        [&] {
            w->Text1->setText(u"bench"_s);
            ui.pick(source);
            w->a1_Click();
            messages = ui.shown();
        },
        [&] {
            clearServer();
            tc.exec(u"delete from lbname"_s);
        });

    if (messages.size() != 3 || QFileInfo(server.root() + u"/0big.bin"_s).size() != kSize)
        std::printf("warning: the store command did not complete: %s\n", qPrintable(messages.value(1).text));
    std::printf(
        "200 MB upload:   channel %.2f s, curl %.2f s, ratio %.2f (target <= 1.10)\n", oursUp, curlUp, oursUp / curlUp);
    std::printf("200 MB download: channel %.2f s, curl %.2f s, ratio %.2f (target <= 1.10)\n", oursDown, curlDown,
        oursDown / curlDown);
    std::printf("store command:   %.2f s against the bare upload %.2f s, ratio %.2f (target <= 1.25)\n", store, oursUp,
        store / oursUp);
    toolkit::Windows::instance().reset();
    return 0;
}
