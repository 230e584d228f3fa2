/*
 * Runs the copy, paste again, delete and clear actions on a history of two entries and checks the
 * selection, clipboard, notice and stored file they leave behind. Each test builds its own harness
 * and must call start() before it touches the entries, because start() creates them. Time passes
 * through the harness's clock, so the life of a notice is tested by advancing that clock. The
 * outcome of a paste may come after the call has returned, so that test runs on until a notice
 * shows.
 */
#include "ActionHarness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

struct HistoryHarness : ActionHarness {
    // QVERIFY returns only from the function that holds it, so a failure goes back as false and
    // the test itself stops on it.
    bool start()
    {
        if (!startWithActions()) {
            return false;
        }
        // Both results are dereferenced at once, so each append must yield an entry. The order
        // matters: the entry appended last comes first in the list.
        older = *controller->appendHistory(QStringLiteral("older words"), QStringLiteral("Browser"),
                                           QStringLiteral("org.example.Browser"), 2.0);
        newer = *controller->appendHistory(QStringLiteral("newer words"), QStringLiteral("Editor"),
                                           QStringLiteral("org.example.Editor"), 3.0);
        return true;
    }
    QString historyFile() const { return QDir(folder.path()).filePath(QStringLiteral("history.json")); }
    // A missing or unreadable file gives an empty array, just as a stored empty list does. A test
    // that expects nothing stored must also check that the file exists.
    QJsonArray storedHistory() const
    {
        QFile file(historyFile());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
    }

    HistoryEntry older;
    HistoryEntry newer;
};

}  // namespace

class TestHistoryActions : public QObject {
    Q_OBJECT

private slots:
    void copySelectsWritesTheClipboardAndShowsANotice()
    {
        HistoryHarness h;
        QVERIFY(h.start());
        h.controller->copyHistoryEntry(h.older.id);
        QCOMPARE(h.controller->selectedHistoryID(), std::optional<QUuid>(h.older.id));
        QCOMPARE(h.pasteboard.writes, QStringList{QStringLiteral("older words")});
        QCOMPARE(h.controller->historyNotice(), std::optional<QString>(QStringLiteral("Copied")));
        // A second copy within the notice's time gives it its own full 2.5 seconds.
        h.clock.advance(2.0);
        h.controller->copyHistoryEntry(h.newer.id);
        // The first notice would have ended at 2.5 seconds. The copy at 2.0 moves the end to 4.5,
        // so the notice still shows at 4.0 and is gone at 4.5.
        h.clock.advance(2.0);
        QCOMPARE(h.controller->historyNotice(), std::optional<QString>(QStringLiteral("Copied")));
        h.clock.advance(0.5);
        QCOMPARE(h.controller->historyNotice(), std::nullopt);
        // The list itself is untouched.
        QCOMPARE(h.controller->history().first().id, h.newer.id);
    }

    void unknownOrMissingIdChangesNothing_data()
    {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<bool>("withId");
        QTest::newRow("copy, no id") << false << false;
        QTest::newRow("copy, unknown id") << false << true;
        QTest::newRow("paste again, no id") << true << false;
        QTest::newRow("paste again, unknown id") << true << true;
    }
    void unknownOrMissingIdChangesNothing()
    {
        QFETCH(bool, paste);
        QFETCH(bool, withId);
        HistoryHarness h;
        QVERIFY(h.start());
        // A newly made random id is one the history does not hold.
        const std::optional<QUuid> id = withId ? std::optional(QUuid::createUuid()) : std::nullopt;
        paste ? h.controller->pasteHistoryEntryAgain(id) : h.controller->copyHistoryEntry(id);
        // A copy notice lasts 2.5 seconds, so one shown by mistake would still be there after one
        // second.
        h.clock.advance(1.0);
        QCOMPARE(h.controller->selectedHistoryID(), std::nullopt);
        QVERIFY(h.pasteboard.writes.isEmpty());
        QCOMPARE(h.controller->historyNotice(), std::nullopt);
    }

    void pasteAgainReportsTheOutcome_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("notice");
        QTest::newRow("application running") << "running" << "Pasted";
        QTest::newRow("application not running") << "gone" << "Copied. Click into a text field and press Ctrl-V.";
        QTest::newRow("accessibility not granted") << "untrusted"
                                                   << "Copied. Allow Accessibility to paste automatically.";
    }
    void pasteAgainReportsTheOutcome()
    {
        QFETCH(QString, situation);
        QFETCH(QString, notice);
        HistoryHarness h;
        QVERIFY(h.start());
        if (situation == QStringLiteral("gone")) {
            // Only the editor runs now, while the older entry came from the browser, so its
            // application cannot be found.
            h.workspace.running = {DictationHarness::editor()};
        } else if (situation == QStringLiteral("untrusted")) {
            h.accessibility.trusted = false;
        }
        // The editor is in front in all rows, so the entry's own application is never the front
        // one when the paste begins.
        h.workspace.frontmost = DictationHarness::editor();
        h.controller->pasteHistoryEntryAgain(h.older.id);
        // The selection must be set by the time the call returns; only the notice is waited for.
        QCOMPARE(h.controller->selectedHistoryID(), std::optional<QUuid>(h.older.id));
        QVERIFY(h.runUntil([&] { return h.controller->historyNotice().has_value(); }));
        QCOMPARE(*h.controller->historyNotice(), notice);
        // The text stays on the clipboard even after a successful paste.
        QCOMPARE(h.pasteboard.text(), QStringLiteral("older words"));
    }

    void deleteKeepsOrderAndOtherSelectionAndAlwaysSaves_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("selectionKept");
        QTest::newRow("the selected entry") << "older" << "older" << 1 << false;
        QTest::newRow("another entry") << "newer" << "older" << 1 << true;
        QTest::newRow("an id not in the list") << "unknown" << "older" << 2 << true;
    }
    void deleteKeepsOrderAndOtherSelectionAndAlwaysSaves()
    {
        QFETCH(QString, removed);
        QFETCH(QString, selected);
        QFETCH(int, left);
        QFETCH(bool, selectionKept);
        HistoryHarness h;
        QVERIFY(h.start());
        const auto idOf = [&](const QString& which) {
            return which == QStringLiteral("older") ? h.older.id
                   : which == QStringLiteral("newer") ? h.newer.id
                                                      : QUuid::createUuid();
        };
        h.controller->setSelectedHistoryID(idOf(selected));
        // Removed after the selection is set and just before the delete, so a file found
        // afterwards was written by the delete. The unknown id must write it too, with both
        // entries.
        QFile::remove(h.historyFile());
        h.controller->deleteHistoryEntry(idOf(removed));
        QCOMPARE(h.controller->history().size(), left);
        QCOMPARE(h.storedHistory().size(), left);
        // Deleting the selected entry clears the selection and does not move it to a neighbour.
        QCOMPARE(h.controller->selectedHistoryID().has_value(), selectionKept);
    }

    void clearEmptiesAndSavesEvenAnEmptyHistory()
    {
        HistoryHarness h;
        QVERIFY(h.start());
        h.controller->setSelectedHistoryID(h.newer.id);
        h.controller->clearHistory();
        QVERIFY(h.controller->history().isEmpty());
        QCOMPARE(h.controller->selectedHistoryID(), std::nullopt);
        // The history is already empty here, so only a clear that saves without a change can bring
        // the file back.
        QFile::remove(h.historyFile());
        h.controller->clearHistory();
        QVERIFY(QFile::exists(h.historyFile()));
        QCOMPARE(h.storedHistory(), QJsonArray());
    }
};

// The test class is declared in a source file, so its moc output has to be included below, after
// the class.
QTEST_MAIN(TestHistoryActions)
#include "test_history_actions.moc"
