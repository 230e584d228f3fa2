/*
 * Checks how shortcuts are validated, saved, registered and recorded, and that vocabulary edits
 * reach the disk. A chord passes from the controller through the monitor to the fake hot key
 * system, so the tests look at several layers: the controller's chords and flags, the monitor's
 * references, the identifiers live in the fake and the text in the defaults. Each test starts its
 * own ActionHarness before using it. A chord owned elsewhere must be marked in the fake before the
 * call that tries to register it.
 */
#include "ActionHarness.h"

#include "speech/VocabularyStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Binding = DictationController::ShortcutBinding;

const HotkeyChord kDefaultToggle = HotkeyChord::defaultToggle();
const HotkeyChord kOptionSpace = HotkeyChord::optionSpace();
const HotkeyChord kEscape = HotkeyChord::escape();
const HotkeyChord kLetterA{0, 0};
const HotkeyChord kControlA{0, HotkeyChord::control};
const HotkeyChord kF5{96, 0};
const HotkeyChord kShiftOptionD{2, HotkeyChord::shift | HotkeyChord::option};
const QString kRefused = QStringLiteral("Hotkey failed to register — another app may own it.");

// The chord is first turned into its grab form, because the fake's set of taken keys holds keysyms
// and modifiers, not chords. The function returns void since QVERIFY leaves it with a plain
// return.
void ownedByAnotherApplication(ActionHarness& h, const HotkeyChord& chord)
{
    const auto grab = hotKeyGrabForChord(chord);
    QVERIFY(grab);
    h.hotKeys.ownedElsewhere.insert({grab->keysym, grab->modifiers});
}

// Gives nullopt for a missing key rather than an empty text, so a comparison before and after a
// refusal also notices a key that was written for the first time.
std::optional<QString> storedChordText(ActionHarness& h, const QString& key)
{
    const auto data = h.defaults.dataValue(key);
    if (!data) {
        return std::nullopt;
    }
    return QString::fromUtf8(*data);
}

}  // namespace

class TestShortcutActions : public QObject {
    Q_OBJECT

private slots:
    void setters_data()
    {
        QTest::addColumn<int>("binding");
        QTest::addColumn<HotkeyChord>("chord");
        // Names the role that gets a chord before the call under test; empty means the default
        // chords are enough.
        QTest::addColumn<QString>("setUpFirst");
        QTest::addColumn<bool>("ownedElsewhere");
        QTest::addColumn<QString>("refusal");
        const int toggle = int(Binding::toggle);
        const int hold = int(Binding::hold);
        const int cancel = int(Binding::cancel);
        QTest::newRow("toggle without modifier") << toggle << kLetterA << "" << false
                                                 << "Include Ctrl, Alt, Shift, or Super.";
        // Cancel starts as Escape, so it is moved to Control+A first to create the clash.
        QTest::newRow("toggle on the cancel chord") << toggle << kControlA << "cancel" << false
                                                    << "Cancel uses the same keys as Toggle.";
        QTest::newRow("toggle taken by another app") << toggle << kOptionSpace << "" << true << kRefused;
        QTest::newRow("toggle accepted") << toggle << kOptionSpace << "" << false << "";
        QTest::newRow("hold without modifier") << hold << kF5 << "" << false
                                               << "Include Ctrl, Alt, Shift, or Super.";
        QTest::newRow("hold on the toggle chord") << hold << kDefaultToggle << "" << false
                                                  << "Hold to talk uses the same keys as Toggle.";
        QTest::newRow("hold taken by another app") << hold << kShiftOptionD << "" << true << kRefused;
        QTest::newRow("hold accepted") << hold << kShiftOptionD << "" << false << "";
        QTest::newRow("cancel letter alone") << cancel << kLetterA << "" << false
                                             << "That key cannot be used to cancel.";
        // Hold starts off, so it needs a chord before cancel can clash with it; the toggle row
        // below can use the default chord.
        QTest::newRow("cancel on the hold chord") << cancel << kShiftOptionD << "hold" << false
                                                  << "Cancel uses the same keys as Hold to talk.";
        QTest::newRow("cancel on the toggle chord") << cancel << kDefaultToggle << "" << false
                                                    << "Cancel uses the same keys as Toggle.";
        // Refused although cancel is not kept registered outside a take, so saving has to find out
        // from the system whether the chord is free.
        QTest::newRow("cancel taken by another app") << cancel << kF5 << "" << true << kRefused;
        QTest::newRow("cancel Escape") << cancel << kEscape << "" << false << "";
        QTest::newRow("cancel F5 alone") << cancel << kF5 << "" << false << "";
        QTest::newRow("cancel letter with Control") << cancel << kControlA << "" << false << "";
    }
    void setters()
    {
        QFETCH(int, binding);
        QFETCH(HotkeyChord, chord);
        QFETCH(QString, setUpFirst);
        QFETCH(bool, ownedElsewhere);
        QFETCH(QString, refusal);
        ActionHarness h;
        QVERIFY(h.startWithActions());
        h.controller->registerHotkeys();
        if (setUpFirst == QStringLiteral("hold")) {
            QCOMPARE(h.controller->setHoldHotkey(kShiftOptionD), std::nullopt);
        } else if (setUpFirst == QStringLiteral("cancel")) {
            QCOMPARE(h.controller->setCancelHotkey(kControlA), std::nullopt);
        }
        if (ownedElsewhere) {
            ownedByAnotherApplication(h, chord);
        }
        // Taken after the set-up, so a refusal is compared with the state just before the tested
        // call and not with the defaults.
        const HotkeyChord toggleBefore = h.controller->hotkey();
        const auto holdBefore = h.controller->holdHotkey();
        const HotkeyChord cancelBefore = h.controller->cancelHotkey();
        const QString key = binding == int(Binding::toggle) ? HotkeyChord::toggleKey
                            : binding == int(Binding::hold) ? HotkeyChord::holdKey
                                                            : HotkeyChord::cancelKey;
        const auto storedBefore = storedChordText(h, key);

        const std::optional<QString> answer =
            DictationController::saveRecordedShortcut(h.controller.get(), chord, Binding(binding));

        // No answer means success, read as an empty text to match the table.
        QCOMPARE(answer.value_or(QString()), refusal);
        // A refusal must change nothing: the three chords and the tested role's stored text stay
        // as they were. An accepted chord is stored as the UTF-8 text of its encoded() form.
        if (!refusal.isEmpty()) {
            QCOMPARE(h.controller->hotkey(), toggleBefore);
            QCOMPARE(h.controller->holdHotkey(), holdBefore);
            QCOMPARE(h.controller->cancelHotkey(), cancelBefore);
            QCOMPARE(storedChordText(h, key), storedBefore);
        } else {
            QCOMPARE(storedChordText(h, key), std::optional<QString>(QString::fromUtf8(chord.encoded())));
            QCOMPARE(h.controller->shortcutNotice(), std::nullopt);
        }
        // Outside a take the cancel chord is never left registered.
        QVERIFY(!h.hotKeys.isLive(HotkeyMonitor::cancelIdentifier));
    }

    void recorderOpensOnTheRoleWithItsCurrentChord_data()
    {
        QTest::addColumn<int>("binding");
        QTest::addColumn<HotkeyChord>("current");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("requireModifier");
        QTest::newRow("toggle") << int(Binding::toggle) << kDefaultToggle << "" << true;
        // With hold off there is no chord of its own to show, so the recorder gets the default
        // toggle chord with the label "Off".
        QTest::newRow("hold while off") << int(Binding::hold) << kDefaultToggle << "Off" << true;
        QTest::newRow("cancel") << int(Binding::cancel) << kEscape << "" << false;
    }
    void recorderOpensOnTheRoleWithItsCurrentChord()
    {
        QFETCH(int, binding);
        QFETCH(HotkeyChord, current);
        QFETCH(QString, label);
        QFETCH(bool, requireModifier);
        ActionHarness h;
        QVERIFY(h.startWithActions());
        h.controller->registerHotkeys();
        // Starts false, so the test also fails if whileOpen never runs. Inside it both references
        // must be gone, or a press meant for the recorder could fire the old shortcut.
        bool releasedWhileOpen = false;
        h.recorder.whileOpen = [&] { releasedWhileOpen = !h.monitor.toggleRef() && !h.monitor.holdRef(); };
        h.controller->changeShortcut(Binding(binding));
        QCOMPARE(h.recorder.presented.size(), 1);
        const auto& presented = h.recorder.presented.first();
        QCOMPARE(presented.current, current);
        QCOMPARE(presented.label.value_or(QString()), label);
        QCOMPARE(presented.requireModifier, requireModifier);
        // Escape closes the recorder only for toggle and hold; for cancel, Escape is itself a
        // chord that can be recorded.
        QCOMPARE(presented.escapeCloses, requireModifier);
        QVERIFY(releasedWhileOpen);
        // Closed without a new chord: the old one is registered again.
        QVERIFY(h.monitor.toggleRef().has_value());
        QVERIFY(h.controller->hotkeyRegistered());
        QCOMPARE(h.controller->hotkey(), kDefaultToggle);
    }

    void recorderKeepsOpenOnARefusalAndSavesTheNextChord()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        // The fake recorder offers these in turn: the bare A is refused and the recorder stays
        // open, then Option+Space is accepted.
        h.recorder.chords = {kLetterA, kOptionSpace};
        h.controller->changeToggleShortcut();
        QCOMPARE(h.recorder.refusals, QStringList{QStringLiteral("Include Ctrl, Alt, Shift, or Super.")});
        QCOMPARE(h.controller->hotkey(), kOptionSpace);
        QVERIFY(h.controller->hotkeyRegistered());
    }

    void noChangeWhileATakeRuns()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        // Hold needs a chord before the take, or the ignored call to turn it off could not be told
        // from one that worked.
        QVERIFY(h.controller->setHoldHotkey(kShiftOptionD) == std::nullopt);
        h.pressToggle();
        QCOMPARE(h.controller->status(), KibStatus::listening());
        // Copied once the take runs, so calls made while starting it do not count.
        const QStringList callsBefore = h.hotKeys.calls;
        h.controller->changeShortcut(Binding::toggle);
        QVERIFY(h.recorder.presented.isEmpty());
        h.controller->setHoldHotkey(std::nullopt);
        QCOMPARE(h.controller->holdHotkey(), std::optional<HotkeyChord>(kShiftOptionD));
        QCOMPARE(h.hotKeys.calls, callsBefore);
        // Ends the take and lets its work run out before the harness is destroyed.
        h.controller->cancelTake();
        h.settle();
    }

    void turningHoldOffClearsItsFailureAndNotice()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        QVERIFY(h.controller->setHoldHotkey(kShiftOptionD) == std::nullopt);
        QVERIFY(h.defaults.contains(HotkeyChord::holdKey));
        h.controller->setHoldHotkey(std::nullopt);
        QCOMPARE(h.controller->holdHotkey(), std::nullopt);
        QVERIFY(!h.defaults.contains(HotkeyChord::holdKey));
        // With no chord there is nothing that could fail, so an off hold counts as registered
        // although the fake holds nothing for it.
        QVERIFY(h.controller->holdHotkeyRegistered());
        QVERIFY(!h.hotKeys.isLive(HotkeyMonitor::holdIdentifier));
        QCOMPARE(h.monitor.holdChord(), std::nullopt);
    }

    void registeringPublishesWhatTheSystemAccepted()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        QVERIFY(h.controller->setHoldHotkey(kShiftOptionD) == std::nullopt);
        h.controller->setHoldHotkey(std::nullopt);
        ownedByAnotherApplication(h, kDefaultToggle);
        // The toggle is let go after it is marked as taken, so registerHotkeys() has to ask for it
        // anew and is refused.
        h.monitor.unregisterToggleAndHold();
        h.controller->registerHotkeys();
        QVERIFY(!h.controller->hotkeyRegistered());
        QVERIFY(h.controller->holdHotkeyRegistered());
    }

    void vocabularyEditsAreSavedEveryTime()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        const QString file = QDir(h.folder.path()).filePath(QStringLiteral("vocabulary.json"));
        h.controller->addVocabularyWord(QStringLiteral("Sorbelin"));
        h.controller->addReplacement(QStringLiteral("sore bell in"), QStringLiteral("Sorbelin"));
        QCOMPARE(h.controller->vocabularyWords().size(), 1);
        QCOMPARE(h.controller->vocabularyReplacements().size(), 1);
        // Read back through a separate store, so this checks the file and not the controller's
        // list.
        const QList<VocabularyWord> words = VocabularyStore{file}.load().words;
        QCOMPARE(words.size(), 1);
        QCOMPARE(words.first().text, QStringLiteral("Sorbelin"));

        // An id that is not in the list changes nothing but still writes the file.
        QFile::remove(file);
        h.controller->removeVocabularyWord(QUuid::createUuid());
        QVERIFY(QFile::exists(file));
        QCOMPARE(h.controller->vocabularyWords().size(), 1);

        // Uses the id read from disk, so ids must survive saving and match those in memory for
        // this to remove the word.
        h.controller->removeVocabularyWord(words.first().id);
        h.controller->removeReplacement(h.controller->vocabularyReplacements().first().id);
        const VocabularyDocument stored = VocabularyStore{file}.load();
        QVERIFY(stored.words.isEmpty());
        QVERIFY(stored.replacements.isEmpty());
        QVERIFY(h.controller->vocabularyWords().isEmpty());
    }
};

QTEST_MAIN(TestShortcutActions)
#include "test_shortcut_actions.moc"
