// A pretend media player for the desktop tests: it owns an MPRIS name on the session bus,
// answers the MPRIS calls, and while it plays sends a quiet tone to the sound server, so that a
// real playback stream with its process id exists. Copied under the executable name of the
// application it stands for ("spotify", "chrome", "vlc"), it is told apart the way a real one is.
//
//   pretend-player --name NAME | --chromium   [--status Playing|Paused|Stopped] [--hang] [--media-key]
//
// --chromium owns org.mpris.MediaPlayer2.chromium.instance<pid>, as a Chromium-family browser
// does; --hang never answers a call; --media-key grabs XF86AudioPlay on the display and toggles
// between playing and paused on each press, as a desktop's media-key handler would.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTextStream>

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

std::atomic<bool> g_playing{false};

class Player final : public QDBusVirtualObject {
public:
    Player(QString status, bool hang) : status_(std::move(status)), hang_(hang) { g_playing = status_ == "Playing"; }

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.mpris.MediaPlayer2.Player\">"
                              "<method name=\"Play\"/><method name=\"Pause\"/><method name=\"PlayPause\"/>"
                              "<method name=\"Stop\"/>"
                              "<property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>"
                              "<property name=\"Rate\" type=\"d\" access=\"read\"/>"
                              "<property name=\"CanPlay\" type=\"b\" access=\"read\"/>"
                              "<property name=\"CanPause\" type=\"b\" access=\"read\"/>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (hang_) {
            return true;  // never answered: the caller's own limit ends its wait
        }
        const QString member = message.member();
        if (message.interface() == kProperties) {
            const QVariantMap all = properties(message.arguments().value(0).toString());
            if (member == QLatin1String("GetAll")) {
                connection.send(message.createReply(QVariant::fromValue(all)));
            } else if (member == QLatin1String("Get")) {
                const QString name = message.arguments().value(1).toString();
                connection.send(all.contains(name) ? message.createReply(QVariant::fromValue(QDBusVariant(all.value(name))))
                                                   : message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                                              name));
            } else {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                                         member));
            }
            return true;
        }
        if (message.interface() == kPlayer || message.interface().isEmpty()) {
            if (member == QLatin1String("Play")) {
                setStatus(QStringLiteral("Playing"));
            } else if (member == QLatin1String("Pause")) {
                setStatus(QStringLiteral("Paused"));
            } else if (member == QLatin1String("PlayPause")) {
                toggle();
            } else if (member == QLatin1String("Stop")) {
                setStatus(QStringLiteral("Stopped"));
            }
            connection.send(message.createReply());
            return true;
        }
        connection.send(message.createReply());
        return true;
    }

    void toggle() { setStatus(status_ == QLatin1String("Playing") ? QStringLiteral("Paused") : QStringLiteral("Playing")); }

private:
    QVariantMap properties(const QString& interface) const
    {
        if (interface == kRoot) {
            return {{QStringLiteral("Identity"), QStringLiteral("Pretend player")},
                    {QStringLiteral("CanQuit"), false},
                    {QStringLiteral("CanRaise"), false}};
        }
        return {{QStringLiteral("PlaybackStatus"), status_}, {QStringLiteral("Rate"), 1.0},
                {QStringLiteral("CanPlay"), true},           {QStringLiteral("CanPause"), true},
                {QStringLiteral("CanControl"), true}};
    }
    void setStatus(const QString& status)
    {
        status_ = status;
        g_playing = status_ == QLatin1String("Playing");
    }

    QString status_;
    bool hang_;
};

// A soft 440 Hz tone while playing; no stream at all while not.
void playTone()
{
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 1};
    pa_simple* stream = nullptr;
    std::vector<int16_t> chunk(441);
    long sample = 0;
    for (;;) {
        if (!g_playing) {
            if (stream) {
                pa_simple_free(stream);
                stream = nullptr;
            }
            usleep(10000);
            continue;
        }
        if (!stream) {
            stream = pa_simple_new(nullptr, "pretend player", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr,
                                   nullptr, nullptr);
            if (!stream) {
                usleep(100000);
                continue;
            }
        }
        for (int16_t& value : chunk) {
            value = static_cast<int16_t>(2000 * std::sin(2 * M_PI * 440 * static_cast<double>(sample++) / 44100));
        }
        pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(int16_t), nullptr);
    }
}

bool g_grabRefused = false;

int noteGrabRefused(Display*, XErrorEvent* error)
{
    g_grabRefused = error->error_code == BadAccess;
    return 0;
}

// Grabs the key before the player reports ready, so a test may press it as soon as start()
// returns; a key another client holds is a failed start, not a silent player.
Display* grabMediaKey(KeyCode* key)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "pretend player: no display for the media key\n");
        return nullptr;
    }
    *key = XKeysymToKeycode(display, XF86XK_AudioPlay);
    XErrorHandler previous = XSetErrorHandler(noteGrabRefused);
    XGrabKey(display, *key, AnyModifier, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (g_grabRefused) {
        std::fprintf(stderr, "pretend player: another client holds the media key\n");
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

void watchMediaKey(Display* display, KeyCode key, Player* player)
{
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress && event.xkey.keycode == key) {
            QMetaObject::invokeMethod(qApp, [player] { player->toggle(); }, Qt::QueuedConnection);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Ends with the test or benchmark that started it, even when that one crashed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString name;
    QString status = QStringLiteral("Playing");
    bool hang = false;
    bool mediaKey = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--name") && i + 1 < args.size()) {
            name = QStringLiteral("org.mpris.MediaPlayer2.") + args[++i];
        } else if (args[i] == QLatin1String("--chromium")) {
            name = QStringLiteral("org.mpris.MediaPlayer2.chromium.instance%1").arg(getpid());
        } else if (args[i] == QLatin1String("--status") && i + 1 < args.size()) {
            status = args[++i];
        } else if (args[i] == QLatin1String("--hang")) {
            hang = true;
        } else if (args[i] == QLatin1String("--media-key")) {
            mediaKey = true;
        }
    }
    if (name.isEmpty()) {
        std::fprintf(stderr, "usage: pretend-player --name NAME | --chromium [--status S] [--hang] [--media-key]\n");
        return 2;
    }
    Player player(status, hang);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(kPath, &player) || !bus.registerService(name)) {
        std::fprintf(stderr, "pretend player: cannot own %s\n", qPrintable(name));
        return 1;
    }
    std::thread(playTone).detach();
    if (mediaKey) {
        KeyCode key = 0;
        Display* display = grabMediaKey(&key);
        if (!display) {
            return 1;
        }
        std::thread(watchMediaKey, display, key, &player).detach();
    }
    QTextStream(stdout) << "ready " << name << Qt::endl;
    return app.exec();
}
