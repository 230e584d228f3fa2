/*
 * Opens every section of the main window, and then the setup, acknowledgements, transcript and
 * shortcut recorder windows, and fails with a list of the labels that unreadableLabels() reports.
 * EverythingShown comes first in each test: its start() provokes errors and notices in the
 * controller, so that labels seen only after a failure are there to be checked. A window is opened
 * only after start() has returned true.
 */
#include "WindowsHarness.h"

#include "ReadableLabels.h"

#include "windows/AcknowledgementsWindow.h"
#include "windows/HotkeyRecorderWindow.h"
#include "windows/MainWindowSections.h"
#include "windows/VocabularyEditors.h"

#include <QMainWindow>

Q_DECLARE_METATYPE(MainWindowSection)

namespace {

// The windows with every notice and message a section can show at once: a failed vocabulary
// save, the notices of the shortcuts, the media control, the models and the history, and a
// transcript without a recorded duration.
struct EverythingShown {
    EverythingShown() : w(nullptr, nullptr) {}

    bool start()
    {
        if (!w.start()) {
            return false;
        }
        DictationController& c = w.controller();
        // A file where the documents' folder should be: the vocabulary cannot be written.
        const QString folder = w.h.folder.path();
        const QString away = folder + QStringLiteral("-away");
        if (!w.h.statisticsWritten()) {
            return false;
        }
        // The folder is moved aside, not deleted, so that its contents can be put back after the
        // failed save.
        if (!QDir().rename(folder, away)) {
            return false;
        }
        QFile blocker(folder);
        const bool blocked = blocker.open(QIODevice::WriteOnly);
        // Opening it for writing has created an empty file under the folder's path, and nothing
        // can be written below a file.
        blocker.close();
        WordEditor editor;
        editor.draft = QStringLiteral("Sorbelin");
        // Meant to fail. The error it leaves in the controller is checked at the end of start().
        editor.save(c);
        // Evaluated from left to right, and the order matters: the file has to go before the
        // folder can take its old name again.
        if (!blocked || !QFile::remove(folder) || !QDir().rename(away, folder)) {
            return false;
        }

        c.setShortcutNotice(QStringLiteral("A shortcut notice"));
        c.setMediaControlNotice(QStringLiteral("A media control notice"));
        // Asked for the model in use; the notice this leaves in the models library is checked
        // below.
        c.deleteModel(c.modelName());
        const std::optional<HistoryEntry> entry =
            c.appendHistory(QStringLiteral("dictated words"), QStringLiteral("Editor"), std::nullopt, 0);
        if (!entry) {
            return false;
        }
        c.copyHistoryEntry(entry->id);
        // These three come about only as a result of the steps above, so they are checked. The
        // shortcut and media control notices were set directly.
        return c.vocabularySaveError() && c.modelLibraryNotice() && c.historyNotice();
    }

    WindowsHarness w;
};

QString report(const QStringList& faults)
{
    return QStringLiteral("labels a screen reader cannot read:\n  ") + faults.join(QStringLiteral("\n  "));
}

}  // namespace

class TestReadableLabels : public QObject {
    Q_OBJECT

private slots:
    void everySectionOfTheMainWindow_data()
    {
        QTest::addColumn<MainWindowSection>("section");
        for (const MainWindowSectionInfo& info : mainWindowSections()) {
            QTest::newRow(qPrintable(info.rawValue)) << info.section;
        }
    }
    void everySectionOfTheMainWindow()
    {
        QFETCH(MainWindowSection, section);
        EverythingShown shown;
        QVERIFY(shown.start());
        shown.w.controller().setMainSection(section);
        shown.w.controller().showMainWindow();
        QMainWindow* window = shown.w.mainWindow.window();
        QVERIFY(window && window->isVisible());
        const QStringList faults = unreadableLabels(*window);
        QVERIFY2(faults.isEmpty(), qPrintable(report(faults)));
    }

    void theOtherWindows_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("setup") << "setup";
        QTest::newRow("acknowledgements") << "acknowledgements";
        QTest::newRow("transcript") << "transcript";
        QTest::newRow("shortcut recorder") << "recorder";
    }
    void theOtherWindows()
    {
        QFETCH(QString, which);
        EverythingShown shown;
        QVERIFY(shown.start());
        WindowsHarness& w = shown.w;
        // Starts with a fault, which only a check of a visible window replaces. A window that
        // never appears thus fails the test instead of passing with nothing examined.
        QStringList faults{QStringLiteral("no window was shown")};
        const auto check = [&faults](QWidget* window) {
            if (window && window->isVisible()) {
                faults = unreadableLabels(*window);
            }
        };
        if (which == "setup") {
            // Taken away before the window is shown, so that setup has a missing permission to
            // report.
            w.h.accessibility.trusted = false;
            w.controller().showSetupWindow();
            check(w.setup.window());
        } else if (which == "acknowledgements") {
            // Declared before the window, whose callback refers to it, so the folder is destroyed
            // after the window.
            QTemporaryDir folder;
            AcknowledgementsWindow acknowledgements(w.foreground, [&] { return folder.path(); }, nullptr);
            acknowledgements.showAcknowledgementsWindow();
            check(acknowledgements.window());
        } else if (which == "transcript") {
            w.foreground.showTranscriptResult(QStringLiteral("A transcript of a file."));
            check(w.foreground.transcriptResult().window());
        } else {
            FakeWorkspace workspace;
            HotkeyRecorderWindow recorder({w.foreground, workspace});
            // Has to be set before present(), because the labels can be checked only while the
            // dialog is open. Rejecting it afterwards closes it, so the test can go on to the
            // result.
            recorder.whileOpen = [&](QDialog& window) {
                check(&window);
                window.reject();
            };
            recorder.present(HotkeyChord::optionSpace(), QStringLiteral("Off"), true, true,
                             [](const HotkeyChord&) { return std::optional<QString>(); });
        }
        QVERIFY2(faults.isEmpty(), qPrintable(report(faults)));
    }
};

QTEST_MAIN(TestReadableLabels)
#include "test_readable_labels.moc"
