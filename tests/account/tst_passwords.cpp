/*
 * Checks the password and account helpers through Qt's data-driven tests: each _data slot adds
 * rows that its paired slot fetches and checks. The rows cover how a typed password is checked
 * against a stored hash or a legacy plain value, and how a new account's name and password are
 * accepted or refused. They also check that the secret derived for an account equals the one an
 * external Python run of the same Argon2id derivation prints.
 */
#include "account/AccountSecret.h"
#include "account/PasswordHash.h"
#include "account/RegistrationRules.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// An account's secret as another tool computes it from the documented derivation: argon2-cffi
// (the reference Argon2) and Python's BLAKE2b, nothing of libsodium.
const char* const kDerivation = R"(
import base64, hashlib, sys
from argon2.low_level import Type, hash_secret_raw
name, password = (a.rstrip(" ").encode() for a in sys.argv[1:3])
salt = hashlib.blake2b(b"quillory-account-v1:" + name, digest_size=16).digest()
key = hash_secret_raw(password, salt, time_cost=2, memory_cost=65536, parallelism=1, hash_len=32,
                      type=Type.ID, version=19)
print(base64.urlsafe_b64encode(key).rstrip(b"=").decode())
)";

// Runs python3 with the script, the account and the password. With -c, sys.argv[1:3] are those two
// strings. A timeout after 30 s or a non-zero exit returns an empty string, so the comparison in
// accountSecret then fails.
QString secretElsewhere(const QString& account, const QString& password)
{
    QProcess python;
    python.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromLatin1(kDerivation), account, password});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    // The output is base64url, so Latin-1 decoding loses nothing, and trimmed() drops the newline
    // that print adds.
    return QString::fromLatin1(python.readAllStandardOutput()).trimmed();
}

} // namespace

// Stored passwords, the secret an account derives from its password, and the rules a new
// account's name and password must meet.
class TestPasswords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verify_data();
    void verify();
    void hashesDiffer();
    void accountSecret_data();
    void accountSecret();
    void registrationRules_data();
    void registrationRules();
};

void TestPasswords::verify_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    // One hash serves the first four rows. value() unwraps the helper's result.
    const QString hashed = passwords::hash(u"Secret1"_s).value();
    QTest::newRow("hash, right") << hashed << u"Secret1"_s << true;
    // A trailing blank typed after the password still matches, but a leading blank is part of the
    // password, as the last legacy row shows.
    QTest::newRow("hash, trailing blank") << hashed << u"Secret1 "_s << true;
    QTest::newRow("hash, case differs") << hashed << u"secret1"_s << false;
    QTest::newRow("hash, empty") << hashed << QString() << false;
    QTest::newRow("hash, non-BMP") << passwords::hash(u"密码😀x"_s).value() << u"密码😀x"_s << true;
    // A stored value that is not a hash is compared as plain text, and its own trailing blanks are
    // ignored.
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
    // Hashing the same password twice must give different strings.
    QVERIFY(a != passwords::hash(u"Secret1"_s).value());
}

void TestPasswords::accountSecret_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << u"alice"_s << u"Secret1"_s;
    QTest::newRow("another account, the same password") << u"bob"_s << u"Secret1"_s;
    QTest::newRow("trailing blanks") << u"alice  "_s << u"Secret1 "_s;
    QTest::newRow("chinese, outside the BMP") << u"a张三"_s << u"密码😀x"_s;
    QTest::newRow("a leading blank counts") << u"alice"_s << u" Secret1"_s;
}

void TestPasswords::accountSecret()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QProcess probe;
    probe.start(u"/usr/bin/python3"_s, {u"-c"_s, u"import argon2"_s});
    // A missing argon2 module fails the test instead of skipping it, so the cross-check is never
    // silently left out.
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        QFAIL("python3-argon2 is needed (scripts/install-deps.sh --test installs it)");
    const QString secret = accounts::secretFor(account, password).value();
    QCOMPARE(secret, secretElsewhere(account, password));
    // 32 bytes in base64url without padding; never the password or a part of it.
    QCOMPARE(secret.size(), 43);
    QVERIFY(!secret.contains(u'=') && !secret.contains(u'+') && !secret.contains(u'/'));
    // Adding one character to the name must change the secret, because the script derives the salt
    // from the name.
    QVERIFY(secret != accounts::secretFor(account + u"x"_s, password).value());
}

void TestPasswords::registrationRules_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("again");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << u"alice"_s << u"Secret1"_s << u"Secret1"_s << true;
    // These rows fix the first-character rule as it stands: a CJK or full-width Latin first
    // character is refused, but a character outside the BMP is accepted.
    QTest::newRow("chinese first") << u"张三"_s << u"Secret1"_s << u"Secret1"_s << false;
    QTest::newRow("chinese later") << u"a张三"_s << u"Secret1"_s << u"Secret1"_s << true;
    QTest::newRow("full-width first") << u"Ａbc"_s << u"Secret1"_s << u"Secret1"_s << false;
    QTest::newRow("outside the BMP first") << u"😀x"_s << u"Secret1"_s << u"Secret1"_s << true;
    // Length is counted after trailing blanks are dropped. "12345 " leaves 5 and "1 2 3 " leaves
    // "1 2 3", so both fall short of 6. " 12345" keeps 6 and passes, and six blanks leave nothing.
    QTest::newRow("five characters") << u"alice"_s << u"12345"_s << u"12345"_s << false;
    QTest::newRow("six characters") << u"alice"_s << u"123456"_s << u"123456"_s << true;
    QTest::newRow("six blanks") << u"alice"_s << u"      "_s << u"      "_s << false;
    QTest::newRow("five and a trailing blank") << u"alice"_s << u"12345 "_s << u"12345 "_s << false;
    QTest::newRow("blanks inside count") << u"alice"_s << u"1 2 3 "_s << u"1 2 3 "_s << false;
    QTest::newRow("a leading blank counts") << u"alice"_s << u" 12345"_s << u" 12345"_s << true;
    // The repeated password must match exactly, case included.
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

// Runs the tests with a core application and no GUI, which QProcess still needs.
QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
