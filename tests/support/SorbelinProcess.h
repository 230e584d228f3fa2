#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// Lets this process's events run for about this many milliseconds.
void waitAWhile(int ms);

// The real application, started the way a user starts it (no test-runner variables), with
// private XDG folders so that it shares nothing with the test's own process or other tests.
class SorbelinProcess {
public:
    SorbelinProcess();
    ~SorbelinProcess();

    // The built program (SORBELIN_BUILD_DIR/src/sorbelin).
    static QString programPath();
    // Runs a desktop tool and returns what it printed; empty when it failed.
    static QString tool(const QString& program, const QStringList& arguments, int timeoutMs = 10000);

    QProcessEnvironment& environment() { return environment_; }
    // The file the status menu writes its rows to each time it opens.
    QString menuDumpPath() const;
    QString dataFolder() const;
    // The application's config folder, which holds "settings.json".
    QString configFolder() const;
    // The settings file the application finds at its start, as a JSON object.
    void writeSettings(const QByteArray& json);

    bool start();
    // Ends the application and starts it again with the same folders, as a user quitting it
    // and opening it again would.
    bool restart(int timeoutMs);
    // The settings file the application writes, as it stands; empty while there is none.
    QString settingsText() const;
    // A further launch with the same folders, as a user double-clicking it again would.
    QProcess* launchAgain();
    qint64 pid() const { return process_.processId(); }
    QProcess& process() { return process_; }
    // Everything the application wrote to standard error so far (its log, without a journal).
    QString log();

    // The application's windows on screen.
    QStringList visibleWindows();
    // Whether a popup window of the application is up that was not among these.
    bool hasNewPopup(const QStringList& before);
    // Whether some client holds the keyboard grab.
    static bool keyboardIsGrabbed();
    // The X window of the tray icon, once it is on screen.
    std::optional<QString> waitForTrayWindow(int timeoutMs = 15000);
    // Opens the status menu with a click on the tray icon; returns the rows it wrote.
    std::optional<QString> openMenu(const QString& trayWindow, int timeoutMs = 10000);

    bool terminate(int timeoutMs);

private:
    QTemporaryDir home_;
    QProcessEnvironment environment_;
    QProcess process_;
    QProcess again_;
    QString log_;
};
