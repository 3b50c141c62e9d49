/*
 * Shows message boxes through QMessageBox. While a test script is active, it instead records each
 * request and returns queued answers, showing nothing. A scripted call records the text, buttons,
 * icon, title and the owning window's class name in a list that takeShown empties.
 * runEventsWhileShown makes each scripted call run the event loop for a set time, as a real modal
 * box does. build adds a spacer so that a short text cannot make the box narrower than its title.
 */
#include "MessageBox.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QMessageBox>
#include <QQueue>
#include <QSpacerItem>
#include <QWidget>

namespace toolkit {

namespace {

struct Script {
    bool active = false;
    QQueue<Answer> answers;
    QList<ShownMessage> shown;
    // A real box runs events while it shows; a scripted one does for this long.
    int eventsWhileShownMs = 0;
};

Script& script()
{
    static Script instance;
    return instance;
}

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Stop:
        return QMessageBox::Critical;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

Answer MessageBox::show(QWidget* owner, const QString& text, Buttons buttons, Icon icon, const QString& title)
{
    // The box is parented to the owner's top-level window rather than to the widget itself, and
    // the recorded class name is that window's.
    QWidget* window = owner ? owner->window() : nullptr;
    Script& s = script();
    if (s.active) {
        s.shown.append(
            {text, buttons, icon, title, window ? QString::fromLatin1(window->metaObject()->className()) : QString()});
        if (s.eventsWhileShownMs > 0) {
            QElapsedTimer shownFor;
            shownFor.start();
            while (shownFor.elapsed() < s.eventsWhileShownMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // An Ok-only box never takes a queued answer, so answers should be queued only for yes/no
        // questions; an empty queue answers No.
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        return s.answers.isEmpty() ? Answer::No : s.answers.dequeue();
    }

    const std::unique_ptr<QMessageBox> box = build(window, text, buttons, icon, title);
    const int result = box->exec();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    // Any result other than Yes, including closing the box, counts as No.
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

std::unique_ptr<QMessageBox> MessageBox::build(
    QWidget* owner, const QString& text, Buttons buttons, Icon icon, const QString& title)
{
    auto box = std::make_unique<QMessageBox>(
        toQt(icon), title, text, buttons == Buttons::Ok ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No, owner);
    // A short text makes a narrow box, whose title bar cuts the title: the box is at least as wide
    // as the title with the bar's icon and buttons beside it.
    constexpr int kTitleBarExtras = 120;
    // For example, a title 200 px wide gives the box a minimum width of 320 px.
    const int titleWidth = box->fontMetrics().horizontalAdvance(title) + kTitleBarExtras;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        // The spacer goes in a new row spanning every column, and with zero height it widens the
        // grid without making it taller.
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
            1, grid->columnCount());
    }
    return box;
}

bool MessageBox::confirm(QWidget* owner, const QString& question)
{
    return show(owner, question, Buttons::YesNo, Icon::Warning, kSystemTitle) == Answer::Yes;
}

void MessageBox::startScript()
{
    // Resets every field, including the event-running time, so each script starts at 0 ms.
    script() = Script{true, {}, {}, 0};
}

void MessageBox::runEventsWhileShown(int milliseconds)
{
    script().eventsWhileShownMs = milliseconds;
}

void MessageBox::queueAnswer(Answer answer)
{
    script().answers.enqueue(answer);
}

QList<ShownMessage> MessageBox::takeShown()
{
    // Hands back the recorded messages and leaves the list empty for the next check.
    return std::exchange(script().shown, {});
}

qsizetype MessageBox::shownCount()
{
    return script().shown.size();
}

void MessageBox::stopScript()
{
    script() = Script{};
}

} // namespace toolkit
