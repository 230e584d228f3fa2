/*
 * Runs the edits and settings changes of the Windows sections against a DictationController taken
 * from ActionHarness, without creating a view. Each test builds and starts its own harness, then
 * acts through the controller itself, through an editor object that holds a draft, or through a
 * free function such as resetShortcut. Results are read back from the controller, so an editor is
 * tested together with the store's own rules. An optional error that comes back as nullopt means
 * the change was accepted.
 */
#include "../dictation/ActionHarness.h"

#include "windows/ShortcutsSectionModel.h"
#include "windows/VocabularyEditors.h"

#include <QDir>
#include <QFile>

namespace {

// Leaves out the ids, so a comparison made with this covers the texts and their order only.
QStringList wordTexts(const DictationController& session)
{
    QStringList texts;
    for (const VocabularyWord& word : session.vocabularyWords()) {
        texts.append(word.text);
    }
    return texts;
}

// An empty target stays visible as a trailing arrow: the rule for "um" without a replacement reads
// "um→".
QStringList ruleTexts(const DictationController& session)
{
    QStringList texts;
    for (const VocabularyReplacement& rule : session.vocabularyReplacements()) {
        texts.append(rule.from + QStringLiteral("→") + rule.to);
    }
    return texts;
}

}  // namespace

class TestSectionActions : public QObject {
    Q_OBJECT

private slots:
    void countEntriesRemovedByRetention()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        // 700 is chosen to exceed the limit of 500 that applies under "month": 700 - 500 gives the
        // 200 removals expected below, although the entries are all new.
        for (int i = 0; i < 700; ++i) {
            QVERIFY(h.controller->appendHistory(QStringLiteral("words"), std::nullopt, std::nullopt, 1.0));
        }
        const QDateTime now = h.clock.wallNow();
        DictationController& c = *h.controller;
        QCOMPARE(c.countEntriesRemovedByRetention(HistoryRetention::forever, now), 0);
        QCOMPARE(c.countEntriesRemovedByRetention(HistoryRetention::month, now), 200);
        // Entries past the cut-off count too; nothing is changed by counting.
        QCOMPARE(c.countEntriesRemovedByRetention(HistoryRetention::day, now.addDays(2)), 700);
        QCOMPARE(c.history().size(), 700);
        // Setting the retention trims the history at once, and by the number that was counted
        // before: 700 - 200 = 500.
        c.setHistoryRetention(HistoryRetention::month);
        QCOMPARE(c.history().size(), 500);
        QCOMPARE(c.countEntriesRemovedByRetention(HistoryRetention::month, now), 0);
        QCOMPARE(c.countEntriesRemovedByRetention(HistoryRetention::forever, now), 0);
    }

    // Vocabulary edits through the store's rules, as the section's editors make them.
    void wordEditor()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        DictationController& c = *h.controller;
        WordEditor editor;
        editor.draft = QStringLiteral("   ");
        // Saving a draft of spaces stores nothing but still empties the field.
        editor.save(c);
        QVERIFY(c.vocabularyWords().isEmpty());
        QCOMPARE(editor.draft, QString());

        // The third text is trimmed and matches "Kubernetes" without regard to case, so three
        // saves leave two words.
        for (const char* text : {"Sorbelin", "Kubernetes", " kubernetes  "}) {
            editor.draft = QString::fromUtf8(text);
            editor.save(c);
        }
        // The duplicate keeps the first word's id and place, with the new text.
        QCOMPARE(wordTexts(c), (QStringList{"Sorbelin", "kubernetes"}));
        // Copied by value, because the save below rewrites the list and the old id is still needed
        // to tell which word survived.
        const VocabularyWord first = c.vocabularyWords().at(0);
        const VocabularyWord second = c.vocabularyWords().at(1);

        // Editing A to B's key removes B and keeps A in its place.
        editor.edit(first);
        // The title follows the editing state: "Save" while a stored word is being edited, "Add"
        // otherwise. The check after the save shows that saving also ends the edit.
        QCOMPARE(editor.saveTitle(), QStringLiteral("Save"));
        QVERIFY(editor.showsCancel());
        editor.draft = QStringLiteral("KUBERNETES");
        editor.save(c);
        QCOMPARE(c.vocabularyWords(), (QList{VocabularyWord{first.id, "KUBERNETES"}}));
        QCOMPARE(editor.saveTitle(), QStringLiteral("Add"));

        // Editing to blank deletes.
        editor.edit(c.vocabularyWords().at(0));
        editor.draft.clear();
        editor.save(c);
        QVERIFY(c.vocabularyWords().isEmpty());

        // Deleting the edited row resets the editor; deleting another keeps the edit.
        editor.draft = QStringLiteral("one");
        editor.save(c);
        editor.draft = QStringLiteral("two");
        editor.save(c);
        editor.edit(c.vocabularyWords().at(0));
        // The edited word is at index 0 and the removed one at index 1, so the edited word keeps
        // its index for the checks that follow.
        editor.remove(c, c.vocabularyWords().at(1));
        QCOMPARE(editor.editingID, c.vocabularyWords().at(0).id);
        QCOMPARE(editor.draft, QStringLiteral("one"));
        editor.remove(c, c.vocabularyWords().at(0));
        QVERIFY(!editor.editingID);
        QCOMPARE(editor.draft, QString());
        QVERIFY(c.vocabularyWords().isEmpty());
        (void)second;
    }

    void replacementEditor()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        DictationController& c = *h.controller;
        ReplacementEditor editor;
        // A rule needs a "From" text; a filled "To" alone does not make one.
        editor.fromDraft = QStringLiteral("  ");
        editor.toDraft = QStringLiteral("x");
        editor.save(c);
        QVERIFY(c.vocabularyReplacements().isEmpty());

        // Runs of spaces inside "From" shrink to one as well as being trimmed at the ends, so "
        // open   ai " is stored as "open ai".
        editor.fromDraft = QStringLiteral("  open   ai ");
        editor.toDraft = QStringLiteral(" OpenAI ");
        editor.save(c);
        // Only "From" is set here. The save before has emptied toDraft, so this rule gets an empty
        // target, which is shown as "Removed".
        editor.fromDraft = QStringLiteral("um");
        editor.save(c);
        QCOMPARE(ruleTexts(c), (QStringList{"open ai→OpenAI", "um→"}));
        QCOMPARE(replacementTargetText(c.vocabularyReplacements().at(1)), QStringLiteral("Removed"));
        QCOMPARE(editor.fromDraft, QString());
        QCOMPARE(editor.toDraft, QString());

        // An edit with a blank "From" removes the rule.
        editor.edit(c.vocabularyReplacements().at(0));
        QCOMPARE(editor.fromDraft, QStringLiteral("open ai"));
        QCOMPARE(editor.toDraft, QStringLiteral("OpenAI"));
        // toDraft still holds "OpenAI" at this point; the blank "From" alone decides that the rule
        // goes.
        editor.fromDraft = QStringLiteral(" ");
        editor.save(c);
        QCOMPARE(ruleTexts(c), QStringList{"um→"});
        QVERIFY(!editor.editingID);
    }

    // A vocabulary that cannot be written is reported; the change stays and a later save
    // that succeeds writes it.
    void unsavedVocabularyIsReported()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        DictationController& c = *h.controller;
        const QString folder = h.folder.path();
        // A file where the folder of the documents should be: nothing can be written there.
        QVERIFY(h.statisticsWritten());
        // The folder is moved aside, not deleted, so that the same documents can be put back
        // below.
        QVERIFY(QDir().rename(folder, folder + QStringLiteral("-away")));
        // Opening for writing creates the file. It is closed at once, since Windows does not
        // normally let an open file be removed.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        WordEditor editor;
        editor.draft = QStringLiteral("Sorbelin");
        editor.save(c);
        // The failed write does not undo the edit in memory.
        QCOMPARE(wordTexts(c), QStringList{"Sorbelin"});
        QVERIFY(c.vocabularySaveError().has_value());
        QVERIFY(!c.vocabularySaveError()->isEmpty());

        // The blocker has to go first: QDir::rename fails when the target name is taken.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(folder + QStringLiteral("-away"), folder));
        // A different kind of entry is saved now, yet the word from the failed save must reach the
        // file too, so a save writes more than the latest change.
        ReplacementEditor rules;
        rules.fromDraft = QStringLiteral("um");
        rules.save(c);
        QCOMPARE(c.vocabularySaveError(), std::nullopt);
        QFile file(QDir(folder).filePath(QStringLiteral("vocabulary.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Sorbelin"));
    }

    void resetShowsARefusalAndIsIgnoredDuringATake()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        DictationController& c = *h.controller;
        const HotkeyChord resetToggle = shortcutResetChord(ShortcutRole::toggle);
        // Toggle moves to Ctrl+Space and Hold takes the chord that a reset of Toggle would
        // restore. This sets up the clash that makes the reset below fail.
        QCOMPARE(c.setToggleHotkey(HotkeyChord{49, HotkeyChord::control}), std::nullopt);
        QCOMPARE(c.setHoldHotkey(resetToggle), std::nullopt);
        resetShortcut(c, ShortcutRole::toggle);
        QCOMPARE(c.shortcutNotice(), QStringLiteral("Hold to talk uses the same keys as Toggle."));
        // A refused reset leaves the chord in use as it was.
        QCOMPARE(c.hotkey(), (HotkeyChord{49, HotkeyChord::control}));

        // A successful reset clears the notice.
        c.setHoldHotkey(std::nullopt);
        resetShortcut(c, ShortcutRole::toggle);
        QCOMPARE(c.hotkey(), resetToggle);
        QCOMPARE(c.shortcutNotice(), std::nullopt);

        // Cancel gets a chord other than Escape, so that a reset which goes through can be told
        // from one that is ignored.
        QCOMPARE(c.setCancelHotkey(HotkeyChord{96, 0}), std::nullopt);
        c.setStatus(KibStatus::listening(), false);
        QVERIFY(!shortcutButtonsEnabled(c));
        // Called directly although the buttons are disabled: the function has to check for a
        // running take itself.
        resetShortcut(c, ShortcutRole::cancel);
        QCOMPARE(c.cancelHotkey(), (HotkeyChord{96, 0}));
        c.setStatus(KibStatus::idle(), false);
        resetShortcut(c, ShortcutRole::cancel);
        QCOMPARE(c.cancelHotkey(), HotkeyChord::escape());
    }

    // "Allow media control" removes the last outcome at once and shows the new one when it
    // comes back on the main thread.
    void allowMediaControl()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        DictationController& c = *h.controller;
        // An older notice is put in place first, otherwise its removal could not be seen.
        c.setMediaControlNotice(QStringLiteral("earlier"));
        h.media->consentAnswer = QStringLiteral("Open Music or a browser first.");
        c.allowMediaControl();
        QCOMPARE(c.mediaControlNotice(), std::nullopt);
        QVERIFY(h.media->calls.contains(QStringLiteral("request consent")));
        // The answer is delivered only here, which leaves room to check the time between request
        // and answer.
        h.clock.runPending();
        QCOMPARE(c.mediaControlNotice(), QStringLiteral("Open Music or a browser first."));
    }
};

// A QCoreApplication is enough, as no widget is created. The moc output is included after this
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSectionActions)
#include "test_section_actions.moc"
