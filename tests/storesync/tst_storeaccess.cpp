// Who may read a stored file, from the catalogue's rows that name it, and the ACL that says so.
#include "StoreAccess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <acl/libacl.h>
#include <sys/acl.h>

using namespace Qt::StringLiterals;
using storesync::Access;
using storesync::Row;

namespace {

// Numeric ids; the ACL test expects kBob spelt as 200001 because it asks for numeric ids in the
// text.
constexpr uid_t kOwner = 200000;
constexpr uid_t kBob = 200001;
constexpr uid_t kCarol = 200002;

// A row pairs an optional uid with a label; std::nullopt stands for a row whose account has no
// uid.
Row row(std::optional<uid_t> uid, const QString& lx)
{
    return Row{uid, lx};
}

} // namespace

class TestStoreAccess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accessFor_data();
    void accessFor();
    void aclSaysSo();
};

// Readers are compared as a vector in the order accessFor yields them, so the two-reader row also
// fixes kBob before kCarol.
void TestStoreAccess::accessFor_data()
{
    QTest::addColumn<std::vector<Row>>("rows");
    QTest::addColumn<bool>("everyone");
    QTest::addColumn<std::vector<uid_t>>("readers");
    QTest::newRow("no row") << std::vector<Row>{} << false << std::vector<uid_t>{};
    QTest::newRow("private") << std::vector<Row>{row(kOwner, u"docs"_s)} << false << std::vector<uid_t>{};
    // The owner's own row labelled 共享 makes the file readable by everyone, while rows of other
    // uids labelled 分享 add those uids as readers.
    QTest::newRow("public") << std::vector<Row>{row(kOwner, u"共享"_s)} << true << std::vector<uid_t>{};
    QTest::newRow("given to two") << std::vector<Row>{row(kOwner, u"docs"_s), row(kBob, u"分享"_s),
        row(kCarol, u"分享"_s)} << false
                                  << std::vector<uid_t>{kBob, kCarol};
    // Copies and a public row count only while the owner still has a row of its own.
    QTest::newRow("copy of a file its owner dropped")
        << std::vector<Row>{row(kBob, u"分享"_s)} << false << std::vector<uid_t>{};
    QTest::newRow("another's row says public")
        << std::vector<Row>{row(kOwner, u"docs"_s), row(kBob, u"共享"_s)} << false << std::vector<uid_t>{};
    QTest::newRow("the owner's own copy row")
        << std::vector<Row>{row(kOwner, u"分享"_s)} << false << std::vector<uid_t>{};
    // A copy row without a uid names no one, so the readers stay empty.
    QTest::newRow("a copy for an account not moved over")
        << std::vector<Row>{row(kOwner, u"docs"_s), row(std::nullopt, u"分享"_s)} << false << std::vector<uid_t>{};
}

void TestStoreAccess::accessFor()
{
    QFETCH(std::vector<Row>, rows);
    QFETCH(bool, everyone);
    QFETCH(std::vector<uid_t>, readers);
    // Every row is judged with kOwner as the file's owner.
    const Access access = storesync::accessFor(kOwner, rows);
    QCOMPARE(access.everyone, everyone);
    QCOMPARE(std::vector<uid_t>(access.readers.begin(), access.readers.end()), readers);
}

void TestStoreAccess::aclSaysSo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Mode 600 first, so group and other start with no access and any read they get comes from
    // apply.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QString why;
    QVERIFY2(storesync::apply(path, Access{false, {kBob}}, why), qPrintable(why));
    // The access ACL is written as one line, entries separated by commas and ids numeric, so it
    // can be compared whole; text and ACL are both released with acl_free.
    acl_t acl = acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS);
    QVERIFY(acl);
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    // A named reader brings a mask entry, here r--, which bounds what the named entry grants.
    QCOMPARE(QString::fromLatin1(text), u"user::rw-,user:200001:r--,group::---,mask::r--,other::---"_s);
    acl_free(text);
    acl_free(acl);
    // Made public and no longer given: the named entry goes.
    QVERIFY2(storesync::apply(path, Access{true, {}}, why), qPrintable(why));
    // Public means the group and other read bits are set on the mode itself.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup | QFile::ReadOther);
    acl = acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS);
    text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    // With no named entry left, the ACL shrinks to the three entries of the plain mode and the
    // mask goes too.
    QCOMPARE(QString::fromLatin1(text), u"user::rw-,group::r--,other::r--"_s);
    acl_free(text);
    acl_free(acl);
}

QTEST_GUILESS_MAIN(TestStoreAccess)
#include "tst_storeaccess.moc"
