// The update's arithmetic and its signatures, without a window.
#include "support/Files.h"
#include "update/Signature.h"
#include "update/UpdateRules.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestUpdateRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chunkTexts_data();
    void chunkTexts();
    void signatures();
};

// Chunks are 512 bytes and percent is rounded down: 512*100/1536 is 33.3, giving 33, and
// 1024*100/1536 is 66.7, giving 66. For 1000 bytes, 512*100/1000 is 51.2, giving 51.
void TestUpdateRules::chunkTexts_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("1536 bytes") << 1536
                                << QStringList{u"已下载 512 字节 (33%)"_s, u"已下载 1024 字节 (66%)"_s,
                                       u"已下载 1536 字节 (100%)"_s};
    QTest::newRow("1000 bytes") << 1000 << QStringList{u"已下载 512 字节 (51%)"_s, u"已下载 1000 字节 (100%)"_s};
    QTest::newRow("512 bytes") << 512 << QStringList{u"已下载 512 字节 (100%)"_s};
}

void TestUpdateRules::chunkTexts()
{
    QFETCH(int, length);
    QFETCH(QStringList, texts);
    QStringList shown;
    qint32 chunks = 0;
    // do-while, so even a 512-byte length yields its one text before moreChunks is asked.
    do {
        ++chunks;
        const update::ChunkProgress progress = update::afterChunk(chunks, length);
        shown.append(progress.text);
        // percent is the integer floor of received*100/length.
        QCOMPARE(progress.percent, int(progress.received * 100 / length));
    } while (update::moreChunks(chunks, length));
    QCOMPARE(shown, texts);
    // Two chunks for 1000 bytes would be 1024, yet received is capped at the length.
    QCOMPARE(update::afterChunk(chunks, length).received, length);
}

void TestUpdateRules::signatures()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"QuilloryBOX.rar"_s);
    testing::writeFile(archive, QByteArray(100000, 'a') + "the release");
    const update::KeyPair pair = update::generateKeyPair();
    const QByteArray signature = update::signFile(archive, pair.secretKey).value();
    QVERIFY(update::verifyFile(archive, signature, pair.publicKey).value());

    const update::KeyPair other = update::generateKeyPair();
    QVERIFY(!update::verifyFile(archive, signature, other.publicKey).value());
    // A malformed signature or a short key gives a successful result whose value is false, not an
    // error.
    QVERIFY(!update::verifyFile(archive, "not base64 at all", pair.publicKey).value());
    QVERIFY(!update::verifyFile(archive, signature, "short").value());
    // One changed letter at the end of 100011 bytes must fail verification.
    testing::writeFile(archive, QByteArray(100000, 'a') + "the releasE");
    QVERIFY(!update::verifyFile(archive, signature, pair.publicKey).value());
    // A missing file gives a result that is not ok, instead of a false value.
    QVERIFY(!update::verifyFile(dir.filePath(u"missing"_s), signature, pair.publicKey).ok());
}

QTEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_updaterules.moc"
