#include "CommandScope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace toolkit {

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The window a widget belongs to, following a pop-up menu to the window that opened it.
QWidget* owningWindow(QWidget* widget)
{
    QWidget* window = widget->window();
    while (window->windowType() == Qt::Popup && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

} // namespace

CommandScope::CommandScope(const QStringList& ownWindows)
    : m_hold(ownWindows)
{
    QCoreApplication::instance()->installEventFilter(this);
}

CommandScope::~CommandScope()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool CommandScope::eventFilter(QObject* watched, QEvent* event)
{
    if (!isUserInput(event->type()) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    const QWidget* window = owningWindow(static_cast<QWidget*>(watched));
    // The command's boxes and dialogs are modal; its own windows are not held.
    return !window->isModal() && m_hold.holds(window);
}

} // namespace toolkit
