/*
 * Swallows mouse, key, wheel, context-menu and touch events for every widget of one window,
 * including pop-ups opened from it, through a filter installed on the whole application. Events of
 * other types, and input to other windows, pass untouched. The window is held by a QPointer, so
 * once it is destroyed the filter lets everything through.
 */
#include "InputBlock.h"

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
        return true;
    default:
        return false;
    }
}

// The window a widget belongs to, following a pop-up menu to the window that opened it.
QWidget* owningWindow(QWidget* widget)
{
    QWidget* window = widget->window();
    // Climbs from a pop-up through its parents; a pop-up without a parent counts as its own
    // window, and a dialog is a window of its own, so neither matches the blocked window.
    while (window->windowType() == Qt::Popup && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

} // namespace

InputBlock::InputBlock(QWidget* window)
    : m_window(window)
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputBlock::~InputBlock()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool InputBlock::eventFilter(QObject* watched, QEvent* event)
{
    if (m_window && isUserInput(event->type()) && watched->isWidgetType()
        && owningWindow(static_cast<QWidget*>(watched)) == m_window)
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace toolkit
