// While a command runs, held windows take no input, and a modal dialog's pop-ups take input like
// the dialog: the real file dialog with its completion list, and an input method's text.
#include "support/Files.h"
#include "toolkit/CommandScope.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A key as the system delivers it: to the open pop-up when there is one, else the focus window.
void typeKey(QWidget* dialog, Qt::Key key, const QString& text = {})
{
    QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : dialog;
    QTest::sendKeyEvent(QTest::Press, target->windowHandle(), key, text, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, target->windowHandle(), key, text, Qt::NoModifier);
}

} // namespace

class TestCommandScope : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileDialogTakesTypedPathThroughItsCompletionList();
    void inputMethodTextIsHeld();
};

void TestCommandScope::fileDialogTakesTypedPathThroughItsCompletionList()
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(u"docs"_s);
    const QString file = root.filePath(u"docs/report.txt"_s);
    testing::writeFile(file, "r");
    QWidget main;
    main.resize(400, 300);
    main.show();
    const toolkit::CommandScope scope({});
    QFileDialog dialog(&main);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDirectory(root.path());
    dialog.setModal(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* name = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s);
    QVERIFY(name);
    // The dialog reads the folder on a thread of its own: the list can complete once it has.
    auto* folder = dialog.findChild<QFileSystemModel*>();
    QVERIFY(folder);
    QTRY_VERIFY_WITH_TIMEOUT(folder->rowCount(folder->index(root.path())) > 0, 20000);
    name->setFocus();
    // "d" opens the completion list on "docs"; every key after it goes to that list first.
    typeKey(&dialog, Qt::Key_D, u"d"_s);
    QTRY_VERIFY_WITH_TIMEOUT(name->completer() && name->completer()->popup()->isVisible(), 20000);
    for (const QChar c : u"ocs/report.txt"_s)
        typeKey(&dialog, Qt::Key_unknown, QString(c));
    QCOMPARE(name->text(), u"docs/report.txt"_s);
    if (QApplication::activePopupWidget())
        typeKey(&dialog, Qt::Key_Escape);
    typeKey(&dialog, Qt::Key_Return);
    QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedFiles(), QStringList{file});
}

void TestCommandScope::inputMethodTextIsHeld()
{
    QLineEdit remark;
    remark.show();
    QVERIFY(QTest::qWaitForWindowExposed(&remark));
    {
        const toolkit::CommandScope scope({});
        QInputMethodEvent commit;
        commit.setCommitString(u"备注"_s);
        QApplication::sendEvent(&remark, &commit);
        QCOMPARE(remark.text(), QString());
    }
    QInputMethodEvent commit;
    commit.setCommitString(u"备注"_s);
    QApplication::sendEvent(&remark, &commit);
    QCOMPARE(remark.text(), u"备注"_s);
}

QTEST_MAIN(TestCommandScope)
#include "tst_commandscope.moc"
