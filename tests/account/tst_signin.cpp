/*
 * Tests the sign-in window Fordl against a temporary catalogue on SQLite or Postgres. Each test
 * builds a TestCatalogue and adds accounts, usually with hashed passwords, and only then creates a
 * testing::App and asks Windows to show Fordl. Showing it has three outcomes: it ends the run when
 * the catalogue is unusable, it signs in from the pair saved in settings and opens frmSplash, or
 * it returns the login window. When it returns the window, the tests fill the boxes and click.
 * Results are read from the session, from the messages the App recorded, from the saved pair and
 * from the catalogue's name table.
 */
#include "account/AccountSecret.h"
#include "account/Fordl.h"
#include "account/Forgl.h"
#include "account/PasswordHash.h"
#include "account/SavedSignIn.h"
#include "account/frmSplash.h"
#include "catalogue/PerUser.h"
#include "platform/SettingsStore.h"
#include "support/App.h"
#include "support/TestCatalogue.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using testing::Engine;
using testing::TestCatalogue;
using toolkit::Icon;
using toolkit::Windows;

namespace {

// Stores a pair under the application's settings name, as a ticked box would. A failed QVERIFY
// here returns only from this helper, so the calling test carries on after the failure is
// recorded.
void saveSignIn(const QString& user, const QString& password)
{
    const bool saved = SavedSignIn{user, password}.save(qjhs::kSettingsApplication);
    QVERIFY(saved);
}

// Tests compare its fields with empty strings when nothing has been saved.
SavedSignIn savedSignIn()
{
    return SavedSignIn::read(qjhs::kSettingsApplication);
}

// Types into the login window and presses "确定".
void signInWith(Fordl* login, const QString& account, const QString& password, bool ticked)
{
    // Box 0 takes the account and box 1 the password.
    login->Text1[0]->setText(account);
    login->Text1[1]->setText(password);
    login->Check1->setChecked(ticked);
    // Calls the click handler directly, so the button's focus and enabled state play no part.
    login->Command1_Click();
}

// The warning expected for a wrong password, an unknown account, empty boxes, quotes, non-BMP
// input and the per-user wrong password alike.
const QString kWrongPassword = u"您输入的账号或者密码不正确，请重新输入！"_s;

} // namespace

// Each slot runs as its own Qt test function, and each _data slot supplies the rows for the slot
// of the same name.
class TestSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unreachableCatalogueEndsBeforeTheWindow();
    void aSmallRoleOnAnEmptyCatalogueSaysWhatIsMissing();
    void automaticSignIn_data();
    void automaticSignIn();
    void buttonSignIn_data();
    void buttonSignIn();
    void untickedKeepsEarlierSavedPair();
    void theCaptionTicksTheBox();
    void legacyPasswordIsUpgraded();
    void enterSignsIn();
    void unusableSettingsFile_data();
    void unusableSettingsFile();
    void windowLayout();
    void perUserAccounts();
};

// With no server to reach, showing the login returns null, only the information box appears, the
// registry is ended, and no window was ever shown.
void TestSignIn::unreachableCatalogueEndsBeforeTheWindow()
{
    TestCatalogue tc(Engine::Sqlite);
    // Overrides the engine: the provider is QPSQL on the local host at port 1.
    tc.writeConfig(u"[catalogue]\nprovider=QPSQL\nsource=127.0.0.1,1\n"_s);
    testing::App ui;
    // The spy is made before show, so any shown emission during it would be counted.
    QSignalSpy shown(&Windows::instance(), &Windows::shown);
    QVERIFY(!Windows::instance().show<Fordl>());
    QCOMPARE(ui.shown(), {testing::ok(u"网络连接失败，请检查网络配置是否完好！"_s, Icon::Information)});
    QVERIFY(Windows::instance().ended());
    QCOMPARE(shown.count(), 0);
    QVERIFY(!ui.session.hasConnection());
}

void TestSignIn::aSmallRoleOnAnEmptyCatalogueSaysWhatIsMissing()
{
    // The variable holds "role:password". section(':', 1) keeps everything after the first colon,
    // so "client:pa:ss" gives role "client" and password "pa:ss".
    const QString client = qEnvironmentVariable("QUILLORY_TEST_PG_CLIENT");
    if (client.isEmpty())
        QSKIP("no client role on the test cluster (scripts/test.sh makes it)");
    // The owner has not made the schema yet: the client's role may not.
    TestCatalogue tc(Engine::Postgres, {}, TestCatalogue::Account::Owner);
    REQUIRE_CATALOGUE(tc);
    QSqlDatabase admin = tc.db();
    // Dropping the tables as owner leaves the catalogue empty, and the grant lets the client role
    // connect to it.
    QSqlQuery(admin).exec(u"DROP TABLE name, fwjj, lbname"_s);
    QSqlQuery(admin).exec(u"GRANT CONNECT ON DATABASE "_s + tc.database() + u" TO "_s + client.section(u':', 0, 0));
    tc.writeConfig(u"[catalogue]\nprovider=QPSQL\nsource="_s + tc.server() + u"\ndatabase="_s + tc.database()
        + u"\nuser="_s + client.section(u':', 0, 0) + u"\npassword="_s + client.section(u':', 1) + u"\n"_s);
    testing::App ui;
    // The expected warning must be registered before show logs it, and QTest fails the test if it
    // never arrives.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            u"catalogue unusable: .*empty and this account cannot create its tables.*--init-catalogue"_s));
    QVERIFY(!Windows::instance().show<Fordl>());
    QCOMPARE(ui.shown(), {testing::ok(u"网络连接失败，请检查网络配置是否完好！"_s, Icon::Information)});
    QVERIFY(Windows::instance().ended());
}

// In the stale rows the stored password is changed after saving, so the saved pair no longer
// matches; an empty savedUser means nothing is saved.
void TestSignIn::automaticSignIn_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("savedUser");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<bool>("signsIn");
    for (Engine engine : testing::kEngines) {
        testing::engineRow(engine, "valid pair") << engine << u"alice"_s << false << true;
        testing::engineRow(engine, "stale pair") << engine << u"alice"_s << true << false;
        testing::engineRow(engine, "nothing saved") << engine << QString() << false << false;
    }
}

void TestSignIn::automaticSignIn()
{
    QFETCH(Engine, engine);
    QFETCH(QString, savedUser);
    QFETCH(bool, stale);
    QFETCH(bool, signsIn);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    // The saved password is the stored hash itself, not "Secret1", matching what the name table
    // holds.
    const QString stored = passwords::hash(u"Secret1"_s).value();
    tc.addAccount(u"alice"_s, stored);
    if (!savedUser.isEmpty())
        saveSignIn(savedUser, stored);
    if (stale)
        tc.exec(u"update name set password = 'changed'"_s);

    testing::App ui;
    Fordl* login = Windows::instance().show<Fordl>();
    // show returns null exactly when the saved pair signed in, and the splash exists only then.
    QCOMPARE(login == nullptr, signsIn);
    QCOMPARE(Windows::instance().find<frmSplash>() != nullptr, signsIn);
    // No row shows a message, so a failed automatic sign-in falls back to the window silently.
    QCOMPARE(ui.shown(), {});
    if (signsIn) {
        QCOMPARE(ui.session.UserName, u"alice"_s);
        QCOMPARE(ui.session.UserPassword, stored);
    } else {
        // Even after a stale pair, the window opens with empty boxes and the box unticked.
        QVERIFY(login->isVisible());
        QVERIFY(login->Text1[0]->text().isEmpty());
        QVERIFY(login->Text1[1]->text().isEmpty());
        QVERIFY(!login->Check1->isChecked());
    }
}

void TestSignIn::buttonSignIn_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("signsIn");
    for (Engine engine : testing::kEngines) {
        testing::engineRow(engine, "right, ticked") << engine << u"alice"_s << u"Secret1"_s << true << true;
        testing::engineRow(engine, "right, unticked") << engine << u"alice"_s << u"Secret1"_s << false << true;
        // A trailing blank after the right password is still expected to sign in.
        testing::engineRow(engine, "trailing blank typed") << engine << u"alice"_s << u"Secret1 "_s << true << true;
        testing::engineRow(engine, "wrong password") << engine << u"alice"_s << u"Secret2"_s << true << false;
        testing::engineRow(engine, "unknown account") << engine << u"bob"_s << u"Secret1"_s << true << false;
        testing::engineRow(engine, "empty boxes") << engine << QString() << QString() << true << false;
        // The quote rows must neither sign in nor change the table; lines further down check both.
        testing::engineRow(engine, "quote in account") << engine << u"alice' --"_s << u"x"_s << true << false;
        testing::engineRow(engine, "quote in password") << engine << u"alice"_s << u"' or '1'='1"_s << true << false;
        // A character outside the BMP, two UTF-16 units long, must fail like any unknown account.
        testing::engineRow(engine, "non-BMP account") << engine << u"😀"_s << u"Secret1"_s << true << false;
    }
}

void TestSignIn::buttonSignIn()
{
    QFETCH(Engine, engine);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, ticked);
    QFETCH(bool, signsIn);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    const QString stored = passwords::hash(u"Secret1"_s).value();
    tc.addAccount(u"alice"_s, stored);

    testing::App ui;
    Fordl* login = Windows::instance().show<Fordl>();
    QVERIFY(login);
    signInWith(login, account, password, ticked);

    // On success the splash replaces the login window; on failure the login window is still open.
    QCOMPARE(Windows::instance().find<frmSplash>() != nullptr, signsIn);
    QCOMPARE(Windows::instance().find<Fordl>() == nullptr, signsIn);
    const SavedSignIn saved = savedSignIn();
    if (signsIn) {
        QCOMPARE(ui.shown(), {});
        QCOMPARE(ui.session.UserName, u"alice"_s);
        QCOMPARE(ui.session.UserPassword, stored);
        // Only a ticked box saves the pair, and it saves the stored hash, not the typed password.
        QCOMPARE(saved.user, ticked ? u"alice"_s : QString());
        QCOMPARE(saved.password, ticked ? stored : QString());
    } else {
        QCOMPARE(ui.shown(), {testing::ok(kWrongPassword, Icon::Warning, u"提示"_s)});
        // After a failure the account box keeps what was typed.
        QCOMPARE(login->Text1[0]->text(), account);
        QVERIFY(saved.user.isEmpty());
    }
    // Whatever was typed, the table still has one row holding alice's hash.
    QCOMPARE(tc.scalar(u"select count(*) from name"_s).toInt(), 1);
    QCOMPARE(tc.scalar(u"select password from name"_s).toString(), stored);
    QFile settings(platform::SettingsStore(qjhs::kSettingsApplication).fileName());
    // The file may not exist when nothing was saved. When it does exist, it must not contain the
    // plain password and must not be readable by group or others.
    if (settings.open(QIODevice::ReadOnly)) {
        QVERIFY(!settings.readAll().contains("Secret1"));
        QCOMPARE(settings.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
}

void TestSignIn::untickedKeepsEarlierSavedPair()
{
    TestCatalogue tc(Engine::Sqlite);
    const QString storedAlice = passwords::hash(u"Secret1"_s).value();
    tc.addAccount(u"alice"_s, storedAlice);
    tc.addAccount(u"bob"_s, passwords::hash(u"Secret2"_s).value());
    // The earlier pair need not match any account; only its survival is checked.
    saveSignIn(u"alice"_s, u"stale"_s);

    testing::App ui;
    Fordl* login = Windows::instance().show<Fordl>();
    QVERIFY(login);
    // Signing in as bob with the box unticked leaves alice's saved pair in place rather than
    // clearing it.
    signInWith(login, u"bob"_s, u"Secret2"_s, false);
    QCOMPARE(ui.session.UserName, u"bob"_s);
    QCOMPARE(savedSignIn().user, u"alice"_s);
    QCOMPARE(savedSignIn().password, u"stale"_s);
}

void TestSignIn::theCaptionTicksTheBox()
{
    TestCatalogue tc(Engine::Sqlite);
    const QString stored = passwords::hash(u"Secret1"_s).value();
    tc.addAccount(u"alice"_s, stored);
    testing::App ui;
    Fordl* login = Windows::instance().show<Fordl>();
    QVERIFY(login && !login->Check1->isChecked());
    // Clicking the caption label toggles Check1 each time; the third click ticks it again so that
    // the sign-in below saves.
    QTest::mouseClick(login->Label3, Qt::LeftButton);
    QVERIFY(login->Check1->isChecked());
    QTest::mouseClick(login->Label3, Qt::LeftButton);
    QVERIFY(!login->Check1->isChecked());
    QTest::mouseClick(login->Label3, Qt::LeftButton);
    login->Text1[0]->setText(u"alice"_s);
    login->Text1[1]->setText(u"Secret1"_s);
    login->Command1_Click();
    QCOMPARE(savedSignIn().user, u"alice"_s);
}

void TestSignIn::legacyPasswordIsUpgraded()
{
    TestCatalogue tc(Engine::Sqlite);
    // The account is stored with its plain password, not a hash.
    tc.addAccount(u"alice"_s, u"Secret1"_s);
    testing::App ui;
    Fordl* login = Windows::instance().show<Fordl>();
    QVERIFY(login);
    signInWith(login, u"alice"_s, u"Secret1"_s, true);

    // After sign-in the column holds a hash that verifies against the typed password, and the
    // session and the saved pair carry that same hash.
    const QString stored = tc.scalar(u"select password from name"_s).toString();
    QVERIFY(passwords::isHash(stored));
    QVERIFY(passwords::verify(stored, u"Secret1"_s));
    QCOMPARE(ui.session.UserPassword, stored);
    QCOMPARE(savedSignIn().password, stored);

    // The saved pair now signs in automatically at the next start.
    testing::App next;
    QVERIFY(!Windows::instance().show<Fordl>());
    QCOMPARE(next.session.UserName, u"alice"_s);
}

void TestSignIn::enterSignsIn()
{
    TestCatalogue tc(Engine::Sqlite);
    tc.addAccount(u"alice"_s, passwords::hash(u"Secret1"_s).value());
    testing::App ui;
    Fordl* login = Windows::instance().show<Fordl>();
    QVERIFY(login);
    login->Text1[0]->setText(u"alice"_s);
    login->Text1[1]->setText(u"Secret1"_s);
    // Return in the password box signs in just as the button does.
    QTest::keyClick(login->Text1[1], Qt::Key_Return);
    QVERIFY(Windows::instance().find<frmSplash>());
}

void TestSignIn::unusableSettingsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("unwritable");
    // The explicit length of 24 keeps the bytes after the embedded zero, which a plain C-string
    // constructor would cut off.
    QTest::newRow("corrupt") << QByteArray("\x00\xff[[[_System\n_User=\x01\x02\n=\n[", 24) << false;
    QTest::newRow("unwritable") << QByteArray() << true;
}

void TestSignIn::unusableSettingsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, unwritable);
    TestCatalogue tc(Engine::Sqlite);
    tc.addAccount(u"alice"_s, passwords::hash(u"Secret1"_s).value());
    const QString fileName = platform::SettingsStore(qjhs::kSettingsApplication).fileName();
    // The settings folder must exist before either the file or the blocking folder can be made in
    // it.
    QVERIFY(QDir().mkpath(QFileInfo(fileName).absolutePath()));
    if (unwritable) {
        // A folder where the file should be: no write can succeed, even for root.
        QVERIFY(QDir().mkpath(fileName));
    } else {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    testing::App ui;
    Fordl* login = Windows::instance().show<Fordl>();
    QVERIFY(login);
    // Neither case may stop the sign-in or show a message.
    signInWith(login, u"alice"_s, u"Secret1"_s, true);
    QVERIFY(Windows::instance().find<frmSplash>());
    QCOMPARE(ui.shown(), {});
    // The blocking folder is left as it was, and in the corrupt case the path is still a file.
    QCOMPARE(QFileInfo(fileName).isDir(), unwritable);
}

void TestSignIn::windowLayout()
{
    TestCatalogue tc(Engine::Sqlite);
    testing::App ui;
    Fordl* login = Windows::instance().show<Fordl>();
    QVERIFY(login);
    QCOMPARE(login->windowTitle(), u"Quillory云端文件管理系统"_s);
    // The design's size, taller only where the font needs it for the buttons.
    QCOMPARE(login->width(), 304);
    // The width is fixed at 304, while the height may grow past 146.
    QVERIFY(login->height() >= 146);
    QCOMPARE(login->Text1[0]->geometry(), QRect(80, 24, 185, 25));
    QCOMPARE(login->Text1[1]->geometry(), QRect(80, 64, 185, 25));
    QCOMPARE(login->Text1[1]->echoMode(), QLineEdit::Password);
    QCOMPARE(login->Command1->text(), u"确定"_s);
    QCOMPARE(login->Command2->text(), u"注册"_s);
    QList<QWidget*> tabOrder;
    QWidget* w = login->Command1;
    // Walks the focus chain once round from Command1, keeping the widgets that take tab focus, and
    // stops when the chain comes back to Command1.
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            tabOrder.append(w);
        w = w->nextInFocusChain();
    } while (w != login->Command1);
    QCOMPARE(
        tabOrder, (QList<QWidget*>{login->Command1, login->Command2, login->Text1[0], login->Text1[1], login->Check1}));
}

void TestSignIn::perUserAccounts()
{
    // The windows on a per-user catalogue: registration through the registrar, a wrong password
    // told as always, and "记住账号" keeping the account's secret, which signs in at the next start.
    TestCatalogue tc(Engine::Postgres, {}, TestCatalogue::Account::DatabaseOwner);
    REQUIRE_CATALOGUE(tc);
    const QString registrar = u"reg_"_s + tc.database();
    // Switches the catalogue to per-user accounts, with a registrar named after the database.
    tc.writeConfig(u"accounts=per-user\nregistrar="_s + registrar + u"\nregistrarPassword=registrar-250913"_s);
    {
        // The owner session is scoped so it closes before any App starts; each block below
        // likewise ends its App before the next begins.
        qjhs::Session owner;
        QVERIFY(owner.openCatalogueAsOwner());
        const Outcome made = catalogue::peruser::setUp(owner.Conn(), registrar, u"registrar-250913"_s);
        QVERIFY2(made, qPrintable(made ? QString() : made.failure().reason));
    }
    {
        testing::App ui;
        auto* registration = Windows::instance().show<Forgl>();
        QVERIFY(registration);
        registration->Text1[0]->setText(u"alice"_s);
        registration->Text1[1]->setText(u"Secret1"_s);
        registration->Text1[2]->setText(u"Secret1"_s);
        registration->Command1_Click();
        // Registration succeeds by telling the user to restart the system.
        QCOMPARE(ui.shown(), {testing::ok(u"请您重新启动系统！"_s, Icon::Warning, u"提示"_s)});
    }
    {
        testing::App ui;
        Fordl* login = Windows::instance().show<Fordl>();
        QVERIFY(login);
        // The same window is reused: after the wrong password it stays open for the second try.
        signInWith(login, u"alice"_s, u"wrong-one"_s, true);
        QCOMPARE(ui.shown(), {testing::ok(kWrongPassword, Icon::Warning, u"提示"_s)});
        signInWith(login, u"alice"_s, u"Secret1"_s, true);
        QVERIFY(Windows::instance().find<frmSplash>());
        // In per-user mode the session and the saved pair hold the account's secret derived from
        // name and password, not a passwords::hash value.
        const QString secret = accounts::secretFor(u"alice"_s, u"Secret1"_s).value();
        QCOMPARE(ui.session.UserPassword, secret);
        QCOMPARE(savedSignIn().password, secret);
    }
    // A fresh App stands for the next start, where the saved secret signs in without the window.
    testing::App ui;
    QVERIFY(!Windows::instance().show<Fordl>());
    QVERIFY(Windows::instance().find<frmSplash>());
    QCOMPARE(ui.shown(), {});
    QCOMPARE(ui.session.UserName, u"alice"_s);
}

// QTEST_MAIN builds a QApplication, which the widget tests need.
QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
