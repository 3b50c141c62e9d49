#include "account/PasswordHash.h"
#include "account/RegistrationRules.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Stored passwords and the rules a new account's name and password must meet.
class TestPasswords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verify_data();
    void verify();
    void hashesDiffer();
    void registrationRules_data();
    void registrationRules();
};

void TestPasswords::verify_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    const QString hashed = passwords::hash(u"Secret1"_s).value();
    QTest::newRow("hash, right") << hashed << u"Secret1"_s << true;
    QTest::newRow("hash, trailing blank") << hashed << u"Secret1 "_s << true;
    QTest::newRow("hash, case differs") << hashed << u"secret1"_s << false;
    QTest::newRow("hash, empty") << hashed << QString() << false;
    QTest::newRow("hash, non-BMP") << passwords::hash(u"密码😀x"_s).value() << u"密码😀x"_s << true;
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
    const QString a = passwords::hash(u"Secret1"_s).value();
    QVERIFY(passwords::isHash(a));
    QVERIFY(!a.contains(u"Secret1"_s));
    QVERIFY(a != passwords::hash(u"Secret1"_s).value());
}

void TestPasswords::registrationRules_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("again");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << u"alice"_s << u"Secret1"_s << u"Secret1"_s << true;
    QTest::newRow("chinese first") << u"张三"_s << u"Secret1"_s << u"Secret1"_s << false;
    QTest::newRow("chinese later") << u"a张三"_s << u"Secret1"_s << u"Secret1"_s << true;
    QTest::newRow("full-width first") << u"Ａbc"_s << u"Secret1"_s << u"Secret1"_s << false;
    QTest::newRow("outside the BMP first") << u"😀x"_s << u"Secret1"_s << u"Secret1"_s << true;
    QTest::newRow("five characters") << u"alice"_s << u"12345"_s << u"12345"_s << false;
    QTest::newRow("six characters") << u"alice"_s << u"123456"_s << u"123456"_s << true;
    QTest::newRow("six blanks") << u"alice"_s << u"      "_s << u"      "_s << false;
    QTest::newRow("five and a trailing blank") << u"alice"_s << u"12345 "_s << u"12345 "_s << false;
    QTest::newRow("blanks inside count") << u"alice"_s << u"1 2 3 "_s << u"1 2 3 "_s << false;
    QTest::newRow("a leading blank counts") << u"alice"_s << u" 12345"_s << u" 12345"_s << true;
    QTest::newRow("case differs") << u"alice"_s << u"Secret1"_s << u"secret1"_s << false;
    QTest::newRow("empty account") << QString() << u"Secret1"_s << u"Secret1"_s << false;
    QTest::newRow("empty passwords") << u"alice"_s << QString() << QString() << false;
}

void TestPasswords::registrationRules()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, again);
    QFETCH(bool, accepted);
    QCOMPARE(registration::acceptable(account, password, again), accepted);
}

QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
