#include "account/PasswordHash.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestPasswords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verify_data();
    void verify();
    void hashesDiffer();
};

void TestPasswords::verify_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    const QString hashed = passwords::hash(u"Secret1"_s);
    QTest::newRow("hash, right") << hashed << u"Secret1"_s << true;
    QTest::newRow("hash, trailing blank") << hashed << u"Secret1 "_s << true;
    QTest::newRow("hash, case differs") << hashed << u"secret1"_s << false;
    QTest::newRow("hash, empty") << hashed << QString() << false;
    QTest::newRow("hash, non-BMP") << passwords::hash(u"密码😀x"_s) << u"密码😀x"_s << true;
    QTest::newRow("legacy, right") << u"Secret1"_s << u"Secret1"_s << true;
    QTest::newRow("legacy, stored with blanks") << u"Secret1  "_s << u"Secret1"_s << true;
    QTest::newRow("legacy, wrong") << u"Secret1"_s << u"Secret2"_s << false;
    QTest::newRow("legacy, leading blank counts") << u"Secret1"_s << u" Secret1"_s << false;
}

void TestPasswords::verify()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    QCOMPARE(passwords::verify(stored, typed), matches);
}

void TestPasswords::hashesDiffer()
{
    const QString a = passwords::hash(u"Secret1"_s);
    QVERIFY(passwords::isHash(a));
    QVERIFY(!a.contains(u"Secret1"_s));
    QVERIFY(a != passwords::hash(u"Secret1"_s));
}

QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
