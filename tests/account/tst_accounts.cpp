/*
 * Drives the login (Fordl), registration (Forgl) and password change (Forxg) windows through their
 * click handlers and key presses, on a fresh TestCatalogue in each test. Each test opens a
 * testing::App, whose shown() lists the message boxes that appeared. It then checks those messages
 * and the rows left in the catalogue. A second App, opened after the first one's scope ends,
 * stands for the program's next start; this is how registration and password change are followed
 * into the next sign-in. The layout tests check that controls fit the window and that text fits
 * the controls.
 */
#include "account/Fordl.h"
#include "account/Forgl.h"
#include "account/Forxg.h"
#include "account/PasswordHash.h"
#include "account/SavedSignIn.h"
#include "account/frmSplash.h"
#include "support/App.h"
#include "support/TestCatalogue.h"
#include "toolkit/Twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

using namespace Qt::StringLiterals;
using testing::Engine;
using testing::TestCatalogue;
using toolkit::Icon;
using toolkit::Windows;

namespace {

// Every message these windows show is expected as an OK box with the warning icon and the title
// 提示, so each row only gives the text.
toolkit::ShownMessage hint(const QString& text)
{
    return testing::ok(text, Icon::Warning, u"提示"_s);
}

// The registration window's single message for any broken rule, with lines separated by \r\n. The
// chinese-account, mismatch and all-empty cases each expect it whole.
const QString kRules
    = u"您的输入出现如下错误:\r\n1密码过于简单;\r\n2账户为中文;\r\n3两次输入的密码不一致;\r\n4用户名和密码为空;"_s;

} // namespace

// Registration of accounts and the change of a password.
class TestAccounts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registration_data();
    void registration();
    void registrationEndsOnEnter();
    void theAccountWindowsClipNothing();
    void passwordChecks_data();
    void passwordChecks();
    void passwordChange_data();
    void passwordChange();
    void windowsOpenReadable_data();
    void windowsOpenReadable();
};

// Six rows for each engine in kEngines. A row whose message is 请您重新启动系统！ must create the account;
// every other row must leave the catalogue as it was. "bob " with a trailing blank must count as
// the existing bob, and "o'brien" checks that a quote in a name is stored.
void TestAccounts::registration_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("message");
    for (Engine engine : testing::kEngines) {
        testing::engineRow(engine, "new account")
            << engine << u"a张三"_s << u"Secret1"_s << u"Secret1"_s << u"请您重新启动系统！"_s;
        testing::engineRow(engine, "quote in the name")
            << engine << u"o'brien"_s << u"Secret1"_s << u"Secret1"_s << u"请您重新启动系统！"_s;
        testing::engineRow(engine, "duplicate")
            << engine << u"bob"_s << u"Secret1"_s << u"Secret1"_s << u"您输入的用户名已存在，请换名！"_s;
        testing::engineRow(engine, "duplicate with a trailing blank")
            << engine << u"bob "_s << u"Secret1"_s << u"Secret1"_s << u"您输入的用户名已存在，请换名！"_s;
        testing::engineRow(engine, "chinese account") << engine << u"张三"_s << u"Secret1"_s << u"Secret1"_s << kRules;
        testing::engineRow(engine, "mismatch") << engine << u"carol"_s << u"Secret1"_s << u"Secret2"_s << kRules;
    }
}

void TestAccounts::registration()
{
    QFETCH(Engine, engine);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, again);
    QFETCH(QString, message);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    // bob exists before every row, so the duplicate rows collide with him and the account count
    // starts at 1.
    tc.addAccount(u"bob"_s, u"x"_s);
    const bool created = message == u"请您重新启动系统！";

    {
        // This App's scope ends before the sign-in below, which opens a second App as the
        // program's next start.
        testing::App ui;
        Fordl* login = Windows::instance().show<Fordl>();
        QVERIFY(login);
        // The register button must close the login window and show the registration window.
        login->Command2_Click();
        QVERIFY(!Windows::instance().find<Fordl>());
        Forgl* form = Windows::instance().find<Forgl>();
        QVERIFY(form && form->isVisible());
        form->Text1[0]->setText(account);
        form->Text1[1]->setText(password);
        form->Text1[2]->setText(again);
        form->Command1_Click();
        QCOMPARE(ui.shown(), {hint(message)});
        // The program ends only when the account is created, and only then does the count rise
        // from 1 to 2.
        QCOMPARE(Windows::instance().ended(), created);
        QCOMPARE(tc.scalar(u"select count(*) from name"_s).toInt(), created ? 2 : 1);
    }
    if (!created)
        return;
    // Quotes are doubled for the SQL literal, so o'brien is looked up as 'o''brien'; the new
    // account must have level 1.
    QCOMPARE(
        tc.scalar(u"select jb from name where us = '"_s + QString(account).replace(u"'"_s, u"''"_s) + u"'"_s).toInt(),
        1);
    // The new row is picked as the level-1 account that is not bob, and what it stores must be a
    // password hash.
    const QString stored = tc.scalar(u"select password from name where jb = 1 and us <> 'bob'"_s).toString();
    QVERIFY(passwords::isHash(stored));

    // The new account signs in at the next start.
    testing::App ui;
    Fordl* login = Windows::instance().show<Fordl>();
    QVERIFY(login);
    login->Text1[0]->setText(account);
    login->Text1[1]->setText(password);
    login->Command1_Click();
    // No message and a splash window mean the sign-in went through.
    QCOMPARE(ui.shown(), {});
    QVERIFY(Windows::instance().find<frmSplash>());
}

void TestAccounts::registrationEndsOnEnter()
{
    // With every box empty, Return in the first box confirms the form and brings up the rules
    // message.
    TestCatalogue tc(Engine::Sqlite);
    testing::App ui;
    Forgl* form = Windows::instance().show<Forgl>();
    QTest::keyClick(form->Text1[0], Qt::Key_Return);
    QCOMPARE(ui.shown(), {hint(kRules)});
    // The design's size, taller only where the font needs it.
    QCOMPARE(form->width(), 345);
    QVERIFY(form->height() >= 161);
}

// The account windows keep their controls where the design puts them; where the font needs more
// height than the design gave, a button or a box grows and so does the window: nothing is cut.
void TestAccounts::theAccountWindowsClipNothing()
{
    TestCatalogue tc(Engine::Sqlite);
    testing::App ui;
    const QList<toolkit::Form*> forms{Windows::instance().show<Fordl>(), Windows::instance().show<Forgl>()};
    for (toolkit::Form* form : forms) {
        QVERIFY(form);
        // Only direct children are checked, and hidden ones are skipped; which names the form, the
        // control and its class in a failure.
        for (const QWidget* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (control->isHidden())
                continue;
            const QString which = QString::fromLatin1(form->metaObject()->className()) + u' ' + control->objectName()
                + u' ' + QString::fromLatin1(control->metaObject()->className());
            QVERIFY2(form->rect().contains(control->geometry()), qPrintable(which));
            // Buttons and boxes must be at least as tall as their size hint, and word-wrapped
            // labels as tall as their text needs at their width.
            if (qobject_cast<const QPushButton*>(control) || qobject_cast<const QLineEdit*>(control))
                QVERIFY2(control->height() >= control->sizeHint().height(), qPrintable(which));
            if (const auto* label = qobject_cast<const QLabel*>(control); label && label->wordWrap())
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(which));
        }
    }
    // The design's positions: the login window's OK button where the twips put it.
    auto* login = static_cast<Fordl*>(forms.first());
    // The expected position is given in twips, 720 across and 1800 down, and converted with
    // toolkit::twipsToPixels.
    QCOMPARE(login->Command1->pos(), QPoint(toolkit::twipsToPixels(720), toolkit::twipsToPixels(1800)));
}

// Every row is refused, and the stored hash of Secret1 must stay as it was. The wrong-old row
// differs only in letter case, so the old-password check must tell case apart. The blank rows
// expect blanks not to make a password long enough, so abcde with two trailing blanks is still too
// short. In the empty row the two boxes differ, yet the empty message is expected, so emptiness is
// checked before the match.
void TestAccounts::passwordChecks_data()
{
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << u"Secret1"_s << QString() << u"Secret9"_s << u"您输入的密码不能为空！"_s;
    QTest::newRow("too short, old right")
        << u"Secret1"_s << u"abcde"_s << u"abcde"_s << u"您输入的密码过于简单，请重新输入！"_s;
    QTest::newRow("six blanks") << u"Secret1"_s << u"      "_s << u"      "_s
                                << u"您输入的密码过于简单，请重新输入！"_s;
    QTest::newRow("short before trailing blanks")
        << u"Secret1"_s << u"abcde  "_s << u"abcde  "_s << u"您输入的密码过于简单，请重新输入！"_s;
    QTest::newRow("mismatch") << u"Secret1"_s << u"Secret9"_s << u"Secret8"_s
                              << u"您输入的两次密码不一致，请重新输入！"_s;
    QTest::newRow("wrong old") << u"secret1"_s << u"Secret9"_s << u"Secret9"_s
                               << u"您输入的原密码不正确，请请重新输入！"_s;
}

void TestAccounts::passwordChecks()
{
    QFETCH(QString, old);
    QFETCH(QString, fresh);
    QFETCH(QString, again);
    QFETCH(QString, message);
    TestCatalogue tc(Engine::Sqlite);
    const QString stored = passwords::hash(u"Secret1"_s).value();
    tc.addAccount(u"alice"_s, stored);
    testing::App ui;
    // Alice's row and the session hold the same hash, as after her sign-in with Secret1.
    ui.session.UserName = u"alice"_s;
    ui.session.UserPassword = stored;
    Forxg* form = Windows::instance().show<Forxg>();
    form->Text1->setText(old);
    form->Text2->setText(fresh);
    form->Text3->setText(again);
    // Return in the third box submits the change.
    QTest::keyClick(form->Text3, Qt::Key_Return);
    QCOMPARE(ui.shown(), {hint(message)});
    // A refused change leaves the stored hash alone and the program running.
    QCOMPARE(tc.scalar(u"select password from name"_s).toString(), stored);
    QVERIFY(!Windows::instance().ended());
}

void TestAccounts::passwordChange_data()
{
    // One row per engine, filling the engine column fetched below.
    testing::engineRows();
}

void TestAccounts::passwordChange()
{
    QFETCH(Engine, engine);
    TestCatalogue tc(engine);
    REQUIRE_CATALOGUE(tc);
    const QString stored = passwords::hash(u"Secret1"_s).value();
    tc.addAccount(u"alice"_s, stored);
    const SavedSignIn pair{u"alice"_s, stored};
    QVERIFY(pair.save(qjhs::kSettingsApplication));
    {
        testing::App ui;
        // With a saved pair that matches the catalogue, showing the login window yields nothing:
        // the start signs in without it.
        QVERIFY(!Windows::instance().show<Fordl>());
        Forxg* form = Windows::instance().show<Forxg>();
        form->Text1->setText(u"Secret1"_s);
        form->Text2->setText(u"Better2"_s);
        form->Text3->setText(u"Better2"_s);
        form->Command1_Click();
        QCOMPARE(ui.shown(), {hint(u"密码设置完成，请重新登陆！"_s)});
        QVERIFY(Windows::instance().ended());
    }
    // The row must now hold a hash that verifies Better2.
    const QString now = tc.scalar(u"select password from name"_s).toString();
    QVERIFY(passwords::isHash(now));
    QVERIFY(passwords::verify(now, u"Better2"_s));

    // The saved pair is stale: the next start shows the login window.
    testing::App ui;
    Fordl* login = Windows::instance().show<Fordl>();
    QVERIFY(login);
    QVERIFY(login->isVisible());
}

void TestAccounts::windowsOpenReadable_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("login") << u"Fordl"_s;
    QTest::newRow("registration") << u"Forgl"_s;
    QTest::newRow("password change") << u"Forxg"_s;
}

void TestAccounts::windowsOpenReadable()
{
    QFETCH(QString, window);
    testing::App ui;
    toolkit::Form* form = nullptr;
    QPushButton* confirm = nullptr;
    // Only the login window is shown with a catalogue, and the TestCatalogue lives just until that
    // window is shown.
    if (window == u"Fordl") {
        TestCatalogue tc(Engine::Sqlite);
        auto* login = Windows::instance().show<Fordl>();
        form = login;
        confirm = login->Command1;
    } else if (window == u"Forgl") {
        auto* registration = Windows::instance().show<Forgl>();
        form = registration;
        confirm = registration->Command1;
    } else {
        auto* change = Windows::instance().show<Forxg>();
        form = change;
        confirm = change->Command1;
    }
    QVERIFY(form);
    // "确定" is the first tab stop: the window opens with the focus on it.
    QCOMPARE(form->focusWidget(), confirm);

    const QList<QLineEdit*> boxes = form->findChildren<QLineEdit*>();
    for (QLineEdit* box : boxes) {
        // Password boxes must draw * for each character in the style they are shown with.
        if (box->echoMode() == QLineEdit::Password)
            QCOMPARE(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int(u'*'));
    }

    // Every label shows its whole text inside its own rectangle, clear of the text boxes.
    for (QLabel* label : form->findChildren<QLabel*>()) {
        // The text's bounding rectangle, word-wrapped and aligned as the label is, must fit inside
        // the label's contents rectangle.
        const QRect needed = label->fontMetrics().boundingRect(
            label->contentsRect(), Qt::TextWordWrap | int(label->alignment()), label->text());
        QVERIFY2(label->contentsRect().contains(needed), qPrintable(label->text()));
        for (QLineEdit* box : boxes)
            QVERIFY2(!label->geometry().intersects(box->geometry()), qPrintable(label->text()));
    }
}

// QTEST_MAIN makes a QApplication, which these widget tests need.
QTEST_MAIN(TestAccounts)
#include "tst_accounts.moc"
