// A per-user deployment against a shared one, on PostgreSQL:
// - the sign-in, from the click to the main window's data (the folder tree, the first folder's
//   files, the level), on a per-user catalogue against a shared one holding the same account;
// - the public search on 1,000,000 files of which 100,000 public, as an account under row-level
//   security against the same search by the tables' owner, who passes it by; once with textlike as
//   PostgreSQL ships it, once marked leakproof (a superuser's decision), which lets the trigram
//   index serve the LIKE under row-level security.
#include "Measure.h"
#include "PublicSearch.h"
#include "account/Accounts.h"
#include "account/PasswordHash.h"
#include "account/qjhs.h"
#include "catalogue/PerUser.h"
#include "catalogue/Recordset.h"
#include "catalogue/Schema.h"
#include "catalogue/Statements.h"
#include "main/Folders.h"
#include "platform/Configuration.h"
#include "support/TestCatalogue.h"
#include "transfer/Files.h"

#include <QCoreApplication>

#include <memory>

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using catalogue::Recordset;
using testing::Engine;
using testing::TestCatalogue;

namespace {

const QString kAccount = u"walker"_s;
const QString kPassword = u"walker-250913"_s;
const QString kRegistrarPassword = u"registrar-250913"_s;

// Makes the catalogue's configuration the one the client reads.
void use(TestCatalogue& catalogue)
{
    qputenv("QUILLORY_CONFIG", catalogue.configFile().toUtf8());
    platform::Configuration::reload();
}

// The account's folders and files, as its own client would have written them.
void fill(TestCatalogue& catalogue)
{
    catalogue.exec(
        u"INSERT INTO fwjj (ind, wjj, us) SELECT 0, 'folder' || g, '%1' FROM generate_series(1, 20) g"_s.arg(kAccount));
    catalogue.exec(u"INSERT INTO lbname (us, name, siz, \"date\", lx) SELECT '%1', g || 'w.doc', '0.001M',"
                   " current_date, 'fold' FROM generate_series(1, 50) g"_s.arg(kAccount));
}

// A per-user catalogue: set up by its owner, the account registered through the registrar.
std::unique_ptr<TestCatalogue> perUserCatalogue()
{
    auto catalogue = std::make_unique<TestCatalogue>(Engine::Postgres, QString(), TestCatalogue::Account::Owner);
    if (!catalogue->ready())
        return catalogue;
    catalogue->writeConfig(u"accounts=per-user\nregistrar=reg_"_s + catalogue->database() + u"\nregistrarPassword="_s
        + kRegistrarPassword);
    use(*catalogue);
    qjhs::Session owner;
    bench::require(owner.openCatalogueAsOwner().ok(), "the owner opens the catalogue");
    bench::require(catalogue::peruser::setUp(owner.Conn(), u"reg_"_s + catalogue->database(), kRegistrarPassword).ok(),
        "the per-user catalogue is set up");
    qjhs::Session registrar;
    bench::require(registrar.openCatalogue().ok(), "the registrar connects");
    const Result<accounts::Registration> made = accounts::registerAccount(registrar, kAccount, kPassword);
    bench::require(made && *made == accounts::Registration::Created, "the account is registered");
    fill(*catalogue);
    return catalogue;
}

std::unique_ptr<TestCatalogue> sharedCatalogue()
{
    auto catalogue = std::make_unique<TestCatalogue>(Engine::Postgres, QString(), TestCatalogue::Account::Owner);
    if (!catalogue->ready())
        return catalogue;
    catalogue->addAccount(kAccount, passwords::hash(kPassword).value());
    fill(*catalogue);
    return catalogue;
}

// From the click on 确定 to the main window's data: the sign-in, the folder tree, the files of the
// first folder and the level, on a client that starts with the catalogue open (as the sign-in
// window's load leaves it).
double signInToData(TestCatalogue& catalogue)
{
    use(catalogue);
    qjhs::Session session;
    bench::require(session.openCatalogue().ok(), "the client opens the catalogue");
    return bench::timed([&] {
        const Result<std::optional<accounts::Account>> account = accounts::signIn(session, kAccount, kPassword);
        bench::require(account && *account, "the account signs in");
        session.UserName = (*account)->name;
        session.UserPassword = (*account)->storedPassword;
        const Result<QList<folders::FolderRow>> tree = folders::tree(session);
        bench::require(tree && tree->size() == 20, "the tree holds the account's folders");
        const Result<QList<files::Entry>> listed = files::inFolder(session, u"fold"_s);
        bench::require(listed && listed->size() == 50, "the first folder lists its files");
        bench::require(accounts::level(session).ok(), "the level is read");
    });
}

} // namespace

int main(int argc, char* argv[])
try {
    QCoreApplication app(argc, argv);
    std::unique_ptr<TestCatalogue> perUser = perUserCatalogue();
    std::unique_ptr<TestCatalogue> shared = sharedCatalogue();
    if (!perUser->ready() || !shared->ready()) {
        std::printf("PostgreSQL: skipped (%s)\n", qPrintable(perUser->skipReason()));
        return 0;
    }
    bench::report("sign-in to the main window's data, per-user vs shared", "s",
        bench::interleaved([&] { return signInToData(*perUser); }, [&] { return signInToData(*shared); }), 1.2);

    // 1,000,000 files of a thousand other owners, 100,000 of them public, three public ones
    // holding the keyword.
    perUser->exec(u"INSERT INTO lbname (us, name, siz, lx) SELECT 'u' || (g % 1000),"
                  " CASE WHEN g <= 3 THEN g || 'needle.doc' ELSE g || 's.doc' END, '0.001M',"
                  " CASE WHEN g <= 100000 THEN '共享' ELSE 'docs' END FROM generate_series(1, 1000000) g"_s);
    use(*perUser);
    {
        qjhs::Session owner;
        bench::require(owner.openCatalogueAsOwner().ok(), "the owner opens the catalogue");
        QSqlDatabase db = owner.Conn().database();
        bench::require(catalogue::upgradeSchema(db, true).ok(), "the trigram index is made");
    }
    perUser->exec(u"VACUUM ANALYZE lbname"_s);
    qjhs::Session person;
    qjhs::Session owner;
    bench::require(person.openCatalogue().ok() && owner.openCatalogueAsOwner().ok(), "both sides connect");
    const Result<std::optional<accounts::Account>> account = accounts::signIn(person, kAccount, kPassword);
    bench::require(account && *account, "the account signs in");
    for (const bool leakproof : {false, true}) {
        perUser->exec(leakproof ? u"ALTER FUNCTION textlike(text, text) LEAKPROOF"_s
                                : u"ALTER FUNCTION textlike(text, text) NOT LEAKPROOF"_s);
        bench::report(leakproof ? "public search under RLS, textlike leakproof" : "public search under RLS, as shipped",
            "s",
            bench::interleaved([&] { return bench::hundredSearches(person.Conn()); },
                [&] { return bench::hundredSearches(owner.Conn()); }),
            2.0);
    }
    perUser->exec(u"ALTER FUNCTION textlike(text, text) NOT LEAKPROOF"_s);
    return 0;
} catch (const bench::RunFailed& run) {
    return bench::failed(run);
}
