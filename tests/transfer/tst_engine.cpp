// The transfer engine when transfers meet: an abort that arrives late, a handle used again, an
// object that goes as its transfer ends.
#include "support/Files.h"
#include "support/HttpServer.h"
#include "transfer/TransferEngine.h"
#include "update/HttpTransfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <curl/curl.h>

using namespace Qt::StringLiterals;
using transfer::TransferEngine;
using transfer::TransferId;

namespace {

size_t ignore(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Starts the handle's transfer and returns its id and, once it has ended, its code.
std::pair<TransferId, int> runToEnd(CURL* handle)
{
    QSemaphore ended;
    int result = -1;
    const TransferId id = TransferEngine::instance().start(handle, [&](int code) {
        result = code;
        ended.release();
    });
    ended.acquire();
    return {id, result};
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aLateAbortMissesTheNextTransfer();
    void cancelsThatMeetTheEnd();
};

void TestEngine::aLateAbortMissesTheNextTransfer()
{
    QTemporaryDir folder;
    testing::writeFile(folder.filePath(u"a"_s), "bytes");
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, QByteArray("file://" + folder.filePath(u"a"_s).toUtf8()).constData());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ignore);

    const auto [first, firstCode] = runToEnd(handle);
    QCOMPARE(firstCode, int(CURLE_OK));
    // The cancel of the first transfer arrives after its end, and the same handle, at the same
    // address, carries the next transfer: the abort names the first and is dropped.
    TransferEngine::instance().abort(first);
    const auto [second, secondCode] = runToEnd(handle);
    QVERIFY(second != first);
    QCOMPARE(secondCode, int(CURLE_OK));
    curl_easy_cleanup(handle);
}

// A cancel that lands as the transfer ends, over and over, each followed by a transfer whose
// handle often gets the address of the one before. When the engine named transfers by their
// handle's address this aborted about one next transfer in sixty; when the end was signalled
// before the worker let go of the object, the address sanitizer saw it used after it was freed.
void TestEngine::cancelsThatMeetTheEnd()
{
    testing::HttpServer server;
    server.body = QByteArray(2048, 'x');
    QElapsedTimer running;
    running.start();
    int rounds = 0;
    while (running.elapsed() < 3000) {
        {
            HttpTransfer first;
            first.execute(server.url());
            while (first.received() < server.body.size() && !first.ended())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            first.cancel();
        }
        HttpTransfer next;
        next.execute(server.url());
        next.waitForBody(std::numeric_limits<qint64>::max());
        QVERIFY2(next.succeeded(), qPrintable(u"round %1: %2"_s.arg(rounds).arg(next.errorText())));
        QCOMPARE(next.received(), server.body.size());
        ++rounds;
    }
    qInfo() << rounds << "rounds";
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
