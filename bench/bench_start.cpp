// Cold start: the client from its start to its first window on the screen (the X server's map of
// a window of its process), against a bare Qt Widgets window of the same size started the same
// way, interleaved; and the resident memory of each one second after its window appeared.
#include "Measure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// An X server of the benchmark's own, so that no other window and no window manager meets it.
class Display {
public:
    ~Display()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    void start()
    {
        // Xvfb picks a free display itself and says which once it takes connections.
        m_server.start(u"/usr/bin/Xvfb"_s,
            {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x1024x24"_s, u"-nolisten"_s, u"tcp"_s});
        QElapsedTimer waited;
        waited.start();
        while (!m_server.canReadLine() && waited.elapsed() < 20000)
            m_server.waitForReadyRead(100);
        bench::require(m_server.canReadLine(), "Xvfb starts");
        m_name = u":"_s + QString::fromLatin1(m_server.readLine()).trimmed();
        m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
        bench::require(m_connection != nullptr, "Xvfb answers");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Every window mapped on the screen is told to us.
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        const xcb_intern_atom_cookie_t pid = xcb_intern_atom(m_connection, 0, 11, "_NET_WM_PID");
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(m_connection, pid, nullptr);
        m_pidAtom = atom->atom;
        free(atom);
        xcb_flush(m_connection);
    }

    QString name() const { return m_name; }

    // Waits for a window of that process to be mapped; its size, nothing after the time-out.
    std::optional<QSize> firstMapOf(qint64 pid, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (waited.elapsed() < timeoutMs) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                poll(&fd, 1, 50);
                continue;
            }
            std::optional<QSize> size;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (ownerOf(mapped->window) == pid)
                    size = sizeOf(mapped->window);
            }
            free(event);
            if (size)
                return size;
        }
        return std::nullopt;
    }

    // Events of windows that went before the next program starts.
    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            free(event);
    }

private:
    qint64 ownerOf(xcb_window_t window)
    {
        const xcb_get_property_cookie_t cookie
            = xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<uint32_t*>(xcb_get_property_value(reply));
        free(reply);
        return pid;
    }

    QSize sizeOf(xcb_window_t window)
    {
        xcb_get_geometry_reply_t* geometry
            = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        const QSize size = geometry ? QSize(geometry->width, geometry->height) : QSize();
        free(geometry);
        return size;
    }

    QProcess m_server;
    QString m_name;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
};

struct Started {
    double seconds = 0;
    QSize size;
    double residentMiB = 0;
};

double residentMiB(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    bench::require(status.open(QIODevice::ReadOnly), "the process's status");
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    throw bench::RunFailed("the process's status has no resident size");
}

// Starts the program, times it to its first mapped window and reads its memory a second later.
Started start(Display& display, const QString& program, const QStringList& arguments, QProcessEnvironment environment)
{
    display.drain();
    environment.insert(u"DISPLAY"_s, display.name());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    bench::require(process.waitForStarted(10000), "the program starts");
    const std::optional<QSize> size = display.firstMapOf(process.processId(), 20000);
    Started started;
    started.seconds = double(clock.nsecsElapsed()) / 1e9;
    bench::require(size && size->isValid(), "a window of the program is mapped");
    started.size = *size;
    QThread::msleep(1000);
    bench::require(process.state() == QProcess::Running, "the program still runs a second later");
    started.residentMiB = residentMiB(process.processId());
    process.kill();
    process.waitForFinished(5000);
    return started;
}

// A program against the reference window, interleaved: start time and memory. A target of 0
// reports the figures alone.
struct Program {
    QString path;
    QStringList arguments;
};

void compare(Display& display, const Program& ours, const Program& reference, const QProcessEnvironment& environment,
    QSize size, const char* what, double target)
{
    std::vector<double> oursMemory;
    std::vector<double> referenceMemory;
    const auto oursRun = [&] {
        const Started started = start(display, ours.path, ours.arguments, environment);
        oursMemory.push_back(started.residentMiB);
        return started.seconds;
    };
    const auto referenceRun = [&] {
        const Started started = start(display, reference.path, reference.arguments, environment);
        bench::require(started.size == size, "the bare window has the client's size");
        referenceMemory.push_back(started.residentMiB);
        return started.seconds;
    };
    bench::report((QByteArray("start to the first window") + what).constData(), "s",
        bench::interleaved(oursRun, referenceRun), target);
    bench::report((QByteArray("memory a second later") + what).constData(), "MiB",
        bench::ratioOf(oursMemory, referenceMemory), target);
}

} // namespace

void measure()
{
    if (!QFileInfo::exists(u"/usr/bin/Xvfb"_s)) {
        std::printf("start skipped: Xvfb is missing (scripts/install-deps.sh --test installs it)\n");
        return;
    }
    const QString here = QCoreApplication::applicationDirPath();
    const QString client = here + u"/../src/quillory"_s;
    const QString bareWindow = here + u"/bare_window"_s;
    Display display;
    display.start();

    // The embedded default: a SQLite catalogue, made once before the runs, in a home of its own.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    const QString config = home.filePath(u"quillory.conf"_s);
    QFile settings(config);
    bench::require(settings.open(QIODevice::WriteOnly), "the configuration");
    settings.write(("[catalogue]\nprovider=QSQLITE\nsource=" + home.filePath(u"catalogue.sqlite"_s) + "\n").toUtf8());
    settings.close();
    environment.insert(u"QUILLORY_CONFIG"_s, config);
    QProcess init;
    init.setProcessEnvironment(environment);
    init.start(client, {u"--init-catalogue"_s});
    bench::require(init.waitForFinished(30000) && init.exitCode() == 0, "quillory --init-catalogue");

    // The bare window takes the size of the client's first window.
    const QSize size = start(display, client, {}, environment).size;
    const QStringList bare{QString::number(size.width()), QString::number(size.height())};
    const Program quillory{client, {}};
    const Program textless{bareWindow, bare};
    const Program labelled{bareWindow, bare + QStringList{u"label"_s}};
    compare(display, quillory, textless, environment, size, "", 1.5);
    // The same with one line of Chinese text: what any window of the client pays for its fonts.
    compare(display, quillory, labelled, environment, size, ", labelled", 1.5);
    // What that line alone costs a bare window: the floor of any window that shows text.
    compare(display, labelled, textless, environment, size, ", bare with text against without", 0);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    try {
        measure();
    } catch (const bench::RunFailed& run) {
        return bench::failed(run);
    }
    return 0;
}
