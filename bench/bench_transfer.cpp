// On one loopback FTP server: a 200 MB store and download through the commands of the main window
// (on the transfer engine's worker, with the progress window following) against the curl command
// line doing the same transfer.
#include "Measure.h"
#include "main/Formwl.h"
#include "support/Files.h"
#include "support/Worlds.h"
#include "transfer/FtpChannel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kSize = 200LL * 1000 * 1000;

void writeSource(const QString& path)
{
    QFile file(path);
    bench::require(file.open(QIODevice::WriteOnly), "write the source file");
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 13);
    for (qint64 written = 0; written < kSize; written += block.size())
        file.write(block.constData(), qMin<qint64>(block.size(), kSize - written));
}

void clear(const QString& folder)
{
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(folder + u'/' + name);
}

} // namespace

int main(int argc, char* argv[])
try {
    QApplication app(argc, argv);
    testing::StoreWorld world;
    if (!world.serverError.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(world.serverError));
        return 0;
    }
    world.tc.addFolder(u"alice"_s, u"docs"_s, 0);
    const QString source = world.local.filePath(u"big.bin"_s);
    writeSource(source);
    const QString root = world.server.root();
    const QString base = u"ftp://quillory:250913@127.0.0.1:%1/"_s.arg(world.server.port());
    Formwl* w = world.open();
    world.clickFolder(u"docs"_s);

    const auto ourStore = [&] {
        return bench::timed(
            [&] {
                w->Text1->setText(u"bench"_s);
                world.ui.pick(source);
                w->a1_Click();
                bench::require(world.ui.shown().size() == 3, "the store command ran to its end");
                bench::require(QFileInfo(root + u"/0big.bin"_s).size() == kSize, "the store arrived whole");
            },
            [&] {
                clear(root);
                world.tc.exec(u"delete from lbname"_s);
            });
    };
    const auto curlStore = [&] {
        return bench::timed(
            [&] {
                bench::require(
                    bench::run(u"curl"_s, {u"-sS"_s, u"--ftp-port"_s, u"-"_s, u"-T"_s, source, base + u"ref.bin"_s}),
                    "curl uploads");
                bench::require(QFileInfo(root + u"/ref.bin"_s).size() == kSize, "curl's upload arrived whole");
            },
            [&] { clear(root); });
    };
    bench::report("200 MB store vs curl -T", "s", bench::interleaved(ourStore, curlStore), 1.10);

    clear(root);
    world.tc.exec(u"delete from lbname"_s);
    QFile::copy(source, root + u"/5big.bin"_s);
    world.tc.addFile(u"alice"_s, u"5big.bin"_s, u"docsalice\\docs"_s, u"190.735M"_s);
    const QString downloaded = world.downloads() + u"5big.bin"_s;
    const QString reference = world.local.filePath(u"ref.out"_s);
    const auto ourDownload = [&] {
        return bench::timed(
            [&] {
                world.selectFile(u"5big.bin"_s);
                world.ui.answer(toolkit::Answer::Yes);
                w->a2_Click();
                bench::require(world.ui.shown().size() == 4, "the download command ran to its end");
                bench::require(QFileInfo(downloaded).size() == kSize, "the download arrived whole");
            },
            [&] { QFile::remove(downloaded); });
    };
    const auto curlDownload = [&] {
        return bench::timed(
            [&] {
                bench::require(bench::run(u"curl"_s,
                                   {u"-sS"_s, u"--ftp-port"_s, u"-"_s, u"-o"_s, reference, base + u"5big.bin"_s}),
                    "curl downloads");
                bench::require(QFileInfo(reference).size() == kSize, "curl's download arrived whole");
            },
            [&] { QFile::remove(reference); });
    };
    bench::report("200 MB download vs curl -o", "s", bench::interleaved(ourDownload, curlDownload), 1.10);

    // The same over explicit TLS, passive, against vsftpd: the channel against curl with the same
    // TLS settings.
    testing::FtpServer tls(testing::FtpServer::Kind::Vsftpd, testing::FtpOptions{.tls = true});
    if (const QString why = tls.start(); !why.isEmpty()) {
        std::printf("TLS: skipped (%s)\n", qPrintable(why));
        return 0;
    }
    wl::FtpAccount account;
    account.host = u"127.0.0.1"_s;
    account.port = tls.port();
    account.user = u"quillory"_s;
    account.password = u"250913"_s;
    account.mode = wl::FtpAccount::Mode::Passive;
    account.tls = wl::FtpAccount::Tls::Explicit;
    account.caFile = tls.certificate();
    wl::FtpChannel channel(account);
    const QString tlsBase = u"ftp://quillory:250913@127.0.0.1:%1/"_s.arg(tls.port());
    const QStringList curlTls{u"-sS"_s, u"--ssl-reqd"_s, u"--cacert"_s, tls.certificate(), u"--ftp-pasv"_s};
    const QString tlsRoot = tls.root();
    const auto clearTls = [&] {
        bench::require(bench::run(u"sh"_s, {u"-c"_s, u"rm -f \"$1\"/*"_s, u"sh"_s, tlsRoot}), "clear");
    };
    const auto ourTlsStore = [&] {
        return bench::timed(
            [&] {
                channel.Connect();
                bench::require(channel.put(source, u"0big.bin"_s).ok(), "the channel uploads over TLS");
                channel.Release();
                bench::require(QFileInfo(tlsRoot + u"/0big.bin"_s).size() == kSize, "the upload arrived whole");
            },
            clearTls);
    };
    const auto curlTlsStore = [&] {
        return bench::timed(
            [&] {
                bench::require(bench::run(u"curl"_s, curlTls + QStringList{u"-T"_s, source, tlsBase + u"ref.bin"_s}),
                    "curl uploads over TLS");
                bench::require(QFileInfo(tlsRoot + u"/ref.bin"_s).size() == kSize, "curl's upload arrived whole");
            },
            clearTls);
    };
    bench::report("200 MB upload over TLS vs curl", "s", bench::interleaved(ourTlsStore, curlTlsStore), 1.10);

    channel.Connect();
    bench::require(channel.put(source, u"5big.bin"_s).ok(), "the file to download is there");
    channel.Release();
    const QString ours = world.local.filePath(u"ours.out"_s);
    const auto ourTlsDownload = [&] {
        return bench::timed(
            [&] {
                channel.Connect();
                bench::require(channel.get(u"5big.bin"_s, ours).ok(), "the channel downloads over TLS");
                channel.Release();
                bench::require(QFileInfo(ours).size() == kSize, "the download arrived whole");
            },
            [&] { QFile::remove(ours); });
    };
    const auto curlTlsDownload = [&] {
        return bench::timed(
            [&] {
                bench::require(
                    bench::run(u"curl"_s, curlTls + QStringList{u"-o"_s, reference, tlsBase + u"5big.bin"_s}),
                    "curl downloads over TLS");
                bench::require(QFileInfo(reference).size() == kSize, "curl's download arrived whole");
            },
            [&] { QFile::remove(reference); });
    };
    bench::report("200 MB download over TLS vs curl", "s", bench::interleaved(ourTlsDownload, curlTlsDownload), 1.10);
    return 0;
} catch (const bench::RunFailed& run) {
    return bench::failed(run);
}
