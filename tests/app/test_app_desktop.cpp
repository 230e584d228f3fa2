// SORBELIN_DESKTOP_TEST: the real application on the headless desktop, with its tray icon,
// its menu, a second launch and its quit.
#include "AccessibleTree.h"
#include "AppMenu.h"
#include "LineEditWindow.h"
#include "SorbelinProcess.h"
#include "SpeechRecordings.h"
#include "TestDesktop.h"
#include "WindowShots.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

// The size of the application's window with this title, as the X server has it.
std::optional<QSize> windowSize(SorbelinProcess& app, const QString& title)
{
    for (const QString& window : app.visibleWindows()) {
        if (SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window}).trimmed() !=
            title) {
            continue;
        }
        const QString geometry = SorbelinProcess::tool(
            QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        QSize size;
        for (const QString& line : geometry.split(u'\n')) {
            if (line.startsWith(QStringLiteral("WIDTH="))) {
                size.setWidth(line.mid(6).toInt());
            } else if (line.startsWith(QStringLiteral("HEIGHT="))) {
                size.setHeight(line.mid(7).toInt());
            }
        }
        return size;
    }
    return std::nullopt;
}

const AccessibleElement* firstWithRole(const AccessibleElement& root, const QString& role)
{
    for (const AccessibleElement& child : root.children) {
        if (child.role == role) {
            return &child;
        }
        if (const AccessibleElement* found = firstWithRole(child, role)) {
            return found;
        }
    }
    return nullptr;
}

// The application's window of that size on screen (the pill), once it shows.
std::optional<QString> waitForWindowOfSize(SorbelinProcess& app, const QSize& size, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        for (const QString& window : app.visibleWindows()) {
            if (windowshots::size(window) == size) {
                return window;
            }
        }
        QTest::qWait(100);
    }
    return std::nullopt;
}

// A screenshot of the whole test desktop; true when one was taken.
bool screenshot(const QString& name)
{
    QTemporaryDir shots;
    const QString shot = QDir(shots.path()).filePath(name + QStringLiteral(".png"));
    SorbelinProcess::tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    return !QImage(shot).isNull();
}

// The section title the main window's detail shows: the one label that names a section.
// The section shown, told by a label that only its view has.
QString shownSectionTitle(const AccessibleElement& window)
{
    // "Time saved" names a group of General too, so Home is told by its week figure.
    const QMap<QString, QString> sectionOfLabel{{"This week", "Home"},
                                                {"Typing speed", "General"},
                                                {"No custom words yet.", "Vocabulary"}};
    for (const QString& label : window.namesOf(QStringLiteral("label"))) {
        if (sectionOfLabel.contains(label)) {
            return sectionOfLabel.value(label);
        }
    }
    return {};
}

QString shownSectionTitle(SorbelinProcess& app)
{
    const auto window = accessibletree::window(app.pid(), QStringLiteral("Sorbelin"), 2000);
    return window ? shownSectionTitle(*window) : QString();
}

// A private X server without a tray host.
class BareDisplay {
public:
    BareDisplay()
    {
        for (int n = 300; n < 400; ++n) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
                name_ = QStringLiteral(":%1").arg(n);
                socket_ = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
                break;
            }
        }
        server_.start(QStringLiteral("Xvfb"), {name_, QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
        server_.waitForStarted(10000);
    }
    ~BareDisplay()
    {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    bool ready()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000 && server_.state() == QProcess::Running) {
            if (QFile::exists(socket_)) {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }
    const QString& name() const { return name_; }

private:
    QProcess server_;
    QString name_;
    QString socket_;
};

// A launch after the first: no setup or main window comes up by itself. A window that comes up
// while the tray's menu is open closes the menu, and the keys meant for it go to that window.
constexpr const char* kSetUp = R"({"kib.setupComplete": true, "kib.mainWindowIntroduced": true})";

bool showsSection(SorbelinProcess& app, const QString& title, int timeoutMs)
{
    return accessibletree::holdsSoon([&] { return shownSectionTitle(app) == title; }, timeoutMs);
}

}  // namespace

class TestAppDesktop : public QObject {
    Q_OBJECT

private slots:
    void init() { SORBELIN_REQUIRE_DESKTOP(); }

    void trayMenuShowsTheStatusAndItsCommands()
    {
        SorbelinProcess app;
        app.writeSettings(kSetUp);
        QVERIFY(app.start());
        const auto tray = app.waitForTrayWindow();
        QVERIFY2(tray, qPrintable(app.log()));
        const auto dump = app.openMenu(*tray);
        QVERIFY2(dump, "the menu did not open");

        QTemporaryDir shots;
        const QString shot = QDir(shots.path()).filePath(QStringLiteral("menu.png"));
        SorbelinProcess::tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
        QVERIFY(!QImage(shot).isNull());

        const QList<MenuLine> rows = topLevelRows(*dump);
        QVERIFY(rows.size() >= 10);
        const MenuLine statusLine = rows.first();
        QVERIFY(!statusLine.enabled);
        const bool loading = statusLine.title.startsWith(QStringLiteral("Loading: "));
        const bool failed = statusLine.title.startsWith(QStringLiteral("Error: "));
        const bool idle = statusLine.title == QStringLiteral("Idle");
        QVERIFY2(loading || failed || idle, qPrintable(statusLine.title));

        const auto toggle = std::find_if(rows.begin(), rows.end(), [](const MenuLine& row) {
            return row.title.startsWith(QStringLiteral("Toggle Recording"));
        });
        QVERIFY(toggle != rows.end());
        QCOMPARE(toggle->enabled, !loading);
        QCOMPARE(rowTitled(rows, QStringLiteral("Transcribe File…"))->enabled, failed || idle);
        for (const char* title : {"Open Sorbelin", "History…", "Setup…", "Settings…", "Check for Updates…"}) {
            const auto row = rowTitled(rows, QString::fromUtf8(title));
            QVERIFY2(row && row->enabled, title);
        }
        const auto version = rowTitled(rows, QStringLiteral("Version 0.1.0"));
        QVERIFY(version && !version->enabled);
        QCOMPARE(rows.last().title, QStringLiteral("Quit Sorbelin"));

        SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        QVERIFY(app.terminate(10000));
    }

    // Settings… from the tray, as a screen reader reads the window; then the command keys.
    void settingsOpensTheMainWindowAndTheCommandKeysWork()
    {
        SorbelinProcess app;
        app.writeSettings(kSetUp);
        app.environment().insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QVERIFY(app.start());
        const auto tray = app.waitForTrayWindow();
        QVERIFY2(tray, qPrintable(app.log()));
        // The model is loaded first: a quit the moment its load finishes, before the main loop
        // resumes the waiting load, ends the process with the load's frames unfreed, and the
        // leak checker's report turns the quit's status into a failure.
        QVERIFY2(waitUntilIdle(app, *tray, 90000), qPrintable(app.log()));
        QVERIFY(chooseMenuRow(app, *tray, QStringLiteral("Settings…"), 20000));

        auto window = accessibletree::window(app.pid(), QStringLiteral("Sorbelin"));
        QVERIFY2(window, qPrintable(app.log()));
        QVERIFY(screenshot(QStringLiteral("main-window")));
        QCOMPARE(window->namesOf(QStringLiteral("list item")),
                 (QStringList{"Home", "Vocabulary", "Shortcuts", "General", "Sound", "Models library", "History"}));
        QCOMPARE(shownSectionTitle(*window), QStringLiteral("General"));
        // The sections have 920 × 640 under the menu bar.
        const std::optional<QSize> size = windowSize(app, QStringLiteral("Sorbelin"));
        const AccessibleElement* bar = firstWithRole(*window, QStringLiteral("menu bar"));
        QVERIFY2(size && bar && !bar->extents.isEmpty(), qPrintable(window->describe().join('\n')));
        QCOMPARE(QSize(size->width(), size->height() - bar->extents.height()), QSize(920, 640));
        // The application menu is in the window's menu bar.
        QVERIFY2(window->find(QStringLiteral("menu item"), QStringLiteral("Sorbelin")), qPrintable(window->describe().join('\n')));

        // Home from the tray, then Ctrl+, in the window opens General.
        QVERIFY(chooseMenuRow(app, *tray, QStringLiteral("Open Sorbelin"), 20000));
        QVERIFY2(showsSection(app, QStringLiteral("Home"), 10000), qPrintable(shownSectionTitle(app)));
        SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+comma")});
        QVERIFY2(showsSection(app, QStringLiteral("General"), 10000), qPrintable(shownSectionTitle(app)));

        // Ctrl+Q quits by the quit road.
        SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
        QVERIFY(app.process().waitForFinished(5000));
        if (app.process().exitCode() != 0) {
            // The sanitizers' report is longer than a test message may be.
            std::fprintf(stderr, "%s\n", qPrintable(app.log()));
        }
        QCOMPARE(app.process().exitCode(), 0);
        QVERIFY(app.log().contains(QStringLiteral("quit requested status=")));
    }

    // General's switch writes an autostart entry a desktop would start, and takes it away again;
    // its "Acknowledgements…" opens the credits.
    void generalSwitchesLaunchAtLoginAndOpensTheAcknowledgements()
    {
        SorbelinProcess app;
        app.writeSettings(kSetUp);
        app.environment().insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QVERIFY(app.start());
        const auto tray = app.waitForTrayWindow();
        QVERIFY2(tray, qPrintable(app.log()));
        // The model is loaded first: a quit the moment its load finishes, before the main loop
        // resumes the waiting load, ends the process with the load's frames unfreed, and the
        // leak checker's report turns the quit's status into a failure.
        QVERIFY2(waitUntilIdle(app, *tray, 90000), qPrintable(app.log()));
        QVERIFY(chooseMenuRow(app, *tray, QStringLiteral("Settings…"), 20000));
        QVERIFY2(showsSection(app, QStringLiteral("General"), 15000), qPrintable(shownSectionTitle(app)));

        const QString entry =
            QDir(QFileInfo(app.configFolder()).absolutePath()).filePath(QStringLiteral("autostart/com.orvendale.kib.desktop"));
        QVERIFY(!QFile::exists(entry));
        QVERIFY(accessibletree::press(app.pid(), QStringLiteral("Sorbelin"), QStringLiteral("check box"),
                                      QStringLiteral("Launch at login")));
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(entry), qPrintable(app.log()), 10000);
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY(validate.waitForFinished(10000));
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        const auto labels = [&app] {
            const auto window = accessibletree::window(app.pid(), QStringLiteral("Sorbelin"), 2000);
            return window ? window->namesOf(QStringLiteral("label")) : QStringList();
        };
        QVERIFY(accessibletree::holdsSoon([&] { return labels().contains(QStringLiteral("Opens when you log in.")); },
                                          10000));
        QVERIFY(accessibletree::press(app.pid(), QStringLiteral("Sorbelin"), QStringLiteral("check box"),
                                      QStringLiteral("Launch at login")));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(entry), 10000);

        QVERIFY(accessibletree::press(app.pid(), QStringLiteral("Sorbelin"), QStringLiteral("push button"),
                                      QStringLiteral("Acknowledgements…")));
        const auto credits = accessibletree::window(app.pid(), QStringLiteral("Acknowledgements"), 15000);
        QVERIFY2(credits, qPrintable(app.log()));
        QVERIFY(screenshot(QStringLiteral("acknowledgements-window")));
        QVERIFY2(credits->describe().join('\n').contains(QStringLiteral("|Acknowledgements")),
                 qPrintable(credits->describe().join('\n')));
        QVERIFY(app.terminate(10000));
    }

    void aFirstLaunchShowsTheSetupWindow()
    {
        SorbelinProcess app;
        app.environment().insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QVERIFY(app.start());
        const auto window = accessibletree::window(app.pid(), QStringLiteral("Setup"));
        QVERIFY2(window, qPrintable(app.log()));
        QVERIFY(screenshot(QStringLiteral("setup-window")));
        const QStringList labels = window->namesOf(QStringLiteral("label"));
        for (const char* text : {"Set up Sorbelin", "Microphone", "Accessibility", "Speech model", "Shortcut"}) {
            QVERIFY2(labels.contains(QString::fromUtf8(text)), qPrintable(labels.join('\n')));
        }
        QVERIFY(window->find(QStringLiteral("push button"), QStringLiteral("Get started")));
        QCOMPARE(windowSize(app, QStringLiteral("Setup"))->width(), 460);
        // The tray icon is there beside it.
        QVERIFY(app.waitForTrayWindow());
        // "Get started" opens the main window and closes the setup window.
        QVERIFY(accessibletree::press(app.pid(), QStringLiteral("Setup"), QStringLiteral("push button"),
                                      QStringLiteral("Get started")));
        QVERIFY2(accessibletree::window(app.pid(), QStringLiteral("Sorbelin")), qPrintable(app.log()));
        QTRY_VERIFY_WITH_TIMEOUT(!windowSize(app, QStringLiteral("Setup")), 10000);
        QVERIFY(app.terminate(10000));
    }

    void secondLaunchHandsOverAndEnds()
    {
        SorbelinProcess app;
        QVERIFY(app.start());
        QVERIFY(app.waitForTrayWindow());
        QProcess* second = app.launchAgain();
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // The running copy answered the request and goes on.
        QTest::qWait(300);
        QCOMPARE(app.process().state(), QProcess::Running);
        QVERIFY(app.waitForTrayWindow(2000));
        QVERIFY(app.terminate(10000));
    }

    void quitEndsTheProcessWithinTheFallbackLimit_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("the menu's quit") << true;
        QTest::newRow("a termination signal") << false;
    }
    void quitEndsTheProcessWithinTheFallbackLimit()
    {
        QFETCH(bool, fromMenu);
        SorbelinProcess app;
        app.writeSettings(kSetUp);
        QVERIFY(app.start());
        const auto tray = app.waitForTrayWindow();
        QVERIFY(tray);
        const std::optional<qint64> took = quitAndWait(app, *tray, fromMenu);
        QVERIFY2(took, qPrintable(app.log()));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.process().exitCode() == 0, qPrintable(app.log()));
        QVERIFY2(*took < 4000, qPrintable(QString::number(*took)));
        // The controller heard of the quit before the process ended.
        QVERIFY2(app.log().contains(QStringLiteral("quit requested status=")), qPrintable(app.log()));
    }

    void transcribesAFileChosenFromTheMenu()
    {
        const std::optional<SpeechRecording> wav = firstWavRecording();
        if (!wav) {
            QSKIP("needs the recordings of pocketsphinx-testdata");
        }
        SorbelinProcess app;
        app.writeSettings(kSetUp);
        app.environment().insert(QStringLiteral("SORBELIN_TEST_OPEN_PANEL_FILE"), wav->path);
        QVERIFY(app.start());
        const auto tray = app.waitForTrayWindow();
        QVERIFY(tray);
        QVERIFY2(chooseMenuRow(app, *tray, QStringLiteral("Transcribe File…"), 90000), qPrintable(app.log()));

        QTRY_VERIFY2_WITH_TIMEOUT(!storedHistory(app).isEmpty(), qPrintable(app.log()), 180000);
        const QJsonObject entry = storedHistory(app).first().toObject();
        const QString text = entry.value(QStringLiteral("text")).toString();
        QVERIFY2(wordErrorRate(wav->reference, text) < 0.5, qPrintable(text));
        QVERIFY(entry.value(QStringLiteral("durationSeconds")).toDouble() > 1.0);
        // The application still offers the text on the clipboard.
        const QString clipboard = SorbelinProcess::tool(
            QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
        QCOMPARE(clipboard, text);
        // Transcripts are never logged.
        QVERIFY(!app.log().contains(text));
        QVERIFY(app.terminate(10000));
    }

    // With the history off, the transcript shows in its own window, whose Copy offers it again.
    void aFileTranscriptWithoutHistoryShowsItsWindow()
    {
        const std::vector<SpeechRecording> recordings = speechRecordings();
        const auto wav = std::find_if(recordings.begin(), recordings.end(),
                                      [](const SpeechRecording& r) { return r.path.endsWith(QStringLiteral(".wav")); });
        if (wav == recordings.end()) {
            QSKIP("needs the recordings of pocketsphinx-testdata");
        }
        SorbelinProcess app;
        app.writeSettings(R"({"kib.setupComplete": true, "kib.mainWindowIntroduced": true, "kib.saveHistory": false})");
        app.environment().insert(QStringLiteral("SORBELIN_TEST_OPEN_PANEL_FILE"), wav->path);
        app.environment().insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QVERIFY(app.start());
        const auto tray = app.waitForTrayWindow();
        QVERIFY(tray);
        QVERIFY2(chooseMenuRow(app, *tray, QStringLiteral("Transcribe File…"), 90000), qPrintable(app.log()));

        const auto window = accessibletree::window(app.pid(), QStringLiteral("Transcript"), 180000);
        QVERIFY2(window, qPrintable(app.log()));
        QVERIFY(screenshot(QStringLiteral("transcript-window")));
        QVERIFY(window->namesOf(QStringLiteral("label")).contains(QStringLiteral("Copied to the clipboard.")));
        QVERIFY(window->find(QStringLiteral("push button"), QStringLiteral("Done")));
        const auto clipboard = [] {
            return SorbelinProcess::tool(QStringLiteral("xclip"), {QStringLiteral("-selection"),
                                                                   QStringLiteral("clipboard"), QStringLiteral("-o")});
        };
        const QString text = clipboard();
        QVERIFY2(wordErrorRate(wav->reference, text) < 0.5, qPrintable(text));
        QVERIFY(storedHistory(app).isEmpty());

        // Something else takes the clipboard; Copy puts the transcript back.
        QProcess other;
        other.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
        QVERIFY(other.waitForStarted());
        other.write("something else");
        other.closeWriteChannel();
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), QStringLiteral("something else"), 5000);
        QVERIFY(accessibletree::press(app.pid(), QStringLiteral("Transcript"), QStringLiteral("push button"),
                                      QStringLiteral("Copy")));
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), text, 5000);
        QVERIFY(app.terminate(10000));
        other.kill();
        other.waitForFinished(2000);
    }

    // The whole road: the toggle chord, speech from the microphone, the text in the field in front.
    // A stock desktop keeps its accessibility support off: the field publishes no tree, the text
    // before the caret is unread, and the transcript is pasted as it stands.
    void dictatesIntoTheFocusedFieldWithTheHotkey_data()
    {
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QString>("initial");
        QTest::newRow("accessibility support on") << true << QStringLiteral("Hello world.");
        QTest::newRow("accessibility support off") << false << QStringLiteral("Hello world. ");
    }
    void dictatesIntoTheFocusedFieldWithTheHotkey()
    {
        QFETCH(bool, accessibility);
        QFETCH(QString, initial);
        const std::vector<SpeechRecording> recordings = speechRecordings();
        if (recordings.empty() || testdesktop::micFifo().isEmpty()) {
            QSKIP("needs the recordings of pocketsphinx-testdata and the fake microphone");
        }
        const SpeechRecording& speech = recordings.front();  // goforward.raw: 16 kHz s16le mono
        QTemporaryDir scratch;
        const QString feed = QDir(scratch.path()).filePath(QStringLiteral("take.raw"));
        {
            QFile in(speech.path);
            QFile out(feed);
            QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
            out.write(QByteArray(16000, '\0'));  // half a second of silence first
            out.write(in.readAll());
            out.write(QByteArray(32000, '\0'));
        }

        testdesktop::setAccessibilitySupport(accessibility);
        const auto restore = qScopeGuard([] { testdesktop::setAccessibilitySupport(true); });
        SorbelinProcess app;
        QVERIFY(app.start());
        const auto tray = app.waitForTrayWindow();
        QVERIFY2(tray, qPrintable(app.log()));
        QVERIFY2(waitUntilIdle(app, *tray, 90000), qPrintable(app.log()));

        LineEditWindow field(initial, LineEditWindow::Tree::asDesktopSays);
        QVERIFY(field.waitReady());
        QTRY_VERIFY_WITH_TIMEOUT(!windowshots::focusedWindow().isEmpty(), 5000);
        const QString focus = windowshots::focusedWindow();
        SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
        QTRY_VERIFY_WITH_TIMEOUT(app.log().contains(QStringLiteral("toggle press: start")), 10000);
        // The pill shows and leaves the keyboard with the field.
        const auto pill = waitForWindowOfSize(app, QSize(520, 140), 10000);
        QVERIFY2(pill, qPrintable(app.log()));
        QCOMPARE(windowshots::focusedWindow(), focus);

        // The pipe source reads the FIFO whether or not anybody records, so the speech goes in
        // only once the capture surely runs (it starts within milliseconds; a loaded machine
        // is given two seconds).
        QTest::qWait(2000);
        QProcess microphone;
        microphone.start(QStringLiteral("timeout"),
                         {QStringLiteral("20"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("cat \"$0\" > \"$1\""), feed, testdesktop::micFifo()});
        QVERIFY(microphone.waitForFinished(25000));
        QCOMPARE(microphone.exitCode(), 0);
        QTest::qWait(1500);
        // Drawn: the bars of the speech and the caption with its keycaps.
        QVERIFY(windowshots::hasDrawnContent(windowshots::screenshot(*pill)));
        QCOMPARE(windowshots::focusedWindow(), focus);
        SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});

        QTRY_VERIFY2_WITH_TIMEOUT(field.text() != initial, qPrintable(app.log()), 60000);
        const QString text = field.text();
        QVERIFY2(text.startsWith(QStringLiteral("Hello world. ")), qPrintable(text));
        const QString dictated = text.mid(QStringLiteral("Hello world. ").size());
        // The transcript reads as a sentence of its own.
        QVERIFY2(dictated.front().isUpper() && dictated.endsWith(u'.'), qPrintable(text));
        QVERIFY(app.log().contains(accessibility ? QStringLiteral("case kept") : QStringLiteral("case unreadable")));
        QVERIFY2(wordErrorRate(speech.reference, dictated) < 0.5, qPrintable(text));
        QTRY_VERIFY_WITH_TIMEOUT(!storedHistory(app).isEmpty(), 10000);
        QCOMPARE(storedHistory(app).first().toObject().value(QStringLiteral("text")).toString().toLower(),
                 dictated.toLower());
        QVERIFY(!app.log().contains(dictated));
        QVERIFY(app.terminate(10000));
    }

    // Dragged in one run of the application, the pill comes up where it was left in the next:
    // the origin goes through the settings file of the process.
    void thePillComesBackWhereItWasLeftAfterARestart()
    {
        SorbelinProcess app;
        QPoint left;
        for (int run = 0; run < 2; ++run) {
            QVERIFY(run == 0 ? app.start() : app.restart(10000));
            const auto tray = app.waitForTrayWindow();
            QVERIFY2(tray, qPrintable(app.log()));
            QVERIFY2(waitUntilIdle(app, *tray, 90000), qPrintable(app.log()));
            SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
            const auto pill = waitForWindowOfSize(app, QSize(520, 140), 10000);
            QVERIFY2(pill, qPrintable(app.log()));
            if (run == 1) {
                QCOMPARE(windowshots::position(*pill), left);
                QVERIFY(windowshots::hasDrawnContent(windowshots::screenshot(*pill)));
                break;
            }
            QVERIFY(!app.settingsText().contains(QStringLiteral("kib.pillOriginX")));
            const QPoint before = windowshots::position(*pill);
            // On the bars, away from the buttons.
            const QPoint grip = before + QPoint(60, 30);
            SorbelinProcess::tool(QStringLiteral("xdotool"),
                                  {QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
                                   QStringLiteral("mousedown"), QStringLiteral("1")});
            QTest::qWait(100);
            SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"),
                                                              QString::number(grip.x() - 200),
                                                              QString::number(grip.y() + 150)});
            QTest::qWait(100);
            SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
            QTRY_VERIFY2_WITH_TIMEOUT(app.settingsText().contains(QStringLiteral("kib.pillOriginY")),
                                      qPrintable(app.log()), 5000);
            left = windowshots::position(*pill);
            QCOMPARE(left, before + QPoint(-200, 150));
        }
        QVERIFY(app.terminate(10000));
    }

    void runsWithoutATrayHostSaysSoOnceAndOpensItsWindow()
    {
        BareDisplay display;
        QVERIFY(display.ready());
        SorbelinProcess app;
        app.writeSettings(kSetUp);
        app.environment().insert(QStringLiteral("DISPLAY"), display.name());
        QVERIFY(app.start());
        QTRY_VERIFY_WITH_TIMEOUT(app.log().contains(QStringLiteral("no system tray is available")), 15000);
        QTest::qWait(1000);
        QCOMPARE(app.process().state(), QProcess::Running);
        QCOMPARE(app.log().count(QStringLiteral("no system tray is available")), 1);
        // With no menu to reach them by, the windows open by themselves once the tray host had
        // its moment.
        const auto mainWindowShows = [&] {
            QProcess search;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), display.name());
            search.setProcessEnvironment(environment);
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--name"), QStringLiteral("^Sorbelin$")});
            return search.waitForFinished(5000) && search.exitCode() == 0 &&
                   !search.readAllStandardOutput().trimmed().isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(mainWindowShows(), 20000);
        QVERIFY(app.terminate(10000));
        QCOMPARE(app.process().exitCode(), 0);
    }
};

QTEST_MAIN(TestAppDesktop)
#include "test_app_desktop.moc"
