#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <type_traits>
#include <typeindex>

class QLabel;

namespace toolkit {

// A top-level window of the program: created on first use, loaded once, unloaded on request.
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);

    // Runs once, right after the window is created and registered.
    virtual void Form_Load() { }
    // Runs when the window is unloaded, before it leaves the registry.
    virtual void Form_Unload() { }
    void unload();

protected:
    // At its position and size; a button or a text box at least as tall as its font needs.
    void place(QWidget* control, int left, int top, int width, int height);
    // Placed at its position, as large as its content.
    void place(QWidget* control, int left, int top);
    // A label whose text wraps inside the given width, as tall as its lines need.
    void placeWrapped(QLabel* label, int left, int top, int width);
    void setClientSizeTwips(int width, int height);
    // A fixed-size window with a title and a close box only: no minimise or maximise button.
    // A tool window stays out of the taskbar.
    enum class FixedKind { Dialog, Tool };
    void makeFixedSize(int widthTwips, int heightTwips, FixedKind kind = FixedKind::Dialog);
    // A fixed-size window grows, where its font needs it, to hold every control it places: none
    // is clipped at its edge.
    void holdControls();
    void centreOnScreen();
    void closeEvent(QCloseEvent* event) override;
};

// Process the window events that are already pending, repaints included.
void doEvents();

// Keeps a window above the window of its owner (a transient window: it never goes behind it,
// maximised or not). Before the window is shown.
void keepAbove(QWidget* window, QWidget* owner);

// The windows that are loaded. The program runs while one is loaded and ends when the last one
// is unloaded, or at once on end().
class Windows : public QObject {
    Q_OBJECT
public:
    static Windows& instance();

    template <class F> F* find() const
    {
        const auto it = m_windows.find(std::type_index(typeid(F)));
        return it == m_windows.end() ? nullptr : static_cast<F*>(it->second.data());
    }

    // How the windows of a class are made: the program's wiring gives each window what it needs
    // and connects what it asks for. A class without one is made by its default constructor.
    template <class F> void setFactory(std::function<F*()> make)
    {
        m_factories[std::type_index(typeid(F))] = [make = std::move(make)]() -> Form* { return make(); };
    }

    // The loaded window of this class, created and loaded first when there is none. Null when the
    // window unloaded itself while loading, or when nothing can make it.
    template <class F> F* load()
    {
        if (F* existing = find<F>())
            return existing;
        if (m_ended)
            return nullptr;
        F* form = make<F>();
        if (!form)
            return nullptr;
        m_windows[std::type_index(typeid(F))] = form;
        announceLoaded(form);
        form->Form_Load();
        return find<F>() == form ? form : nullptr;
    }

    // Loads when needed, then shows the window modeless and brings it to the front.
    template <class F> F* show()
    {
        F* form = load<F>();
        if (form) {
            form->show();
            form->raise();
            form->activateWindow();
            announceShown(form);
        }
        return form;
    }

    template <class F> void unload()
    {
        if (F* form = find<F>())
            unload(form);
    }

    // An unload of a window that is held (see UnloadHold) happens once the hold is let go.
    void unload(Form* form);
    // Ends the program: every window goes, whatever it was doing; while a hold lives, once the
    // last one is let go.
    void end();

    bool ended() const { return m_ended; }
    int loadedCount() const { return int(m_windows.size()); }
    // For a test that starts the program again in the same process: no window, no factory.
    void reset();

Q_SIGNALS:
    void loaded(const QString& className);
    void shown(const QString& className);
    void unloaded(const QString& className);
    void programEnded();

private:
    template <class F> F* make()
    {
        const auto factory = m_factories.find(std::type_index(typeid(F)));
        if (factory != m_factories.end())
            return static_cast<F*>(factory->second());
        if constexpr (std::is_default_constructible_v<F>)
            return new F();
        return nullptr;
    }
    void announceLoaded(Form* form);
    void announceShown(Form* form);
    friend class UnloadHold;
    bool held(const Form* form) const;
    void release();

    std::map<std::type_index, QPointer<Form>> m_windows;
    // What the living holds keep, and what was asked for meanwhile.
    QList<const class UnloadHold*> m_holds;
    QList<QPointer<Form>> m_deferredUnloads;
    bool m_endDeferred = false;
    std::map<std::type_index, std::function<Form*()>> m_factories;
    bool m_ended = false;
};

// While it lives, the windows it holds are not unloaded, nor does the program end: code that
// waits inside an event loop (a transfer, a box) and then goes on using its window or the objects
// that window owns keeps them alive until it has finished. What was asked for meanwhile happens
// when the last hold goes.
class UnloadHold {
public:
    // Holds every window but those of the named classes (a command holds all but its own).
    explicit UnloadHold(QStringList allBut);
    // Holds one window (its own code is waiting).
    explicit UnloadHold(Form* form);
    ~UnloadHold();
    UnloadHold(const UnloadHold&) = delete;
    UnloadHold& operator=(const UnloadHold&) = delete;

    bool holds(const QObject* window) const;
    // The one window it holds, if it holds one.
    Form* window() const { return m_form; }

private:
    QPointer<Form> m_form;
    bool m_allBut = false;
    QStringList m_except;
};

} // namespace toolkit
