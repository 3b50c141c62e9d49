#include "CommandScope.h"

#include <QApplication>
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
    // Text from an input method, a pen, a gesture: input as much as a key or a click.
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
        return true;
    default:
        return false;
    }
}

// The widget a pop-up serves: a menu's owner (its parent), a completion list's line edit (its
// focus proxy, as QCompleter sets it), else the widget that keeps the focus while it shows.
QWidget* servedBy(QWidget* popup)
{
    if (popup->parentWidget())
        return popup->parentWidget();
    if (popup->focusProxy())
        return popup->focusProxy();
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() != popup ? focus : nullptr;
}

// The window a widget belongs to, following a pop-up to the window of the widget it serves.
QWidget* owningWindow(QWidget* widget)
{
    QWidget* window = widget->window();
    for (int depth = 0; window->windowType() == Qt::Popup && depth < 8; ++depth) {
        QWidget* served = servedBy(window);
        if (!served)
            break;
        window = served->window();
    }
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
