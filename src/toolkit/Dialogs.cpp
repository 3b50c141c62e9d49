/*
 * Wraps the Qt file and folder pickers behind a test switch. While a script is active, each call
 * takes the next queued answer and opens no dialog. Answers are stored as string lists: one path
 * for a single answer, empty for a cancel. All three pickers share one queue, so answers are
 * consumed in call order whichever picker asks.
 */
#include "Dialogs.h"

#include <QFileDialog>
#include <QQueue>

namespace toolkit {

namespace {

struct Script {
    bool active = false;
    // A cancel is an empty list.
    QQueue<QStringList> answers;
};

Script& script()
{
    static Script instance;
    return instance;
}

QStringList scripted()
{
    Script& s = script();
    // An exhausted queue reads as a cancel.
    return s.answers.isEmpty() ? QStringList() : s.answers.dequeue();
}

std::optional<QString> nonEmpty(const QString& path)
{
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

} // namespace

std::optional<QString> Dialogs::openFile(QWidget* parent, const QString& filter)
{
    // Only the first path of a queued list is used; value(0) on an empty list gives an empty
    // string, which nonEmpty turns into nullopt.
    if (script().active)
        return nonEmpty(scripted().value(0));
    return nonEmpty(QFileDialog::getOpenFileName(parent, QString(), QString(), filter));
}

QStringList Dialogs::openFiles(QWidget* parent, const QString& filter)
{
    if (script().active)
        return scripted();
    return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
}

std::optional<QString> Dialogs::browseForFolder(QWidget* parent, const QString& title)
{
    if (script().active)
        return nonEmpty(scripted().value(0));
    return nonEmpty(QFileDialog::getExistingDirectory(
        parent, title, QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks));
}

void Dialogs::startScript()
{
    // Starting a script also throws away any answers still queued from an earlier one.
    script() = Script{true, {}};
}

void Dialogs::queueAnswer(const std::optional<QString>& answer)
{
    script().answers.enqueue(answer ? QStringList{*answer} : QStringList());
}

void Dialogs::queueFiles(const QStringList& answer)
{
    script().answers.enqueue(answer);
}

void Dialogs::stopScript()
{
    script() = Script{};
}

} // namespace toolkit
