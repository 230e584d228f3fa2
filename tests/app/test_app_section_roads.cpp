// SORBELIN_DESKTOP_TEST: whole roads through the main window's sections with the real
// application and its real stores, driven as a screen reader user and a keyboard drive them.
#include "AccessibleTree.h"
#include "AppMenu.h"
#include "LineEditWindow.h"
#include "SorbelinProcess.h"
#include "SpeechRecordings.h"
#include "TestDesktop.h"
#include "dictation/history/HistoryStore.h"
#include "speech/ModelCatalog.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

const QString mainWindow = QStringLiteral("Sorbelin");

void key(const QString& chord)
{
    SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), chord});
}

QJsonObject storedSettings(const SorbelinProcess& app)
{
    QFile file(QDir(app.configFolder()).filePath(QStringLiteral("settings.json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// The real application with its accessibility tree published, and the moves through its main
// window.
class SectionRoads {
public:
    explicit SectionRoads(SorbelinProcess& app) : app_(app)
    {
        app_.environment().insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }

    // Started past its setup, with the speech model loaded.
    bool startIdle()
    {
        if (!QFile::exists(QDir(app_.configFolder()).filePath(QStringLiteral("settings.json")))) {
            app_.writeSettings(R"({"kib.setupComplete": true, "kib.mainWindowIntroduced": true})");
        }
        if (!app_.start()) {
            return false;
        }
        tray_ = app_.waitForTrayWindow(30000);
        return tray_ && waitUntilIdle(app_, *tray_, 120000);
    }

    bool openSection(const QString& title)
    {
        if (!accessibletree::window(app_.pid(), mainWindow, 1000) &&
            !(chooseMenuRow(app_, *tray_, QStringLiteral("Settings…"), 20000) &&
              accessibletree::window(app_.pid(), mainWindow))) {
            return false;
        }
        const auto row = waitFor(QStringLiteral("list item"), title);
        return row && accessibletree::click(*row);
    }

    // The first node of the window with the role and name that is on screen and passes the check.
    std::optional<AccessibleElement> waitFor(const QString& role, const QString& name,
                                             const std::function<bool(const AccessibleElement&)>& check = {},
                                             int timeoutMs = 15000, const QString& windowName = mainWindow)
    {
        return waitForFirst(role, [&name](const QString& each) { return each == name; }, check, timeoutMs,
                            windowName);
    }
    std::optional<AccessibleElement> waitForFirst(const QString& role, const std::function<bool(const QString&)>& named,
                                                  const std::function<bool(const AccessibleElement&)>& check = {},
                                                  int timeoutMs = 15000, const QString& windowName = mainWindow)
    {
        QElapsedTimer waited;
        waited.start();
        do {
            if (const auto window = accessibletree::window(app_.pid(), windowName, 1000)) {
                if (const AccessibleElement* found = showing(*window, role, named);
                    found && (!check || check(*found))) {
                    return *found;
                }
            }
            QTest::qWait(200);
        } while (waited.elapsed() < timeoutMs);
        return std::nullopt;
    }

    bool gone(const QString& role, const QString& name, int timeoutMs = 15000)
    {
        return goneFirst(role, [&name](const QString& each) { return each == name; }, timeoutMs);
    }
    bool goneFirst(const QString& role, const std::function<bool(const QString&)>& named, int timeoutMs = 15000)
    {
        QElapsedTimer waited;
        waited.start();
        do {
            if (const auto window = accessibletree::window(app_.pid(), mainWindow, 1000);
                window && !showing(*window, role, named)) {
                return true;
            }
            QTest::qWait(200);
        } while (waited.elapsed() < timeoutMs);
        return false;
    }

    // Waits for the button to be enabled, then presses it as a screen reader does.
    bool press(const QString& name, const QString& windowName = mainWindow)
    {
        return waitFor(QStringLiteral("push button"), name, &AccessibleElement::enabled, 60000, windowName) &&
               accessibletree::press(app_.pid(), windowName, QStringLiteral("push button"), name);
    }

    // Clicks into the field and types the text, as a user does.
    bool type(const QString& field, const QString& text) { return clickAndType(QStringLiteral("text"), field, text); }

    // Opens the picker and types the start of its row, as a keyboard user does.
    bool choose(const QString& picker, const QString& row)
    {
        if (!clickAndType(QStringLiteral("combo box"), picker, row)) {
            return false;
        }
        key(QStringLiteral("Return"));
        return true;
    }

    // Presses the toggle chord until the application sees it: the chord is grabbed shortly
    // after a change, and a press it did see is never repeated. True once the outcome is logged.
    bool pressToggle(const QString& chord, const QString& expected)
    {
        const QString seen = QStringLiteral("toggle press status=");
        QElapsedTimer waited;
        waited.start();
        const qsizetype outcomes = app_.log().count(expected);
        while (waited.elapsed() < 30000) {
            const qsizetype before = app_.log().count(seen);
            key(chord);
            if (QTest::qWaitFor([&] { return app_.log().count(seen) > before; }, 5000)) {
                return QTest::qWaitFor([&] { return app_.log().count(expected) > outcomes; }, 10000);
            }
        }
        return false;
    }

    SorbelinProcess& app_;
    std::optional<QString> tray_;

private:
    bool clickAndType(const QString& role, const QString& name, const QString& text)
    {
        const auto found = waitFor(role, name);
        if (!found || !accessibletree::click(*found)) {
            return false;
        }
        QTest::qWait(500);
        SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                          QStringLiteral("30"), text});
        return true;
    }

    // Views of a section just left may still be in the tree for a moment, hidden.
    static const AccessibleElement* showing(const AccessibleElement& node, const QString& role,
                                            const std::function<bool(const QString&)>& named)
    {
        for (const AccessibleElement& child : node.children) {
            if (child.role == role && named(child.name) && child.showing) {
                return &child;
            }
            if (const AccessibleElement* found = showing(child, role, named)) {
                return found;
            }
        }
        return nullptr;
    }
};

// What the sound server plays, recorded from the null sink's monitor.
class SinkRecorder {
public:
    SinkRecorder()
    {
        process_.start(QStringLiteral("parec"),
                       {QStringLiteral("--device=test_sink.monitor"), QStringLiteral("--raw"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    }
    ~SinkRecorder()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // The first buffer of a monitor comes late; what plays before it is not heard.
    bool waitUntilRecording()
    {
        return QTest::qWaitFor([this] {
            bytes_ += process_.readAllStandardOutput();
            return bytes_.size() >= 4096;
        }, 5000);
    }
    // The loudest sample since recording started, of 1.
    double peak()
    {
        bytes_ += process_.readAllStandardOutput();
        int loudest = 0;
        for (qsizetype at = 0; at + 1 < bytes_.size(); at += 2) {
            qint16 sample;
            std::memcpy(&sample, bytes_.constData() + at, 2);
            loudest = std::max(loudest, std::abs(int(sample)));
        }
        return loudest / 32768.0;
    }

private:
    QProcess process_;
    QByteArray bytes_;
};

// A take with the toggle chord while the monitor is recorded: how loud its cues were.
std::optional<double> loudnessOfATake(SectionRoads& roads)
{
    SinkRecorder sink;
    if (!sink.waitUntilRecording()) {
        return std::nullopt;
    }
    if (!roads.pressToggle(QStringLiteral("ctrl+alt+space"), QStringLiteral("toggle press: start"))) {
        return std::nullopt;
    }
    QTest::qWait(1500);
    if (!roads.pressToggle(QStringLiteral("ctrl+alt+space"), QStringLiteral("toggle press: stop"))) {
        return std::nullopt;
    }
    // Long enough for the longest cue to have played out.
    QTest::qWait(2500);
    return sink.peak();
}

// Speaks the recording into the fake microphone during a take started and ended with the
// toggle chord.
bool dictate(SectionRoads& roads, const SpeechRecording& speech)
{
    QTemporaryDir scratch;
    const QString feed = QDir(scratch.path()).filePath(QStringLiteral("take.raw"));
    {
        QFile in(speech.path);
        QFile out(feed);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
            return false;
        }
        out.write(QByteArray(16000, '\0'));
        out.write(in.readAll());
        out.write(QByteArray(32000, '\0'));
    }
    if (!roads.pressToggle(QStringLiteral("ctrl+alt+space"), QStringLiteral("toggle press: start"))) {
        return false;
    }
    // The pipe source is read whether or not anybody records: the speech goes in once the
    // capture surely runs.
    QTest::qWait(2000);
    QProcess microphone;
    microphone.start(QStringLiteral("timeout"), {QStringLiteral("20"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                 QStringLiteral("cat \"$0\" > \"$1\""), feed, testdesktop::micFifo()});
    if (!microphone.waitForFinished(25000) || microphone.exitCode() != 0) {
        return false;
    }
    QTest::qWait(1500);
    return roads.pressToggle(QStringLiteral("ctrl+alt+space"), QStringLiteral("toggle press: stop"));
}

// The models whose folders the application keeps, wherever below its data folder.
QStringList modelFolders(const SorbelinProcess& app)
{
    QStringList names;
    QDirIterator folders(app.dataFolder(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString name = QFileInfo(folders.next()).fileName();
        for (const QString& model : ModelCatalog::offeredNames()) {
            if (name == QStringLiteral("openai_whisper-") + model) {
                names << model;
            }
        }
    }
    names.sort();
    return names;
}

}  // namespace

class TestAppSectionRoads : public QObject {
    Q_OBJECT

private slots:
    void init() { SORBELIN_REQUIRE_DESKTOP(); }

    // Shortcuts: "Change…" opens the recorder, a new chord is pressed and saved, and that chord
    // starts a take while the old one no longer does.
    void aRecordedToggleChordStartsATake()
    {
        SorbelinProcess app;
        SectionRoads roads(app);
        QVERIFY2(roads.startIdle(), qPrintable(app.log()));
        QVERIFY(roads.openSection(QStringLiteral("Shortcuts")));
        const auto describes = [](const char* text) {
            return [text](const AccessibleElement& label) { return label.description == QString::fromUtf8(text); };
        };
        QVERIFY(roads.waitFor(QStringLiteral("label"), QStringLiteral("Toggle shortcut"), describes("Ctrl+Alt+Space")));
        const QJsonValue before = storedSettings(app).value(QStringLiteral("kib.hotkey"));
        QVERIFY(roads.press(QStringLiteral("Change… Toggle")));
        QVERIFY2(roads.waitFor(QStringLiteral("push button"), QStringLiteral("Save"), {}, 15000,
                               QStringLiteral("Change Hotkey")),
                 qPrintable(app.log()));
        key(QStringLiteral("ctrl+shift+k"));
        QVERIFY(roads.waitFor(QStringLiteral("label"), QStringLiteral("Shortcut"), describes("Ctrl+Shift+K"), 15000,
                              QStringLiteral("Change Hotkey")));
        QVERIFY(roads.press(QStringLiteral("Save"), QStringLiteral("Change Hotkey")));
        QVERIFY(accessibletree::holdsSoon(
            [&] { return !accessibletree::window(app.pid(), QStringLiteral("Change Hotkey"), 500); }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(storedSettings(app).value(QStringLiteral("kib.hotkey")) != before, 10000);
        QVERIFY(roads.waitFor(QStringLiteral("label"), QStringLiteral("Toggle shortcut"), describes("Ctrl+Shift+K")));

        // The old chord is let go.
        key(QStringLiteral("ctrl+alt+space"));
        QTest::qWait(2000);
        QVERIFY2(!app.log().contains(QStringLiteral("toggle press")), qPrintable(app.log()));
        QVERIFY2(roads.pressToggle(QStringLiteral("ctrl+shift+k"), QStringLiteral("toggle press: start")),
                 qPrintable(app.log()));
        QVERIFY2(roads.pressToggle(QStringLiteral("ctrl+shift+k"), QStringLiteral("toggle press: stop")),
                 qPrintable(app.log()));
        QVERIFY(app.terminate(10000));
    }

    // Vocabulary: a replacement rule typed into its fields, then a take spoken into the line
    // edit of another program, which receives the replaced word.
    void aReplacementRuleChangesTheDictatedText()
    {
        const std::vector<SpeechRecording> recordings = speechRecordings();
        if (recordings.empty() || testdesktop::micFifo().isEmpty()) {
            QSKIP("needs the recordings of pocketsphinx-testdata and the fake microphone");
        }
        const SpeechRecording& speech = recordings.front();  // "go forward ten meters"
        SorbelinProcess app;
        SectionRoads roads(app);
        QVERIFY2(roads.startIdle(), qPrintable(app.log()));
        QVERIFY(roads.openSection(QStringLiteral("Vocabulary")));
        QVERIFY(roads.type(QStringLiteral("From"), QStringLiteral("forward")));
        QVERIFY(roads.type(QStringLiteral("To"), QStringLiteral("onward")));
        QVERIFY(roads.press(QStringLiteral("Add replacement")));
        QVERIFY2(roads.waitFor(QStringLiteral("push button"), QStringLiteral("Delete forward")),
                 qPrintable(roads.waitFor(QStringLiteral("panel"), QStringLiteral("Replacements"))
                                ->describe().join(u'\n')));
        QVERIFY(roads.waitFor(QStringLiteral("label"), QStringLiteral("onward")));
        QVERIFY(roads.gone(QStringLiteral("label"), QStringLiteral("No replacements yet.")));
        QFile vocabulary(QDir(app.dataFolder()).filePath(QStringLiteral("vocabulary.json")));
        QVERIFY(vocabulary.open(QIODevice::ReadOnly));
        QVERIFY(vocabulary.readAll().contains("onward"));

        LineEditWindow field(QString(), LineEditWindow::Tree::asDesktopSays);
        QVERIFY(field.waitReady());
        QVERIFY2(dictate(roads, speech), qPrintable(app.log()));
        QTRY_VERIFY2_WITH_TIMEOUT(!field.text().isEmpty(), qPrintable(app.log()), 60000);
        const QStringList words = normalizedWords(field.text());
        QVERIFY2(words.contains(QStringLiteral("onward")) && !words.contains(QStringLiteral("forward")),
                 qPrintable(field.text()));
        QVERIFY(app.terminate(10000));
    }

    // History: an entry selected and deleted stays deleted when the application starts again,
    // and the one beside it stays.
    void aDeletedHistoryEntryIsGoneAfterARestart()
    {
        SorbelinProcess app;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QDir().mkpath(app.dataFolder());
        HistoryStore{QDir(app.dataFolder()).filePath(QStringLiteral("history.json")), kHistoryEntryLimit}.save(
            {{QUuid::createUuid(), QStringLiteral("the entry to delete"), now, 2.0, 4, QStringLiteral("Editor"),
              std::nullopt},
             {QUuid::createUuid(), QStringLiteral("the entry to keep"), now.addSecs(-60), 2.0, 4,
              QStringLiteral("Editor"), std::nullopt}},
            now);
        const auto startsWith = [](const char* text) {
            return [text](const QString& name) { return name.startsWith(QString::fromUtf8(text)); };
        };
        {
            SectionRoads roads(app);
            QVERIFY2(roads.startIdle(), qPrintable(app.log()));
            QVERIFY(roads.openSection(QStringLiteral("History")));
            QVERIFY(roads.waitForFirst(QStringLiteral("list item"), startsWith("the entry to keep")));
            const auto doomed = roads.waitForFirst(QStringLiteral("list item"), startsWith("the entry to delete"));
            QVERIFY(doomed && accessibletree::click(*doomed));
            QVERIFY(roads.press(QStringLiteral("Delete")));
            QVERIFY(roads.goneFirst(QStringLiteral("list item"), startsWith("the entry to delete")));
            QVERIFY(app.terminate(10000));
        }
        QCOMPARE(storedHistory(app).size(), 1);

        SectionRoads roads(app);
        QVERIFY2(roads.startIdle(), qPrintable(app.log()));
        QVERIFY(roads.openSection(QStringLiteral("History")));
        QVERIFY(roads.waitForFirst(QStringLiteral("list item"), startsWith("the entry to keep")));
        QVERIFY(roads.goneFirst(QStringLiteral("list item"), startsWith("the entry to delete"), 0));
        QVERIFY(app.terminate(10000));
    }

    // Models: another model downloaded from the library, made the default, and the former
    // default deleted; the default is the one loaded at the next start.
    void aDownloadedModelBecomesTheDefaultAndAnotherIsDeleted()
    {
        SorbelinProcess app;
        {
            SectionRoads roads(app);
            QVERIFY2(roads.startIdle(), qPrintable(app.log()));
            QVERIFY(roads.openSection(QStringLiteral("Models library")));
            // The first launch downloaded the default.
            QVERIFY(roads.waitFor(QStringLiteral("filler"), QStringLiteral("Base"), [](const AccessibleElement& row) {
                return row.find(QStringLiteral("label"), QStringLiteral("Default")) != nullptr;
            }));
            QVERIFY(roads.press(QStringLiteral("Download Small")));
            QVERIFY2(roads.waitFor(QStringLiteral("push button"), QStringLiteral("Delete Small"),
                                   &AccessibleElement::enabled, 120000),
                     qPrintable(app.log()));
            QVERIFY(roads.gone(QStringLiteral("push button"), QStringLiteral("Download Small")));
            QVERIFY(roads.press(QStringLiteral("Set as Default Small")));
            QVERIFY2(roads.waitFor(QStringLiteral("filler"), QStringLiteral("Small"),
                                   [](const AccessibleElement& row) {
                                       return row.find(QStringLiteral("label"), QStringLiteral("Default")) != nullptr;
                                   }, 120000),
                     qPrintable(app.log()));
            QTRY_COMPARE_WITH_TIMEOUT(storedSettings(app).value(QStringLiteral("kib.model")).toString(),
                                      QStringLiteral("small.en"), 10000);
            QVERIFY(roads.press(QStringLiteral("Delete Base")));
            QVERIFY2(roads.waitFor(QStringLiteral("push button"), QStringLiteral("Download Base"),
                                   &AccessibleElement::enabled),
                     qPrintable(app.log()));
            QVERIFY(roads.gone(QStringLiteral("push button"), QStringLiteral("Delete Base")));
            QVERIFY(roads.waitFor(QStringLiteral("label"), QStringLiteral("Base detail"),
                                  [](const AccessibleElement& label) { return label.description == "Not downloaded"; }));
            QVERIFY(app.terminate(10000));
        }
        const QStringList folders = modelFolders(app);
        QVERIFY2(folders.contains(QStringLiteral("small.en")) && !folders.contains(QStringLiteral("base.en")),
                 qPrintable(folders.join(u' ')));

        // The next start loads the new default without downloading the deleted one again.
        SectionRoads roads(app);
        QVERIFY2(roads.startIdle(), qPrintable(app.log()));
        QCOMPARE(modelFolders(app), folders);
        QVERIFY(app.terminate(10000));
    }

    // Sound: a microphone plugged in is picked and saved; unplugged, its row says so and stays
    // the choice.
    void thePickedMicrophoneUnpluggedShowsItsRow()
    {
        QTemporaryDir scratch;
        const QString loaded =
            SorbelinProcess::tool(QStringLiteral("pactl"),
                                  {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                                   QStringLiteral("source_name=road_usb_mic"),
                                   QStringLiteral("file=") + QDir(scratch.path()).filePath(QStringLiteral("usb.fifo")),
                                   QStringLiteral("source_properties=device.description=USB-Microphone")})
                .trimmed();
        QVERIFY(!loaded.isEmpty());
        bool unplugged = false;
        const auto unplug = [&loaded, &unplugged] {
            if (!unplugged) {
                unplugged = true;
                SorbelinProcess::tool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), loaded});
            }
        };
        const auto cleanup = qScopeGuard(unplug);

        SorbelinProcess app;
        SectionRoads roads(app);
        QVERIFY2(roads.startIdle(), qPrintable(app.log()));
        QVERIFY(roads.openSection(QStringLiteral("Sound")));
        QVERIFY(roads.choose(QStringLiteral("System Default (Test-Microphone)"), QStringLiteral("USB-Microphone")));
        QVERIFY(roads.waitFor(QStringLiteral("combo box"), QStringLiteral("USB-Microphone")));
        QTRY_COMPARE_WITH_TIMEOUT(storedSettings(app).value(QStringLiteral("kib.inputDeviceUID")).toString(),
                                  QStringLiteral("road_usb_mic"), 10000);

        unplug();
        QVERIFY2(roads.waitFor(QStringLiteral("combo box"), QStringLiteral("Saved microphone (unplugged)")),
                 qPrintable(roads.waitFor(QStringLiteral("panel"), QStringLiteral("Microphone"))
                                ->describe().join(u'\n')));
        QCOMPARE(storedSettings(app).value(QStringLiteral("kib.inputDeviceUID")).toString(),
                 QStringLiteral("road_usb_mic"));
        QVERIFY(app.terminate(10000));
    }

    // Sound: with the sounds on a take is heard on the sound server's output; switched off,
    // a take plays nothing there.
    void soundsSwitchedOffPlayNothing()
    {
        SorbelinProcess app;
        SectionRoads roads(app);
        QVERIFY2(roads.startIdle(), qPrintable(app.log()));
        const std::optional<double> heard = loudnessOfATake(roads);
        QVERIFY2(heard && *heard > 0.05, qPrintable(QString::number(heard.value_or(-1))));

        QVERIFY(roads.openSection(QStringLiteral("Sound")));
        QVERIFY(roads.waitFor(QStringLiteral("check box"), QStringLiteral("Play start and stop sounds"),
                              &AccessibleElement::checked));
        QVERIFY(accessibletree::press(app.pid(), mainWindow, QStringLiteral("check box"),
                                      QStringLiteral("Play start and stop sounds")));
        QVERIFY(roads.waitFor(QStringLiteral("check box"), QStringLiteral("Play start and stop sounds"),
                              [](const AccessibleElement& box) { return !box.checked; }));
        QVERIFY2(roads.waitFor(QStringLiteral("combo box"), QStringLiteral("None"),
                               [](const AccessibleElement& box) { return !box.enabled; }),
                 QJsonDocument(storedSettings(app)).toJson().constData());

        const std::optional<double> silent = loudnessOfATake(roads);
        QVERIFY2(silent && *silent < 0.001, qPrintable(QString::number(silent.value_or(-1))));
        QVERIFY(app.terminate(10000));
    }
};

QTEST_MAIN(TestAppSectionRoads)
#include "test_app_section_roads.moc"
