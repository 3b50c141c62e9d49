#include "main/Formwl.h"
#include "support/Files.h"
#include "support/Worlds.h"
#include "update/FrmUpDate.h"
#include "update/HttpTransfer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testing::HttpServer;
using toolkit::Icon;
using toolkit::Windows;

namespace {

const QString kTitle = u"在线升级"_s;

toolkit::ShownMessage warning(const QString& text)
{
    return testing::ok(text, Icon::Warning, kTitle);
}

const toolkit::ShownMessage kDone = testing::ok(u"升级完成，您可以解压升级包替换原程序"_s, Icon::Information, kTitle);

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) % 256);
    return bytes;
}

using testing::UpdateWorld;

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void download_data();
    void download();
    void statesInOrder();
    void failures_data();
    void failures();
    void closingDuringTheSave();
};

void TestUpdate::download_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("1536 bytes") << 1536
                                << QStringList{u"已下载 512 字节 (33%)"_s, u"已下载 1024 字节 (66%)"_s,
                                       u"已下载 1536 字节 (100%)"_s};
    QTest::newRow("1000 bytes") << 1000 << QStringList{u"已下载 512 字节 (51%)"_s, u"已下载 1000 字节 (100%)"_s};
}

void TestUpdate::download()
{
    QFETCH(int, size);
    QFETCH(QStringList, texts);
    UpdateWorld world;
    world.server.body = pattern(size);
    world.writeEarlierArchive();

    // Opened from the main window's menu, as the user does.
    Formwl* main = Windows::instance().show<Formwl>();
    QVERIFY(main);
    main->sj_Click();
    FrmUpDate* window = Windows::instance().find<FrmUpDate>();
    QVERIFY(window);
    QCOMPARE(FrmUpDate::archiveUrl(), world.server.url() + u"/images/QuilloryBOX.rar"_s);
    QCOMPARE(window->Label1->text(), u"请等待..."_s);
    QStringList seen;
    connect(window->ProgressBar1, &QProgressBar::valueChanged, window,
        [&seen, window] { seen.append(window->Label1->text()); });
    QTRY_VERIFY_WITH_TIMEOUT(!Windows::instance().find<FrmUpDate>(), 10000);
    QCOMPARE(seen, texts);
    QCOMPARE(world.ui.shown(), {kDone});
    QCOMPARE(testing::readAll(world.archive()), world.server.body);

    // Opened again after a completed update, it downloads again.
    world.server.body = pattern(700);
    main->sj_Click();
    QVERIFY(Windows::instance().find<FrmUpDate>());
    QTRY_VERIFY_WITH_TIMEOUT(!Windows::instance().find<FrmUpDate>(), 10000);
    QCOMPARE(world.server.requests(), 2);
    QCOMPARE(testing::readAll(world.archive()), pattern(700));
}

void TestUpdate::statesInOrder()
{
    UpdateWorld world;
    world.server.body = pattern(100);
    HttpTransfer transfer;
    QSignalSpy states(&transfer, &HttpTransfer::stateChanged);
    transfer.execute(FrmUpDate::archiveUrl());
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && states.last().at(0).toInt() >= 11, 10000);
    QList<int> order;
    for (const QList<QVariant>& state : states)
        order.append(state.at(0).toInt());
    QCOMPARE(order, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
    QCOMPARE(transfer.header(u"content-length"_s), u"100"_s);
    QCOMPARE(transfer.chunk(64), pattern(100).left(64));
    QCOMPARE(transfer.chunk(64), pattern(100).mid(64));
    QVERIFY(transfer.chunk(64).isEmpty());
}

void TestUpdate::failures_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("server down") << u"down"_s << u"与服务器通信出错"_s;
    QTest::newRow("no Content-Length") << u"none"_s << u"ERROR!"_s;
    QTest::newRow("Content-Length 0") << u"0"_s << u"读取远程数据出错"_s;
    QTest::newRow("Content-Length not a number") << u"abc"_s << u"读取远程数据出错"_s;
    QTest::newRow("not found") << u"404"_s << u"与服务器通信出错"_s;
    QTest::newRow("cut in the middle") << u"cut"_s << u"与服务器通信出错"_s;
}

void TestUpdate::failures()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    UpdateWorld world;
    world.server.body = pattern(3000);
    world.writeEarlierArchive();
    if (situation == u"down") {
        world.tc.writeConfig(u"[update]\nwebHost=http://127.0.0.1:"_s + QString::number(testing::freeLoopbackPort())
            + u"\n[paths]\nprogramFolder="_s + world.folder.path());
    } else if (situation == u"none") {
        world.server.length = HttpServer::Length::None;
    } else if (situation == u"404") {
        world.server.status = 404;
    } else if (situation == u"cut") {
        world.server.cutAfter = 1200;
    } else {
        world.server.length = HttpServer::Length::Custom;
        world.server.customLength = situation.toLatin1();
        world.server.body = situation == u"0" ? QByteArray() : world.server.body;
    }

    FrmUpDate* window = Windows::instance().show<FrmUpDate>();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(toolkit::MessageBox::shownCount() > 0, 10000);
    QTest::qWait(300);
    const QList<toolkit::ShownMessage> shown = world.ui.shown();
    QCOMPARE(shown, {warning(message)});
    // The box belongs to the update window, which stays in front with it.
    QCOMPARE(shown.first().owner, u"FrmUpDate"_s);
    QCOMPARE(Windows::instance().find<FrmUpDate>(), window);
    QCOMPARE(testing::readAll(world.archive()), QByteArray(5000, 'E'));
    QCOMPARE(QDir(world.folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestUpdate::closingDuringTheSave()
{
    UpdateWorld world;
    world.server.body = pattern(400 * 1024);
    world.writeEarlierArchive();
    FrmUpDate* window = Windows::instance().show<FrmUpDate>();
    QPointer<FrmUpDate> alive(window);
    connect(window->ProgressBar1, &QProgressBar::valueChanged, window, [window](int value) {
        if (value >= 10)
            window->close();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 10000);
    QTest::qWait(100);
    QCOMPARE(world.ui.shown(), {});
    QCOMPARE(testing::readAll(world.archive()), QByteArray(5000, 'E'));
    QCOMPARE(QDir(world.folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
