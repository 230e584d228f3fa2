/*
 * Drives the section views as a user would, by finding controls through their names, operating
 * them, and checking both the controller and what the view then shows. Each view is built on the
 * controller of a started ActionHarness and follows later changes to it, so a test may act on
 * either side and look at the other. Many tests never show the view and ask only whether a control
 * would be visible in it; those that depend on layout, focus or drawing show it first. Two tests
 * call no controller action: one compares the home card's icons and one calls the line-wrapping
 * function directly.
 */
#include "../dictation/ActionHarness.h"

#include "DocumentFixtures.h"

#include "windows/GeneralSectionModel.h"
#include "windows/GeneralSectionView.h"
#include "windows/HistorySectionModel.h"
#include "windows/HistorySectionView.h"
#include "windows/HomeSectionView.h"
#include "windows/ModelsSectionView.h"
#include "windows/ShortcutsSectionView.h"
#include "windows/SoundSectionView.h"
#include "windows/SymbolIcons.h"
#include "windows/ShortcutsSectionModel.h"
#include "windows/VocabularySectionView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

// The control of the view with that accessible name or text.
template <typename Widget>
Widget* control(QWidget& view, const QString& name)
{
    // The match is exact, so "Delete" does not find "Delete um", and the first match wins. For a
    // widget that is not a button the cast gives null and only the accessible name counts. Hidden
    // controls are found too, and a caller that goes on to use the result needs it not to be null.
    for (Widget* each : view.findChildren<Widget*>()) {
        const auto* button = qobject_cast<QAbstractButton*>(each);
        if (each->accessibleName() == name || (button && button->text() == name)) {
            return each;
        }
    }
    return nullptr;
}

QStringList itemTexts(const QComboBox& box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i) {
        texts.append(box.itemText(i));
    }
    return texts;
}

// The label that shows the text, visible in its view.
bool shows(QWidget& view, const QString& text)
{
    // isVisibleTo asks whether the label would be seen if the view were shown, so this works on
    // views that were never opened.
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(&view)) {
            return true;
        }
    }
    return false;
}

}  // namespace

class TestSectionViews : public QObject {
    Q_OBJECT

private slots:
    // 700 recent transcripts under Forever; "1 month" asks to delete 200, Cancel keeps all.
    void historyRetentionConfirmation()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        for (int i = 0; i < 700; ++i) {
            h.controller->appendHistory(QStringLiteral("entry %1").arg(i), QStringLiteral("Editor"), std::nullopt, 1);
        }
        HistorySectionView view(*h.controller);
        auto* picker = control<QComboBox>(view, "Keep for");
        QVERIFY(picker);
        // Cancel comes first because it must leave all 700 entries in place for the pass that
        // deletes.
        for (const bool confirm : {false, true}) {
            // setCurrentIndex does not emit activated, which QComboBox sends for a user's choice
            // only, so both steps are needed to imitate one.
            picker->setCurrentIndex(2);
            emit picker->activated(2);  // "1 month"
            // The emit above has already returned, so the box is open without blocking and its
            // buttons can be clicked from here.
            auto* box = qobject_cast<QMessageBox*>(view.confirmation());
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("Delete 200 transcripts?"));
            QCOMPARE(box->informativeText(), QStringLiteral("1 month will delete 200 entries from this computer."));
            // While the question is open the picker shows the retention still in force, not the
            // one asked about.
            QCOMPARE(picker->currentText(), QStringLiteral("Forever"));
            control<QPushButton>(*box, confirm ? "Delete" : "Cancel")->click();
            QCOMPARE(h.controller->history().size(), confirm ? 500 : 700);
            QCOMPARE(picker->currentText(), confirm ? QStringLiteral("1 month") : QStringLiteral("Forever"));
        }
        // Back to Forever deletes nothing: at once, without a confirmation.
        emit picker->activated(3);
        QVERIFY(!view.confirmation());
        QCOMPARE(h.controller->historyRetention(), HistoryRetention(HistoryRetention::forever));
    }

    void historyListAndSearch()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        HistorySectionView view(*h.controller);
        // The view is built on an empty history, so the entries added below also test that it
        // follows the controller.
        QVERIFY(shows(view, "No transcripts yet."));
        QVERIFY(!control<QPushButton>(view, "Clear all")->isEnabled());
        // The returned entry is kept for its id, which is compared with the selection later.
        const HistoryEntry entry =
            *h.controller->appendHistory(QStringLiteral("hello world"), QStringLiteral("Editor"), std::nullopt, 1);
        // This entry has no app name but has an app identifier, so the two searches below each
        // match one entry by a different field.
        h.controller->appendHistory(QStringLiteral("other"), std::nullopt, QStringLiteral("org.example.Mail"), 1);
        auto* list = control<QListWidget>(view, "Transcripts");
        QCOMPARE(list->count(), 2);
        auto* search = control<QLineEdit>(view, "Search");
        // The query is trimmed and compared without regard to case, and it matches the app name
        // although the text does not contain it.
        search->setText(QStringLiteral("  EDITOR "));
        QCOMPARE(list->count(), 1);
        search->setText(QStringLiteral("example.mail"));
        QCOMPARE(list->count(), 1);
        search->setText(QStringLiteral("nothing like it"));
        QVERIFY(shows(view, "No matches."));
        // A query of spaces counts as none and brings the whole list back.
        search->setText(QStringLiteral("   "));
        QCOMPARE(list->count(), 2);
        QVERIFY(!control<QPushButton>(view, "Delete")->isEnabled());
        // The newest entry is at the top, so row 1 is "hello world", the one added first.
        list->setCurrentRow(1);
        QCOMPARE(h.controller->selectedHistoryID(), entry.id);
        control<QPushButton>(view, "Delete")->click();
        QCOMPARE(list->count(), 1);
        // Deleting leaves no entry selected, and the button needs a selection.
        QVERIFY(!control<QPushButton>(view, "Delete")->isEnabled());
    }

    // Each row of the "Get started" card leads with its symbol, in the card's order.
    void homeCardRowsShowTheirSymbols()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        HomeSectionView view(*h.controller);
        QStringList shown;
        // The marks are found by object name. The final comparison relies on findChildren giving
        // them in the order in which the card added them.
        for (const QLabel* mark : view.findChildren<QLabel*>(QStringLiteral("symbol"))) {
            const QImage image = mark->pixmap().toImage();
            QVERIFY(!image.isNull());
            for (const char* symbol : {"mic", "text.book.closed", "keyboard", "square.stack"}) {
                // Each candidate is drawn at the size of the mark and compared pixel by pixel. A
                // mark that matches none adds nothing and one that matches two adds both, so
                // either case makes the list differ.
                if (symbolIcon(QString::fromUtf8(symbol)).pixmap(mark->pixmap().size()).toImage() == image) {
                    shown << QString::fromUtf8(symbol);
                }
            }
        }
        QCOMPARE(shown, (QStringList{"mic", "text.book.closed", "keyboard", "square.stack"}));
    }

    // A row shows its text in at most three lines as they wrap at the row's width.
    void historyRowLines_data()
    {
        // The trailing space of the last repetition is trimmed, so the paragraph ends in a word.
        const QString paragraph = QStringLiteral("words spoken into the microphone ").repeated(30).trimmed();
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");  // "…" at the end: the line is shortened there
        QTest::newRow("one short line") << "hello world" << QStringList{"hello world"};
        QTest::newRow("three lines") << "one\ntwo\nthree" << QStringList{"one", "two", "three"};
        // The third line would fit as it is, but it gets the sign because more text follows.
        QTest::newRow("five lines") << "one\ntwo\nthree\nfour\nfive" << QStringList{"one", "two", "three…"};
        // An entry that is only "…" leaves an empty prefix to compare, which any line meets. Where
        // exactly the words wrap depends on the font, so only the start of the first line is
        // fixed.
        QTest::newRow("one long paragraph") << paragraph << QStringList{"words spoken into the microphone…", "…", "…"};
        QTest::newRow("a short line over a long one") << "Dear Sam,\n" + paragraph
                                                      << QStringList{"Dear Sam,", "words spoken into the microphone…",
                                                                     "…"};
        // Empty text still gives one line and not an empty list.
        QTest::newRow("no text") << "" << QStringList{""};
    }
    void historyRowLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFont font;
        // A size in pixels keeps the text's width independent of the screen's resolution.
        font.setPixelSize(13);
        const int width = 300;
        const QStringList shown = ::historyRowLines(text, font, width);
        // A failed QCOMPARE returns from the test, so the loop below can index both lists safely.
        QCOMPARE(shown.size(), lines.size());
        const QFontMetrics metrics(font);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QVERIFY2(metrics.horizontalAdvance(shown[i]) <= width, qPrintable(shown[i]));
            // A wrapped line is the text from where the line before ended; only the last is cut.
            if (lines[i].endsWith(QStringLiteral("…"))) {
                // The expected line without its "…" is the prefix. A middle line that wraps has no
                // such sign in the result, which is why only its start is compared.
                QVERIFY2(shown[i].startsWith(lines[i].chopped(1)), qPrintable(shown[i]));
            } else {
                QCOMPARE(shown[i], lines[i]);
            }
        }
        const bool cut = lines.last().endsWith(QStringLiteral("…")) && lines.size() == 3;
        // Checked in both directions: a text that was cut must end in the sign, and one that fits
        // must not.
        QCOMPARE(shown.last().endsWith(QStringLiteral("…")), cut);
        // Nothing of the text is left out before the cut.
        QString joined = shown.join(u' ');
        // The lines were joined with spaces, which puts back the space lost at each wrap. Without
        // the sign, "one two three" must then be how the flattened "one two three four five"
        // begins.
        if (cut) {
            joined.chop(1);
        }
        QString flat = text;
        flat.replace(u'\n', u' ');
        QVERIFY2(flat.startsWith(joined), qPrintable(joined));
    }

    // The rows as drawn: a text that wraps past three lines is cut there, as one written in
    // more lines is, and the caption under it is in the secondary colour.
    void historyRowsAsDrawn()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        const QString paragraph = QStringLiteral("words spoken into the microphone ").repeated(40).trimmed();
        // Added from the shortest to the paragraph, so that the paragraph ends up in row 0 and
        // "hello" in row 3.
        for (const QString& text : {QStringLiteral("hello"), QStringLiteral("one\ntwo\nthree"),
                                    QStringLiteral("one\ntwo\nthree\nfour\nfive"), paragraph}) {
            QVERIFY(h.controller->appendHistory(text, QStringLiteral("Editor"), std::nullopt, 1));
        }
        HistorySectionView view(*h.controller);
        view.resize(640, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* list = control<QListWidget>(view, "Transcripts");
        QCOMPARE(list->count(), 4);
        // Newest first.
        const auto height = [list](int row) { return list->visualItemRect(list->item(row)).height(); };
        // Rows 0 to 2 hold the paragraph, the five lines and the three lines. All take three lines
        // of text, so their heights must be equal, while "hello" needs one line and less height.
        const int paragraphRow = height(0);
        QCOMPARE(height(1), paragraphRow);
        QCOMPARE(height(2), paragraphRow);
        QVERIFY(height(3) < paragraphRow);

        // The ink of the one-line row: its text line, then the caption line in a lighter colour.
        const QImage shot = list->viewport()->grab().toImage();
        const QRect row = list->visualItemRect(list->item(3));
        // The background is sampled near the top right corner of the row, away from the text; each
        // pixel that differs from it counts as ink.
        const QRgb paper = shot.pixel(row.right() - 1, row.top() + 1);
        QList<std::pair<int, int>> inkLines;  // per run of rows with ink: its darkest grey
        bool inInk = false;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            // qGray gives at most 255, so 256 marks a pixel row without ink.
            int darkest = 256;
            for (int x = row.left(); x < row.right(); ++x) {
                if (shot.pixel(x, y) != paper) {
                    darkest = std::min(darkest, qGray(shot.pixel(x, y)));
                }
            }
            // A row with ink after one without opens a new run. Further rows only darken the run's
            // value, and a blank row closes it.
            if (darkest < 256 && !inInk) {
                inkLines.append({y, darkest});
            } else if (darkest < 256) {
                inkLines.last().second = std::min(inkLines.last().second, darkest);
            }
            inInk = darkest < 256;
        }
        // One run for the text and one for the caption, which needs at least one blank pixel row
        // between them.
        QCOMPARE(inkLines.size(), 2);
        // A higher grey is lighter. The margin of 40 asks for a clear difference: with text at 0
        // the caption must be above 40.
        QVERIFY2(inkLines[1].second > inkLines[0].second + 40,
                 qPrintable(QStringLiteral("text %1, caption %2").arg(inkLines[0].second).arg(inkLines[1].second)));
    }

    void soundPickers()
    {
        ActionHarness h;
        h.cues.systemSounds = {QStringLiteral("bell"), QStringLiteral("complete")};
        // The stored settings are put in place before the harness starts, so that the controller
        // finds them as if left from an earlier run.
        h.defaults.setString(QStringLiteral("kib.inputDeviceUID"), QStringLiteral("gone-mic"));
        h.defaults.setString(QStringLiteral("kib.cueFinish"), QStringLiteral("system:Basso"));
        QVERIFY(h.startWithActions());
        h.controller->refreshPermissions();
        SoundSectionView view(*h.controller, h.cues, h.defaults);
        auto* microphone = control<QComboBox>(view, "Microphone");
        QCOMPARE(itemTexts(*microphone), (QStringList{"System Default (USB Microphone)", "USB Microphone",
                                                      "Saved microphone (unplugged)"}));
        // The row for the missing microphone is the selected one, not the system default that is
        // used in its place.
        QCOMPARE(microphone->currentIndex(), 2);
        // The system default row removes the saved choice itself.
        emit microphone->activated(0);
        QCOMPARE(h.controller->savedInputUID(), std::nullopt);
        // The key is gone, not stored as an empty string. The row for the unplugged microphone
        // goes with it, from three rows to two.
        QVERIFY(!h.defaults.contains(QStringLiteral("kib.inputDeviceUID")));
        QCOMPARE(microphone->count(), 2);

        // A stored system sound that left the folder is still listed, selected, in order.
        auto* stop = control<QComboBox>(view, "Stop");
        QCOMPARE(stop->currentText(), QStringLiteral("Basso"));
        // The first 12 items are skipped; the check begins with the unnamed item in front of
        // "freedesktop".
        QCOMPARE(itemTexts(*stop).mid(12), (QStringList{"", "freedesktop", "Basso", "bell", "complete"}));

        auto* sounds = control<QCheckBox>(view, "Play start and stop sounds");
        h.controller->setCueStart(CueChoice::none());
        // The start cue is off, but the stop cue is still "Basso", and one of them is enough to
        // keep the box checked.
        QVERIFY(sounds->isChecked());
        control<QPushButton>(view, "Preview stop")->click();
        QCOMPARE(h.cues.played.last(), QStringLiteral("finish system:Basso"));
        QVERIFY(!control<QPushButton>(view, "Preview start")->isEnabled());
        h.controller->setCueFinish(CueChoice::none());
        QVERIFY(!sounds->isChecked());
        QVERIFY(!stop->isEnabled());
        QVERIFY(!control<QPushButton>(view, "Preview stop")->isEnabled());
        // With both cues at "none" there is no earlier choice to return to, so switching on gives
        // both the whoosh.
        sounds->click();
        QCOMPARE(h.controller->cueStart(), CueChoice::kib(KibCue::whoosh));
        QCOMPARE(h.controller->cueFinish(), CueChoice::kib(KibCue::whoosh));

        h.controller->setStatus(KibStatus::listening(), false);
        // A take locks the microphone only; the cues can still be changed while it runs.
        QVERIFY(!microphone->isEnabled());
        QVERIFY(stop->isEnabled() && sounds->isEnabled());
        h.controller->setStatus(KibStatus::idle(), false);
    }

    // A screen reader switches a control with its toggle action, which changes it without a
    // click; the setting follows all the same.
    void switchesFollowAScreenReadersToggle()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        SoundSectionView sound(*h.controller, h.cues, h.defaults);
        GeneralSectionView general(*h.controller, {});
        // Performs the toggle through the accessibility interface, as a screen reader does. A
        // failed QVERIFY in here returns from the lambda only, but the test is still marked as
        // failed.
        const auto toggle = [](QWidget* widget) {
            QAccessibleInterface* accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
            QVERIFY(accessible && accessible->actionInterface());
            QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        };
        toggle(control<QCheckBox>(sound, "Play start and stop sounds"));
        QCOMPARE(h.controller->cueStart(), CueChoice::none());
        QCOMPARE(h.controller->cueFinish(), CueChoice::none());
        toggle(control<QCheckBox>(sound, "Play start and stop sounds"));
        QCOMPARE(h.controller->cueStart(), CueChoice::kib(KibCue::whoosh));
        toggle(control<QCheckBox>(general, "Pause media while dictating"));
        QVERIFY(!h.controller->pauseMediaWhileDictating());
        // The value is read first, so the check does not depend on which way this setting starts.
        const bool silenceStop = h.controller->autoStopOnSilence();
        toggle(control<QCheckBox>(general, silenceStopTitle()));
        QCOMPARE(h.controller->autoStopOnSilence(), !silenceStop);
        // The style is chosen with a push button. Qt offers the toggle action for a checkable
        // button, so this also needs the button to be checkable.
        toggle(control<QPushButton>(general, "Style Mini"));
        QCOMPARE(h.controller->recordingWindowStyle(), RecordingWindowStyle::mini);
    }

    void shortcutsRows()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        ShortcutsSectionView view(*h.controller);
        QCOMPARE(control<QLabel>(view, "Hold to talk shortcut")->text(), QStringLiteral("Off"));
        // Its name would hide the value from a screen reader, which reads the description.
        QCOMPARE(control<QLabel>(view, "Hold to talk shortcut")->accessibleDescription(), QStringLiteral("Off"));
        // Hold to talk has no chord yet, so there is nothing to turn off.
        QVERIFY(!control<QPushButton>(view, "Turn Off Hold to talk")->isEnabled());
        QCOMPARE(h.controller->setToggleHotkey(HotkeyChord{49, HotkeyChord::control}), std::nullopt);
        // Hold now has the chord that Toggle's reset would restore, so the click below is refused
        // and shows the notice.
        QCOMPARE(h.controller->setHoldHotkey(shortcutResetChordForTests()), std::nullopt);
        control<QPushButton>(view, "Reset Toggle")->click();
        QVERIFY(shows(view, "Hold to talk uses the same keys as Toggle."));
        control<QPushButton>(view, "Turn Off Hold to talk")->click();
        // Turning Hold off removes the clash and the notice with it. The label still exists and is
        // only hidden, which is why it can be looked up here.
        QVERIFY(!control<QLabel>(view, "Shortcut notice")->isVisibleTo(&view));
        h.controller->setStatus(KibStatus::listening(), false);
        QVERIFY(!control<QPushButton>(view, "Change… Toggle")->isEnabled());
        QVERIFY(!control<QPushButton>(view, "Reset Cancel")->isEnabled());
        h.controller->setStatus(KibStatus::idle(), false);
        // "Change…" opens the recorder once the click has returned.
        control<QPushButton>(view, "Change… Cancel")->click();
        // Nothing has been presented while the click is still being handled; the next line runs
        // the event loop until the recorder appears or the wait times out.
        QVERIFY(h.recorder.presented.isEmpty());
        QTRY_COMPARE(h.recorder.presented.size(), 1);
        // Cancel may be a single key, as its default Escape is, so the recorder must not ask for a
        // modifier.
        QVERIFY(!h.recorder.presented.first().requireModifier);
    }

    void vocabularyEditor()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        VocabularySectionView view(*h.controller);
        QVERIFY(shows(view, "No custom words yet."));
        auto* field = control<QLineEdit>(view, "Custom word");
        QTest::keyClicks(field, QStringLiteral("Sorbelin"));
        // In the word field Return saves the word and empties the field, unlike in the replacement
        // fields below.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(h.controller->vocabularyWords().size(), 1);
        QCOMPARE(field->text(), QString());
        QVERIFY(!shows(view, "No custom words yet."));
        // Return in the replacement fields saves nothing.
        auto* from = control<QLineEdit>(view, "From");
        QTest::keyClicks(from, QStringLiteral("um"));
        QTest::keyClick(from, Qt::Key_Return);
        QVERIFY(h.controller->vocabularyReplacements().isEmpty());
        control<QPushButton>(view, "Add replacement")->click();
        // Lets the view finish its pending work before the new row is looked for.
        QCoreApplication::processEvents();
        QVERIFY(shows(view, "Removed"));
        control<QPushButton>(view, "Edit um")->click();
        QCOMPARE(from->text(), QStringLiteral("um"));
        QVERIFY(control<QPushButton>(view, "Cancel replacement edit")->isVisibleTo(&view));
        // The rule being deleted is the one in the editor, so the fields are emptied and Cancel is
        // hidden again.
        control<QPushButton>(view, "Delete um")->click();
        QCOMPARE(from->text(), QString());
        QVERIFY(!control<QPushButton>(view, "Cancel replacement edit")->isVisibleTo(&view));
    }

    // A thousand rules: the rows near the view exist, the others are made as the view scrolls
    // to them, and Tab still goes down the rows to the editor under them.
    void vocabularyManyRules()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        const QList<VocabularyReplacement> rules = replacementRulesOf(1000);
        h.controller->setVocabularyReplacements(rules);
        VocabularySectionView view(*h.controller);
        view.resize(700, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Returns null when the rule has no row at the moment, so this tells whether a row exists,
        // not only whether it can be seen.
        const auto rowOf = [&view](const VocabularyReplacement& rule) {
            return control<QPushButton>(view, QStringLiteral("Edit ") + rule.from);
        };
        QVERIFY(rowOf(rules.first()));
        QVERIFY(!rowOf(rules.last()));
        // With an Edit and a Delete button per rule, a thousand full rows would have at least 2000
        // buttons.
        QVERIFY(view.findChildren<QPushButton*>().size() < 200);

        QScrollBar* scroll = view.findChild<QScrollArea*>()->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        // Rows that left the view may be waiting for deleteLater, and findChildren would still
        // find them. Sending the deferred deletes makes the check for the first row reliable.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QPushButton* last = rowOf(rules.last());
        QVERIFY(last && last->isVisible());
        QVERIFY(!rowOf(rules.first()));
        // Placed where the scroll area shows it.
        QWidget* viewport = view.findChild<QScrollArea*>()->viewport();
        // The button's centre is converted to viewport coordinates, because isVisible is also true
        // for a widget that is scrolled out of sight.
        QVERIFY(viewport->rect().contains(last->mapTo(viewport, last->rect().center())));

        // Focus is put on the last button of the last row, so that a single Tab has to leave the
        // rows.
        control<QPushButton>(view, QStringLiteral("Delete ") + rules.last().from)->setFocus();
        // The key goes to the widget that really has the focus, so the test also needs setFocus to
        // have worked.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), control<QLineEdit>(view, "From"));
        control<QPushButton>(view, QStringLiteral("Delete ") + rules.last().from)->click();
        QCOMPARE(h.controller->vocabularyReplacements().size(), 999);
    }

    void modelsRows()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        ModelsSectionView view(*h.controller);
        view.show();
        QCoreApplication::processEvents();
        // Without a model there would be no rows, and the checks of their buttons below would say
        // little.
        QVERIFY(!h.controller->modelLibrary().isEmpty());
        QVERIFY(shows(view, "Default"));
        QVERIFY(control<QPushButton>(view, "Reload current model")->isEnabled());
        h.controller->setStatus(KibStatus::listening(), false);
        QVERIFY(!control<QPushButton>(view, "Reload current model")->isEnabled());
        // During a take no visible button may be enabled. Hidden ones are passed over, since their
        // enabled state has no effect.
        for (QPushButton* button : view.findChildren<QPushButton*>()) {
            QVERIFY(!button->isVisibleTo(&view) || !button->isEnabled());
        }
        h.controller->setStatus(KibStatus::idle(), false);
    }

private:
    // Kept out of the private slots, because Qt Test would otherwise treat it as a candidate test
    // function.
    static HotkeyChord shortcutResetChordForTests() { return shortcutResetChord(ShortcutRole::toggle); }
};

// Widgets, fonts and pixmaps need a full QApplication, which this macro creates, unlike the
// guiless one.
QTEST_MAIN(TestSectionViews)
#include "test_section_views.moc"
