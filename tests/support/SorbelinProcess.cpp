/*
 * Runs the built program in a throwaway home folder and drives it from outside through desktop
 * tools and X calls. The constructor prepares the folders and environment_, which start(),
 * restart() and launchAgain() hand to the process, so changes made through environment() count
 * from the next launch. A tray test calls start(), gets a window from waitForTrayWindow() and
 * passes it to openMenu(), which waits until the menu's rows are on file and a new popup is up
 * with the keyboard grabbed.
 */
#include "SorbelinProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>

// After Qt, whose names its macros would otherwise change.
#include <X11/Xlib.h>

// Alternates event handling with short sleeps, so that QProcess notices exits and output without
// the loop keeping a core busy. The time is checked before each round, so the wait may run over a
// little, and 0 ms handles no events.
void waitAWhile(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

SorbelinProcess::SorbelinProcess() : environment_(QProcessEnvironment::systemEnvironment())
{
    for (const char* name : {"XCTestConfigurationFilePath", "XCTestBundlePath", "XCTestSessionIdentifier"}) {
        environment_.remove(QString::fromLatin1(name));
    }
    const QDir root(home_.path());
    for (const char* folder : {"run", "config", "data", "cache"}) {
        root.mkpath(QString::fromLatin1(folder));
    }
    // The XDG rules ask for a runtime folder that only its owner can access.
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment_.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment_.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    environment_.insert(QStringLiteral("SORBELIN_MENU_DUMP"), menuDumpPath());
    process_.setProcessChannelMode(QProcess::SeparateChannels);
}

// Ends what still runs while home_ exists, since the temporary folder is removed after this body
// and the processes keep their files there.
SorbelinProcess::~SorbelinProcess()
{
    for (QProcess* process : {&again_, &process_}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

QString SorbelinProcess::programPath()
{
    return qEnvironmentVariable("SORBELIN_BUILD_DIR") + QStringLiteral("/src/sorbelin");
}

QString SorbelinProcess::tool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    // A program that can't be started fails here as well, since waitForFinished() then returns
    // false. The kill is for one that ran out of time.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString SorbelinProcess::menuDumpPath() const
{
    return QDir(home_.path()).filePath(QStringLiteral("menu.txt"));
}

void SorbelinProcess::writeSettings(const QByteArray& json)
{
    const QDir config(configFolder());
    // The constructor makes only the parent folder, and opening a file creates no folders.
    config.mkpath(QStringLiteral("."));
    QFile file(config.filePath(QStringLiteral("settings.json")));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(json);
    }
}

QString SorbelinProcess::dataFolder() const
{
    return QDir(home_.path()).filePath(QStringLiteral("data/com.orvendale.kib"));
}

QString SorbelinProcess::configFolder() const
{
    return QDir(home_.path()).filePath(QStringLiteral("config/Sorbelin"));
}

bool SorbelinProcess::start()
{
    process_.setProcessEnvironment(environment_);
    process_.start(programPath(), {});
    return process_.waitForStarted(10000);
}

bool SorbelinProcess::restart(int timeoutMs)
{
    if (process_.state() != QProcess::NotRunning && !terminate(timeoutMs)) {
        return false;
    }
    // Collects the ended run's standard error before process_ is used again, so that log() covers
    // both runs.
    log();
    return start();
}

QString SorbelinProcess::settingsText() const
{
    // Looks through all subfolders, so the file is found wherever below config the application
    // puts it.
    QDirIterator files(QDir(home_.path()).filePath(QStringLiteral("config")), {QStringLiteral("settings.json")},
                       QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext()) {
        return {};
    }
    QFile file(files.next());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Uses a second QProcess, so process_, pid() and log() stay with the first launch. It doesn't wait
// for the start, and the returned pointer stays owned by this object.
QProcess* SorbelinProcess::launchAgain()
{
    again_.setProcessEnvironment(environment_);
    again_.start(programPath(), {});
    return &again_;
}

QString SorbelinProcess::log()
{
    // Reading empties the process's buffer, so the text is gathered in log_ and each call returns
    // the whole of it.
    log_ += QString::fromUtf8(process_.readAllStandardError());
    return log_;
}

std::optional<QString> SorbelinProcess::waitForTrayWindow(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs && process_.state() == QProcess::Running) {
        // The application's own windows (the setup window of a first launch) are not the icon,
        // which is a small window in the tray host.
        for (const QString& window : visibleWindows()) {
            const QString geometry = tool(QStringLiteral("xdotool"),
                                          {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
            int width = 0;
            int height = 0;
            for (const QString& line : geometry.split(u'\n')) {
                if (line.startsWith(QStringLiteral("WIDTH="))) {
                    // For "WIDTH=24" this gives 24. When the tool fails, both sizes stay 0 and the
                    // window is passed over.
                    width = line.mid(6).toInt();
                } else if (line.startsWith(QStringLiteral("HEIGHT="))) {
                    height = line.mid(7).toInt();
                }
            }
            if (width > 0 && width <= 128 && height > 0 && height <= 128) {
                return window;
            }
        }
        waitAWhile(100);
    }
    return std::nullopt;
}

QStringList SorbelinProcess::visibleWindows()
{
    return tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--pid"), QString::number(pid())})
        .split(u'\n', Qt::SkipEmptyParts);
}

bool SorbelinProcess::keyboardIsGrabbed()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    // A grab of our own fails while another client holds the keyboard, as an open menu does.
    const int result = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync,
                                     CurrentTime);
    // A grab that succeeds here is given back at once, or it would take the keys meant for the
    // application.
    if (result == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
    }
    XCloseDisplay(display);
    return result == AlreadyGrabbed;
}

bool SorbelinProcess::hasNewPopup(const QStringList& before)
{
    // Menus are override-redirect windows, which the window manager leaves alone, so this tells
    // them from ordinary new windows.
    for (const QString& window : visibleWindows()) {
        if (!before.contains(window) &&
            tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window})
                .contains(QStringLiteral("Override Redirect State: yes"))) {
            return true;
        }
    }
    return false;
}

std::optional<QString> SorbelinProcess::openMenu(const QString& trayWindow, int timeoutMs)
{
    // An old dump would pass for the new menu's. The window list must also be taken before the
    // click, or the popup would not count as new.
    QFile::remove(menuDumpPath());
    const QStringList windowsBefore = visibleWindows();
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), trayWindow,
                                     QStringLiteral("8"), QStringLiteral("8"), QStringLiteral("click"),
                                     QStringLiteral("1")});
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        QFile dump(menuDumpPath());
        // Written as the menu is about to show; it takes the keyboard once its window is up. Other
        // windows of the application (the setup window of a first launch) may come up meanwhile,
        // so only a popup counts; and keys sent before it holds the keyboard would go to them.
        if (dump.exists() && hasNewPopup(windowsBefore) && keyboardIsGrabbed() && dump.open(QIODevice::ReadOnly)) {
            return QString::fromUtf8(dump.readAll());
        }
        waitAWhile(50);
    }
    return std::nullopt;
}

// True says only that the process ended in time, not how; the exit status can be read from
// process().
bool SorbelinProcess::terminate(int timeoutMs)
{
    ::kill(static_cast<pid_t>(pid()), SIGTERM);
    return process_.waitForFinished(timeoutMs);
}
