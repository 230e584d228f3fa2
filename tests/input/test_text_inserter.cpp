/*
 * Runs insertions against a simulated desktop and checks the outcome reported, what is left on the
 * pasteboard and which paste keystrokes went out. A test typically describes the focused element,
 * names the target application and starts an insertion. The inserter then lets the desktop settle,
 * reads the text before the caret, adapts and copies its own text, and posts the keystroke once
 * held modifiers are released, provided the target is still in front. Time is the fixture's clock,
 * moved by hand or by finish(). Tests build their own fixture, because the target and the recent
 * insertion persist inside one.
 */
#include "InserterFixture.h"
#include "platform/SerialExecutor.h"

#include <QtTest>

using platform::Accessibility;
using platform::PasteKeystroke;

using Outcome = InsertionOutcome;

namespace {

constexpr qint64 editorPid = 100;
constexpr qint64 otherPid = 200;

// One insertion at the end of a take: what the desktop shows, and what should come of it.
struct Decision {
    // The defaults describe a trusted editor with one window and a focused text field, so a row
    // names only what differs. Designated initializers must follow the order of declaration, and
    // decisions() unpacks the fields by position, so a new or moved field has to be carried over
    // to both.
    QString windowClass = "kwrite";
    bool trusted = true;
    QString focus = "field";       // "field", "none", "failed", "absent" (not on the bus)
    QString role = "AXTextField";  // empty: the focused element has no readable role
    int windowCount = 1;           // -1: unreadable
    // Empty stands for unreadable, so a row cannot describe a field that is readable but empty.
    // Tests further down that need one pass an empty string to focusField() themselves.
    QString value{};               // empty: no readable value
    int caret = -1;                // -1: none readable
    Outcome outcome = Outcome::pasted;
    QString pasteboard{};
    QString keystroke{};           // "", "ctrl+v", "ctrl+shift+v"
};

}  // namespace

// Qt Test stores column values by meta type, so Decision must be declared to Qt before addColumn
// uses it. The macro specializes a Qt template and has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Decision)

class TestTextInserter : public QObject {
    Q_OBJECT

private slots:
    // What one insertion at the end of a take does, by what the desktop shows.
    void decisions_data()
    {
        QTest::addColumn<Decision>("row");
        // A row that expects this variable expects the text unadapted. It must stay equal to the
        // literal that decisions() inserts.
        const QString text = QStringLiteral("this works");
        // "Hello world." has 12 characters, so caret 12 is right behind the period. That calls for
        // a space and starts a sentence, hence " This works".
        QTest::newRow("field after a sentence")
            << Decision{.role = "AXTextArea", .value = "Hello world.", .caret = 12, .pasteboard = " This works",
                        .keystroke = "ctrl+v"};
        QTest::newRow("mid-sentence after a word")
            << Decision{.value = "and so", .caret = 6, .pasteboard = " this works", .keystroke = "ctrl+v"};
        QTest::newRow("caret at the start")
            << Decision{.value = "Later text", .caret = 0, .pasteboard = "This works", .keystroke = "ctrl+v"};
        QTest::newRow("after a space")
            << Decision{.value = "Done. ", .caret = 6, .pasteboard = "This works", .keystroke = "ctrl+v"};
        // The opener suppresses the space, and "see (" does not end a sentence, so the text goes
        // out as it came, although it was examined.
        QTest::newRow("after an opening parenthesis")
            << Decision{.value = "see (", .caret = 5, .pasteboard = "this works", .keystroke = "ctrl+v"};
        // Without trust the context is not used: after "Hello." the adapted text would have been "
        // This works".
        QTest::newRow("not trusted: unchanged, nothing posted")
            << Decision{.trusted = false, .value = "Hello.", .caret = 6, .outcome = Outcome::copiedNotTrusted,
                        .pasteboard = text};
        QTest::newRow("any role outside a file manager")
            << Decision{.role = "list", .value = "x.", .caret = 2, .pasteboard = " This works", .keystroke = "ctrl+v"};
        // A window count of zero holds back the keystroke only. The text is still adapted to the
        // field, so a manual paste fits.
        QTest::newRow("no windows: skipped")
            << Decision{.windowCount = 0, .value = "Hello.", .caret = 6, .outcome = Outcome::copied,
                        .pasteboard = " This works"};
        QTest::newRow("nothing focused")
            << Decision{.focus = "none", .role = "", .pasteboard = text, .keystroke = "ctrl+v"};
        // An unreadable window count is not taken as zero, so the keystroke still goes out. Two
        // rows down the same failed focus with a count of 0 ends as a copy.
        QTest::newRow("focus unreadable")
            << Decision{.focus = "failed", .role = "", .windowCount = -1, .pasteboard = text, .keystroke = "ctrl+v"};
        QTest::newRow("not on the accessibility bus")
            << Decision{.windowClass = "xterm-less", .focus = "absent", .role = "", .windowCount = -1,
                        .pasteboard = text, .keystroke = "ctrl+v"};
        QTest::newRow("focus unreadable, no windows")
            << Decision{.focus = "failed", .role = "", .windowCount = 0, .outcome = Outcome::copied, .pasteboard = text};
        // A file manager is treated more strictly than other applications: nothing focused there
        // means no keystroke, while the editor in the row "nothing focused" gets one.
        QTest::newRow("file manager, nothing focused")
            << Decision{.windowClass = "Nautilus", .focus = "none", .role = "", .outcome = Outcome::copied,
                        .pasteboard = text};
        QTest::newRow("file manager, file list")
            << Decision{.windowClass = "org.gnome.Nautilus", .role = "table", .outcome = Outcome::copied,
                        .pasteboard = text};
        QTest::newRow("file manager, rename field")
            << Decision{.windowClass = "Thunar", .value = "notes", .caret = 5, .pasteboard = " this works",
                        .keystroke = "ctrl+v"};
        // The strict treatment needs a role that was actually read. Here an element has the focus
        // but its role is unknown, and the paste goes ahead.
        QTest::newRow("file manager, role unreadable")
            << Decision{.windowClass = "dolphin", .role = "", .pasteboard = text, .keystroke = "ctrl+v"};
        // The caret follows a space, so none is added, and "$ " ends no sentence, so the lowercase
        // letter stays.
        QTest::newRow("terminal pastes with shift")
            << Decision{.windowClass = "XTerm", .role = "terminal", .value = "$ ", .caret = 2,
                        .pasteboard = "this works", .keystroke = "ctrl+shift+v"};
    }

    void decisions()
    {
        QFETCH(Decision, row);
        const auto& [windowClass, trusted, focus, role, windowCount, value, caret, outcome, pasteboard, keystroke] =
            row;

        InserterFixture f;
        const auto target = InserterFixture::app(editorPid, windowClass);
        f.ax.trusted = trusted;
        if (focus == "field") {
            f.ax.focusField(editorPid, role, value.isEmpty() ? std::nullopt : std::optional(value),
                            caret >= 0 ? std::optional<qint64>(caret) : std::nullopt);
            // The entry is erased so that reading the role yields nothing; an empty string left in
            // place would be a role that could be read.
            if (role.isEmpty()) {
                f.ax.app(editorPid).focused->strings.erase(Accessibility::Attribute::role);
            }
        } else if (focus == "failed") {
            f.ax.app(editorPid).focusKind = Accessibility::Focus::Kind::failed;
        } else if (focus == "absent") {
            f.ax.absentPids << editorPid;
        }
        // -1 becomes an absent count, while 0 stays a real count and makes the inserter skip the
        // keystroke.
        f.ax.app(editorPid).windowCount = windowCount >= 0 ? std::optional(windowCount) : std::nullopt;
        f.target(target);

        QCOMPARE(f.finish(f.inserter.insertIntoTarget(QStringLiteral("this works"))), outcome);
        QCOMPARE(f.pasteboard.text(), pasteboard);
        // Whatever the outcome, the text reaches the pasteboard exactly once, so the user can
        // paste it by hand.
        QCOMPARE(f.pasteboard.writes.size(), 1);
        QStringList posted;
        // The keystrokes are joined into one string, so a second one would show up as
        // "ctrl+v,ctrl+v" and fail the comparison.
        for (auto k : f.keys.posted) {
            posted << (k == PasteKeystroke::controlV ? "ctrl+v" : "ctrl+shift+v");
        }
        QCOMPARE(posted.join(","), keystroke);
    }

    // The target is the editor, but another application is in front when the insertion starts.
    // "Hello" is copied as it is; adapted to the "x" in the editor it would have been " hello".
    void targetSwitchedDuringTheTake()
    {
        InserterFixture f;
        f.ax.focusField(editorPid, "AXTextField", QStringLiteral("x"), 1);
        f.target(InserterFixture::app(editorPid, "kwrite"));
        f.workspace.bringToFront(InserterFixture::app(otherPid, "firefox"));
        QCOMPARE(f.finish(f.inserter.insertIntoTarget("Hello")), InsertionOutcome::copiedTargetChanged);
        QCOMPARE(f.pasteboard.writes, QStringList{"Hello"});
        QVERIFY(f.keys.posted.isEmpty());
        QCOMPARE(f.ax.reads(), 0);  // the other application's tree is not read
    }

    // The front may change during the waits: the keystroke must not land in the newcomer.
    void targetLeavesTheFrontBeforeTheKeystroke()
    {
        InserterFixture f;
        f.ax.focusField(editorPid, "AXTextField", QStringLiteral("x"), 1);
        f.target(InserterFixture::app(editorPid, "kwrite"));
        int polls = 0;
        // Polls 1 to 4 report held modifiers and the fifth reports them released. The front
        // changes on the third, after the text was adapted to the editor but before the keystroke
        // may go out.
        f.keys.heldWhile = [&] {
            if (++polls == 3) {
                f.workspace.bringToFront(InserterFixture::app(otherPid, "firefox"));
            }
            return polls < 5;
        };
        QCOMPARE(f.finish(f.inserter.insertIntoTarget("Hello")), InsertionOutcome::copiedTargetChanged);
        QVERIFY(f.keys.posted.isEmpty());
        QCOMPARE(f.pasteboard.text(), QStringLiteral(" hello"));  // the adapted text stays for the user
        // An insertion that was not pasted must leave no record, or the next one could take its
        // last character for the text before the caret.
        QVERIFY(!f.inserter.recentInsertion());
    }

    // A second insertion that begins while the first waits for the chord's modifiers must not
    // put its text on the pasteboard under the first one's keystroke, nor before the target
    // has had time to fetch the first text.
    void overlappingInsertionsPasteTheirOwnTexts_data()
    {
        QTest::addColumn<QString>("second");  // the entry point of the second insertion
        QTest::addColumn<QStringList>("pastedTexts");
        QTest::addColumn<QString>("pasteboard");
        // The first text follows "Hi." and becomes " One". The second is adapted to "Hi. One",
        // where it continues a sentence, and becomes " two".
        QTest::newRow("recovered insert") << "frontmost" << QStringList{" One", " two"} << " two";
        QTest::newRow("paste again") << "app" << QStringList{" One", " two"} << " two";
        // The second insertion finds its own target gone from the front, so it posts nothing and
        // its text is copied unadapted, with capital and without space.
        QTest::newRow("end of a take whose target left") << "target-left" << QStringList{" One"} << "Two";
    }

    void overlappingInsertionsPasteTheirOwnTexts()
    {
        QFETCH(QString, second);
        QFETCH(QStringList, pastedTexts);
        QFETCH(QString, pasteboard);
        InserterFixture f;
        f.ax.focusField(editorPid, "AXTextField", QStringLiteral("Hi."), 3);
        const auto editor = InserterFixture::app(editorPid, "kwrite");
        f.target(editor);
        // The modifiers stay held for 0.5 s, so the first insertion is still waiting when the
        // second one starts at 0.2 s.
        const double releasedAt = f.clock.monotonicNow() + 0.5;
        f.keys.heldWhile = [&] { return f.clock.monotonicNow() < releasedAt; };
        QStringList pasted;  // what each keystroke pastes: the pasteboard at that moment
        f.keys.beforePost = [&] { pasted << f.pasteboard.text(); };

        auto first = startTask(f.inserter.insertIntoTarget("one"));
        f.clock.advance(0.2);
        QVERIFY(!*first);
        // The field already shows what it will contain after the first paste, with the caret
        // behind the 7 characters of "Hi. One". The second insertion can therefore adapt to the
        // first one's text.
        f.ax.focusField(editorPid, "AXTextField", QStringLiteral("Hi. One"), 7);
        std::shared_ptr<std::optional<InsertionOutcome>> next;  // set below
        if (second == "frontmost") {
            next = startTask(f.inserter.insertIntoFrontmost("Two"));
        } else if (second == "app") {
            next = startTask(f.inserter.insertIntoApp("Two", QStringLiteral("kwrite"), std::nullopt));
        } else {
            // The second take began in another application; the editor is in front at its end.
            f.workspace.frontmost = InserterFixture::app(otherPid, "firefox");
            // This replaces the remembered target while the first insertion is still under way.
            // That one must hold on to its own target, since it is expected to end as pasted.
            f.inserter.rememberTarget();
            f.workspace.frontmost = editor;
            next = startTask(f.inserter.insertIntoTarget("Two"));
        }
        // The clock moves in steps of 10 ms to stop close to the first keystroke. The limit of 100
        // steps, one second, lets a missing keystroke fail the check below instead of looping
        // forever.
        for (int step = 0; step < 100 && pasted.isEmpty(); ++step) {
            f.clock.advance(0.01);
        }
        QCOMPARE(pasted.size(), 1);
        // The target fetches the text after the keystroke; it is still the first one's.
        f.clock.advance(0.2);
        QCOMPARE(f.pasteboard.text(), QStringLiteral(" One"));
        f.clock.advance(5.0);
        QCOMPARE(**first, InsertionOutcome::pasted);
        QVERIFY(*next);
        QCOMPARE(pasted, pastedTexts);
        QCOMPARE(f.pasteboard.text(), pasteboard);
    }

    void keystrokeThatCannotBePostedIsNotAPaste()
    {
        InserterFixture f;
        f.ax.focusField(editorPid, "AXTextField", QStringLiteral("Hi."), 3);
        f.target(InserterFixture::app(editorPid, "kwrite"));
        // A failed post is reported as a copy. The text was already adapted, to " There" after
        // "Hi.", and stays on the pasteboard, but no recent insertion is recorded.
        f.keys.postSucceeds = false;
        ScopedLogCapture log;
        QCOMPARE(f.finish(f.inserter.insertIntoTarget("there")), InsertionOutcome::copied);
        QCOMPARE(f.pasteboard.text(), QStringLiteral(" There"));
        QVERIFY(!f.inserter.recentInsertion());
        QVERIFY(log->contains("paste keystroke could not be posted"));
    }

    void keystrokeWaitsForTheChordsModifiers()
    {
        InserterFixture f;
        f.ax.focusField(editorPid, "AXTextField", QStringLiteral(""), 0);
        f.target(InserterFixture::app(editorPid, "kwrite"));
        double releasedAt = f.clock.monotonicNow() + 0.5;
        double postedAt = 0;
        f.keys.heldWhile = [&] { return f.clock.monotonicNow() < releasedAt; };
        f.keys.beforePost = [&] { postedAt = f.clock.monotonicNow(); };
        QCOMPARE(f.finish(f.inserter.insertIntoTarget("Go")), InsertionOutcome::pasted);
        // The keystroke must not precede the release and must follow it within 0.1 s, so the
        // modifiers have to be polled at short intervals.
        QVERIFY(postedAt >= releasedAt);
        QVERIFY(postedAt < releasedAt + 0.1);

        // Held for good: the keystroke goes out after the limit (the layer releases them).
        InserterFixture g;
        g.ax.focusField(editorPid, "AXTextField", QStringLiteral(""), 0);
        g.target(InserterFixture::app(editorPid, "kwrite"));
        const double start = g.clock.monotonicNow();
        g.keys.heldWhile = [] { return true; };
        g.keys.beforePost = [&] { postedAt = g.clock.monotonicNow(); };
        QCOMPARE(g.finish(g.inserter.insertIntoTarget("Go")), InsertionOutcome::pasted);
        // The start is taken before the insertion begins, so the 0.2 s on top of the limit also
        // has to cover the settling delay.
        QVERIFY(postedAt - start >= TextInserter::modifierReleaseLimitSeconds);
        QVERIFY(postedAt - start < TextInserter::modifierReleaseLimitSeconds + 0.2);
    }

    void settlesBeforeReadingTheTarget()
    {
        InserterFixture f;
        f.ax.focusField(editorPid, "AXTextField", QStringLiteral(""), 0);
        f.target(InserterFixture::app(editorPid, "kwrite"));
        auto result = startTask(f.inserter.insertIntoTarget("Go"));
        // The two steps enclose the settling delay between 79 and 81 ms: nothing is read before
        // it, and with no modifiers held the whole insertion is done right after it.
        f.clock.advance(0.079);
        QCOMPARE(f.ax.reads(), 0);
        QVERIFY(!*result);
        f.clock.advance(0.002);
        QVERIFY(*result);
        QCOMPARE(**result, InsertionOutcome::pasted);
    }

    // With the caret unreadable, the previous paste into the same window stands in for it.
    void previousPasteStandsInForTheCaret_data()
    {
        QTest::addColumn<QString>("firstText");
        QTest::addColumn<double>("later");
        QTest::addColumn<bool>("sameWindow");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("30 s after a sentence") << "Hello." << 30.0 << true << " Next";
        QTest::newRow("121 s later") << "Hello." << 121.0 << true << "Next";
        QTest::newRow("another window") << "Hello." << 30.0 << false << "Next";
        QTest::newRow("after a newline") << "Hello\n" << 30.0 << true << "Next";
        QTest::newRow("after an opener it still gets a space") << "see (" << 30.0 << true << " Next";
        QTest::newRow("120 s is still recent") << "Hello." << 119.9 << true << " Next";
    }

    void previousPasteStandsInForTheCaret()
    {
        QFETCH(QString, firstText);
        QFETCH(double, later);
        QFETCH(bool, sameWindow);
        QFETCH(QString, pasted);
        InserterFixture f;
        auto field = f.ax.focusField(editorPid, "AXWebArea", std::nullopt, std::nullopt, "Doc 1");
        f.target(InserterFixture::app(editorPid, "chromium"));
        QCOMPARE(f.finish(f.inserter.insertIntoTarget(firstText), 1.0), InsertionOutcome::pasted);
        QCOMPARE(f.pasteboard.text(), firstText);  // no context: unchanged
        // Takes off the 1 s given to finish() for the first insertion and the settling delay of
        // the next, so a row of 30 s advances the clock by 28.919 s here.
        f.clock.advance(later - 1.0 - 0.081 - 0.0);
        if (!sameWindow) {
            // The process stays the same and only the window title changes, which is enough for
            // the earlier paste to stop counting.
            field->window->strings[Accessibility::Attribute::title] = "Doc 2";
        }
        f.inserter.rememberTarget();
        QCOMPARE(f.finish(f.inserter.insertIntoTarget("Next"), 1.0), InsertionOutcome::pasted);
        QCOMPARE(f.pasteboard.text(), pasted);
    }

    void previousPasteInAnotherApplicationDoesNotCount()
    {
        InserterFixture f;
        f.ax.focusField(editorPid, "AXWebArea", std::nullopt, std::nullopt);
        f.ax.focusField(otherPid, "AXWebArea", std::nullopt, std::nullopt);
        f.target(InserterFixture::app(editorPid, "chromium"));
        f.finish(f.inserter.insertIntoTarget("Hello."));
        f.target(InserterFixture::app(otherPid, "firefox"));
        f.finish(f.inserter.insertIntoTarget("Next"));
        QCOMPARE(f.pasteboard.text(), QStringLiteral("Next"));
        // The record describes the latest paste only: the second one has replaced the first, with
        // "t" as the last character of "Next".
        QCOMPARE(f.inserter.recentInsertion()->pid, otherPid);
        QCOMPARE(f.inserter.recentInsertion()->lastCharacter, QStringLiteral("t"));
    }

    void targetIsNeverThisApplication()
    {
        InserterFixture f;
        const auto editor = InserterFixture::app(editorPid, "kwrite");
        auto self = InserterFixture::app(f.workspace.ownPid, "whatever");
        // This process has a foreign pid but the application's own class, so it can be recognized
        // by the class alone.
        auto sameClass = InserterFixture::app(999, *f.workspace.ownBundleIdentifier);
        f.workspace.frontmost = editor;
        // Tracking takes in the application that is already in front, and a second call must not
        // register another observer.
        f.inserter.startTrackingFrontmost();
        f.inserter.startTrackingFrontmost();
        QCOMPARE(f.workspace.observeCalls, 1);
        QCOMPARE(f.inserter.lastExternalPID(), std::optional<qint64>(editorPid));
        f.workspace.bringToFront(self);
        f.workspace.bringToFront(sameClass);
        QCOMPARE(f.inserter.lastExternalPID(), std::optional<qint64>(editorPid));
        // With this application in front, rememberTarget() falls back to the last other
        // application that was seen there.
        f.inserter.rememberTarget();
        QCOMPARE(f.inserter.targetPID(), std::optional<qint64>(editorPid));
        // This application is still in front at the end: the text is only copied.
        QCOMPARE(f.finish(f.inserter.insertIntoTarget("x")), InsertionOutcome::copiedTargetChanged);
    }

    void noOtherApplicationEverInFront()
    {
        InserterFixture f;
        f.workspace.frontmost = InserterFixture::app(f.workspace.ownPid, "Sorbelin");
        f.inserter.rememberTarget();
        QCOMPARE(f.inserter.targetPID(), std::nullopt);
        QCOMPARE(f.finish(f.inserter.insertIntoTarget("x")), InsertionOutcome::copiedTargetChanged);
        // Neither a target nor a front application exists now. Two absent values must not pass for
        // a match, so the outcome is still a changed target.
        f.workspace.frontmost.reset();
        f.inserter.rememberTarget();
        QCOMPARE(f.finish(f.inserter.insertIntoTarget("y")), InsertionOutcome::copiedTargetChanged);
        QCOMPARE(f.pasteboard.writes, (QStringList{"x", "y"}));
    }

    void insertIntoFrontmost()
    {
        InserterFixture f;
        f.ax.focusField(editorPid, "AXTextField", QStringLiteral(""), 0);
        QCOMPARE(f.finish(f.inserter.insertIntoFrontmost("a")), InsertionOutcome::copied);  // nothing in front
        f.workspace.frontmost = InserterFixture::app(f.workspace.ownPid, "Sorbelin");
        QCOMPARE(f.finish(f.inserter.insertIntoFrontmost("b")), InsertionOutcome::copied);
        f.workspace.frontmost = InserterFixture::app(editorPid, "kwrite");
        QCOMPARE(f.finish(f.inserter.insertIntoFrontmost("c")), InsertionOutcome::pasted);
        f.ax.trusted = false;
        QCOMPARE(f.finish(f.inserter.insertIntoFrontmost("d")), InsertionOutcome::copiedNotTrusted);
        // Only "c" was adapted: the empty field starts a sentence, so it became "C". "a" and "b"
        // had no application to paste into, and "d" came after trust was withdrawn, which is
        // checked again for each insertion.
        QCOMPARE(f.pasteboard.writes, (QStringList{"a", "b", "C", "d"}));
    }

    void insertIntoApp_data()
    {
        QTest::addColumn<QString>("bundleID");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("comesToFront");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("activated");  // pid asked to come forward, 0: none
        const int editor = int(editorPid);
        // White space around the class is ignored, as it is around the name in the next row, where
        // case does not matter either.
        QTest::newRow("by window class") << " kwrite\n" << "" << true << true << Outcome::pasted << editor;
        QTest::newRow("by name, any case") << "" << "  KWRITE " << true << true << Outcome::pasted << editor;
        QTest::newRow("unknown class falls back to the name")
            << "gone" << "kwrite" << true << true << Outcome::pasted << editor;
        QTest::newRow("this application by name is never used")
            << "" << "Sorbelin" << true << true << Outcome::copied << 0;
        QTest::newRow("not running") << "gedit" << "" << true << true << Outcome::copied << 0;
        QTest::newRow("nothing to look for") << "" << "" << true << true << Outcome::copied << 0;
        // The pid is expected among the activations although nothing is pasted: the request was
        // made, and its refusal turns the insertion into a copy.
        QTest::newRow("activation refused") << "kwrite" << "" << false << true << Outcome::copied << editor;
        QTest::newRow("did not come to the front") << "kwrite" << "" << true << false << Outcome::copied << editor;
    }

    void insertIntoApp()
    {
        QFETCH(QString, bundleID);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(bool, comesToFront);
        QFETCH(Outcome, outcome);
        QFETCH(int, activated);
        InserterFixture f;
        f.ax.focusField(editorPid, "AXTextField", QStringLiteral(""), 0);
        // The ended process has the same class and comes first in the list. A search that did not
        // skip it would activate pid 300 and fail the check of the activations.
        auto terminated = InserterFixture::app(300, "kwrite");
        terminated.terminated = true;
        f.workspace.running = {terminated, InserterFixture::app(editorPid, "kwrite"),
                               InserterFixture::app(f.workspace.ownPid, "Sorbelin")};
        f.workspace.frontmost = InserterFixture::app(otherPid, "firefox");
        f.workspace.activationAccepted = accepted;
        f.workspace.comesToFrontOnActivate = comesToFront;
        // Empty columns become absent arguments, so the row "nothing to look for" passes neither a
        // class nor a name.
        const auto result = f.finish(f.inserter.insertIntoApp(
            "again", bundleID.isEmpty() ? std::nullopt : std::optional(bundleID),
            name.isEmpty() ? std::nullopt : std::optional(name)));
        QCOMPARE(result, outcome);
        QCOMPARE(f.workspace.activations, activated ? QList<qint64>{activated} : QList<qint64>{});
        QCOMPARE(f.pasteboard.writes.size(), 1);
    }

    void insertIntoAppWaitsForTheActivation()
    {
        InserterFixture f;
        f.ax.focusField(editorPid, "AXTextField", QStringLiteral(""), 0);
        f.workspace.running = {InserterFixture::app(editorPid, "kwrite")};
        // Activation is accepted but does not move the front by itself. The test does that by hand
        // after 190 ms, just before the wait ends.
        f.workspace.comesToFrontOnActivate = false;
        auto result = startTask(f.inserter.insertIntoApp("again", QStringLiteral("kwrite"), std::nullopt));
        f.clock.advance(0.19);
        f.workspace.frontmost = f.workspace.running.first();  // arrives within the 200 ms
        f.clock.advance(1.0);
        QCOMPARE(**result, InsertionOutcome::pasted);
    }

    void electronTreeIsAskedFor()
    {
        InserterFixture f;
        f.ax.focusField(editorPid, "AXWebArea", QStringLiteral(""), 0);
        f.target(InserterFixture::app(editorPid, "Slack"));
        // The request goes out when the target is remembered and again when the insertion starts,
        // so two are expected below. An ordinary application adds none, and the count stays at 2.
        QCOMPARE(f.ax.manualAccessibilityPids(), QList<qint64>{editorPid});
        f.finish(f.inserter.insertIntoTarget("hi"));
        QCOMPARE(f.ax.manualAccessibilityPids(), (QList<qint64>{editorPid, editorPid}));
        f.target(InserterFixture::app(otherPid, "kwrite"));
        QCOMPARE(f.ax.manualAccessibilityPids().size(), 2);
    }

    // Nothing of the other application's text, and nothing of the transcript, is in the log.
    void logLineKeepsOtherApplicationsTextPrivate()
    {
        InserterFixture f;
        // The caret is behind all 14 characters, so the one before it is "Q". The log line may say
        // that it was read, but must show a placeholder for it.
        f.ax.focusField(editorPid, "AXTextArea", QStringLiteral("Zebra quartz Q"), 14);
        f.target(InserterFixture::app(editorPid, "kwrite"));
        // Capturing starts after the target is set, so the single record expected below belongs to
        // the insertion.
        ScopedLogCapture log;
        f.finish(f.inserter.insertIntoTarget("Secret words"));
        const auto records = log->records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].category, QStringLiteral("paste"));
        QCOMPARE(records[0].level, platform::LogLevel::Info);
        // The whole line is compared, so any added or reworded field has to be changed here too.
        // The case is reported as changed because the text continues a sentence and "Secret" loses
        // its capital.
        QCOMPARE(records[0].message,
                 QStringLiteral("frontmost kwrite focus element role AXTextArea windowCount 1 skip false "
                                "characterBeforeCaret <private> leadingSpace true case changed"));
        QVERIFY(!log->mentions("Secret"));
        QVERIFY(!log->mentions("Zebra"));
    }

    void logLineWithNothingReadable()
    {
        InserterFixture f;
        f.ax.absentPids << editorPid;
        f.target(InserterFixture::app(editorPid, "kwrite"));
        ScopedLogCapture log;
        f.finish(f.inserter.insertIntoTarget("Hello"));
        // Values that cannot be read appear as nil, and the case as unreadable instead of
        // unchanged. The missing window count does not cause a skip.
        QCOMPARE(log->records().at(0).message,
                 QStringLiteral("frontmost kwrite focus failed role nil windowCount nil skip false "
                                "characterBeforeCaret nil leadingSpace false case unreadable"));
    }

    void settingsPages()
    {
        InserterFixture f;
        f.inserter.openMicrophoneSettings();
        f.inserter.openAccessibilitySettings();
        // Both pages must be opened once each and in the order of the calls.
        QCOMPARE(f.settings.opened, (QList<platform::SystemSettings::Page>{platform::SystemSettings::Page::microphone,
                                                                          platform::SystemSettings::Page::accessibility}));
    }

    // Reads on the accessibility thread: the main queue keeps turning while they run.
    void readsOffTheMainThread()
    {
        // Declared before the fixture, which receives its address, so that it is destroyed after
        // the fixture.
        platform::SerialExecutor thread(QStringLiteral("com.orvendale.kib.accessibility"));
        InserterFixture f(&thread);
        f.ax.focusField(editorPid, "AXTextField", QStringLiteral("Hello world."), 12);
        f.target(InserterFixture::app(editorPid, "kwrite"));
        auto result = startTask(f.inserter.insertIntoTarget("this works"));
        f.clock.advance(0.1);
        // The reads now run on a real thread, so moving the simulated clock once is not enough to
        // finish. The loop keeps serving the main queue and also advances the clock, because the
        // inserter's remaining waits depend on it.
        QVERIFY(f.clock.runUntil([&] {
            f.clock.advance(0.05);
            return result->has_value();
        }));
        QCOMPARE(**result, InsertionOutcome::pasted);
        QCOMPARE(f.pasteboard.text(), QStringLiteral(" This works"));
    }
};

QTEST_GUILESS_MAIN(TestTextInserter)
#include "test_text_inserter.moc"
