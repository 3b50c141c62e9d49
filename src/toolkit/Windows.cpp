/*
 * Gives each top-level window twip-based layout helpers, and keeps one registry of loaded windows,
 * one per class, which decides when the program ends. A close or an unload goes through the
 * registry. While a living UnloadHold covers the window, the request is queued and replayed each
 * time a hold is destroyed, and end() waits in the same way until no hold is left. An unload runs
 * the window's Form_Unload, removes it, hides it and deletes it later. The last unload ends the
 * program.
 */
#include "Windows.h"

#include "Twips.h"
#include "platform/Logging.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace toolkit {

Form::Form(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
}

void Form::unload()
{
    Windows::instance().unload(this);
}

void Form::place(QWidget* control, int left, int top, int width, int height)
{
    QRect area = twipsRect(left, top, width, height);
    // The design's twips fit the original's 9-point font; a larger one keeps the position.
    if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control))
        area.setHeight(std::max(area.height(), control->sizeHint().height()));
    control->setGeometry(area);
}

void Form::place(QWidget* control, int left, int top)
{
    control->move(twipsToPixels(left), twipsToPixels(top));
    // adjustSize runs after the move, so only the position comes from the design and the size
    // comes from the control's own size hint.
    control->adjustSize();
}

void Form::placeWrapped(QLabel* label, int left, int top, int width)
{
    label->setWordWrap(true);
    const int pixels = twipsToPixels(width);
    // With wrapping on, heightForWidth gives the height the label's lines need at exactly that
    // pixel width.
    label->setGeometry(twipsToPixels(left), twipsToPixels(top), pixels, label->heightForWidth(pixels));
}

void Form::setClientSizeTwips(int width, int height)
{
    resize(twipsToPixels(width), twipsToPixels(height));
}

void Form::makeFixedSize(int widthTwips, int heightTwips, FixedKind kind)
{
    // Without CustomizeWindowHint the toolkit adds the default buttons of its window type.
    setWindowFlags((kind == FixedKind::Tool ? Qt::Tool : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setClientSizeTwips(widthTwips, heightTwips);
    // Fixing the size at what was just set makes the minimum and the maximum equal, so the user
    // cannot resize the window.
    setFixedSize(size());
}

void Form::holdControls()
{
    constexpr int kMargin = 4;
    int right = width();
    int bottom = height();
    // Only direct, visible children count. geometry().right() is x + width - 1, hence the + 1.
    // Each child pushes the edge out to its far side plus a 4-pixel margin, and the window never
    // shrinks below its current size.
    for (const QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->isHidden())
            continue;
        right = std::max(right, control->geometry().right() + 1 + kMargin);
        bottom = std::max(bottom, control->geometry().bottom() + 1 + kMargin);
    }
    if (right != width() || bottom != height())
        setFixedSize(right, bottom);
}

void keepAbove(QWidget* window, QWidget* owner)
{
    if (!window || !owner)
        return;
    // winId() makes native windows exist for both, so that windowHandle() is not null even for a
    // window that has never been shown.
    window->winId();
    owner->window()->winId();
    window->windowHandle()->setTransientParent(owner->window()->windowHandle());
}

void Form::centreOnScreen()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void Form::closeEvent(QCloseEvent* event)
{
    // Closing is always accepted and turned into an unload. A held window therefore hides now but
    // stays registered until its hold goes.
    event->accept();
    unload();
}

void doEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

Windows& Windows::instance()
{
    static Windows registry;
    return registry;
}

void Windows::announceLoaded(Form* form)
{
    const QString name = QString::fromLatin1(form->metaObject()->className());
    form->setObjectName(name);
    qCDebug(lcWindows) << "loaded" << name;
    Q_EMIT loaded(name);
}

void Windows::announceShown(Form* form)
{
    qCDebug(lcWindows) << "shown" << form->objectName();
    Q_EMIT shown(form->objectName());
}

bool Windows::held(const Form* form) const
{
    return std::any_of(m_holds.begin(), m_holds.end(), [form](const UnloadHold* hold) { return hold->holds(form); });
}

void Windows::release()
{
    // Unloads wait for every hold that keeps their window; the end waits for all holds.
    const QList<QPointer<Form>> deferred = std::exchange(m_deferredUnloads, {});
    for (const QPointer<Form>& form : deferred) {
        if (form)
            unload(form);
    }
    // The deferred end runs only once no hold is left; when one of several holds goes, only the
    // queued unloads are replayed.
    if (m_endDeferred && m_holds.isEmpty()) {
        m_endDeferred = false;
        end();
    }
}

void Windows::unload(Form* form)
{
    if (held(form)) {
        qCDebug(lcWindows) << "unload of" << form->objectName() << "waits for the command to end";
        if (!m_deferredUnloads.contains(form))
            m_deferredUnloads.append(form);
        return;
    }
    // The lookup is a lambda because Form_Unload may unload other windows and change the map. The
    // entry is therefore searched for again afterwards, and nothing more is done if the window was
    // removed meanwhile.
    const auto registered = [this, form] {
        return std::find_if(
            m_windows.begin(), m_windows.end(), [form](const auto& entry) { return entry.second == form; });
    };
    if (registered() == m_windows.end())
        return;
    // The window's own windows go first, so the program does not end while one still shows.
    form->Form_Unload();
    const auto it = registered();
    if (it == m_windows.end())
        return;
    m_windows.erase(it);
    const QString name = form->objectName();
    form->hide();
    // The window is deleted later because unload can be running inside the window's own code, as
    // it does from closeEvent.
    form->deleteLater();
    qCDebug(lcWindows) << "unloaded" << name;
    Q_EMIT unloaded(name);
    if (m_windows.empty())
        end();
}

void Windows::end()
{
    if (m_ended)
        return;
    if (!m_holds.isEmpty()) {
        qCDebug(lcWindows) << "the end of the program waits for the command to end";
        // The flag makes release() call end() again once the last hold is destroyed.
        m_endDeferred = true;
        // A window waiting on its own work (the update's download) is closed, which stops it; a
        // command runs to its end.
        const QList<const UnloadHold*> holds = m_holds;
        for (const UnloadHold* hold : holds) {
            if (QPointer<Form> form = hold->window())
                form->close();
        }
        return;
    }
    // m_ended is set before the windows go, and load() refuses once it is set, so no window is
    // made again. Form_Unload is not run on this path.
    m_ended = true;
    auto windows = std::exchange(m_windows, {});
    for (auto& [type, form] : windows) {
        if (form) {
            form->hide();
            form->deleteLater();
        }
    }
    qCDebug(lcWindows) << "program ended";
    Q_EMIT programEnded();
}

void Windows::reset()
{
    m_factories.clear();
    m_deferredUnloads.clear();
    m_endDeferred = false;
    for (auto& [type, form] : std::exchange(m_windows, {})) {
        // A test's reset deletes the windows at once rather than later. Living holds are left as
        // they are.
        if (form)
            delete form.data();
    }
    m_ended = false;
}

UnloadHold::UnloadHold(QStringList allBut)
    : m_allBut(true)
    , m_except(std::move(allBut))
{
    // The hold registers itself when it is made, and its destructor removes it and replays what
    // waited.
    Windows::instance().m_holds.append(this);
}

UnloadHold::UnloadHold(Form* form)
    : m_form(form)
{
    Windows::instance().m_holds.append(this);
}

UnloadHold::~UnloadHold()
{
    Windows& windows = Windows::instance();
    windows.m_holds.removeOne(this);
    windows.release();
}

bool UnloadHold::holds(const QObject* window) const
{
    // An all-but hold matches by objectName, which announceLoaded set to the class name. A hold
    // naming only the command's own class holds every other window.
    if (m_allBut)
        return !m_except.contains(window->objectName());
    // m_form becomes null once the form is deleted, so a one-window hold on a deleted form then
    // holds nothing.
    return m_form.data() == window;
}

} // namespace toolkit
