/*
 * Checks HotkeyChord, a key code with a modifier mask, from validity and storage to display text,
 * clashes between roles and X11 keysyms. Qt Test pairs a slot ending in _data with the slot of the
 * same name, so the first declares columns and rows and the second runs once per row, fetching by
 * column name. Renaming one of a pair, or a column on one side, breaks the link. The test class
 * keeps no members, and the storage tests build their own in-memory defaults, so no slot depends
 * on another having run.
 */
#include "input/HotkeyChord.h"
#include "input/HotkeyKeysyms.h"
#include "platform/UserDefaults.h"

#include <QtTest>

namespace {

// These are typed quint32 because a row value must have exactly the type its column was declared
// with. Combining them with | keeps that type, so a combination can be streamed into the same
// column.
constexpr quint32 cmd = HotkeyChord::command;
constexpr quint32 shift = HotkeyChord::shift;
constexpr quint32 opt = HotkeyChord::option;
constexpr quint32 ctrl = HotkeyChord::control;

}  // namespace

class TestHotkeyChord : public QObject {
    Q_OBJECT

private slots:
    // Two rules are tested side by side. The stricter one wants at least one modifier; the looser
    // one also takes Escape or a function key with none. A chord that passes the strict rule
    // passes the loose one too, so no row holds true then false.
    void validity_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<bool>("withModifier");
        QTest::addColumn<bool>("alone");
        QTest::newRow("option space") << 49u << opt << true << true;
        // Key code 0 is a real key, the letter A, so zero must not be read as "no key".
        QTest::newRow("all four modifiers") << 0u << (ctrl | opt | shift | cmd) << true << true;
        QTest::newRow("space alone") << 49u << 0u << false << false;
        QTest::newRow("escape alone") << 53u << 0u << false << true;
        QTest::newRow("shift escape") << 53u << shift << true << true;
        // Function keys have scattered codes, 122 for F1, 96 for F5, 105 for F13 and 90 for F20,
        // so they can't be recognised by a simple run upwards from F1.
        QTest::newRow("F1 alone") << 122u << 0u << false << true;
        QTest::newRow("F5 alone") << 96u << 0u << false << true;
        QTest::newRow("F20 alone") << 90u << 0u << false << true;
        QTest::newRow("F13 alone") << 105u << 0u << false << true;
        QTest::newRow("letter alone") << 0u << 0u << false << false;
        // 255 is the last key code accepted and 256 the first refused, whatever the modifiers.
        QTest::newRow("key code 255") << 255u << cmd << true << true;
        QTest::newRow("key code 256") << 256u << cmd << false << false;
        QTest::newRow("huge key code") << 4294967295u << cmd << false << false;
        // Codes 54 to 63 belong to modifier keys and can't be the main key of a chord, even with
        // another modifier held. These two rows test the ends of the block and the next two test
        // the neighbours, 53 and 64, which stay valid.
        QTest::newRow("right command key") << 54u << cmd << false << false;
        QTest::newRow("function key 63") << 63u << opt << false << false;
        QTest::newRow("key 53 below the modifier keys") << 53u << opt << true << true;
        QTest::newRow("key 64 above the modifier keys") << 64u << opt << true << true;
        // A bit outside the four known masks makes the chord invalid under both rules. It neither
        // counts as a modifier nor gets ignored: option plus 0x400 is refused although option
        // alone would pass.
        QTest::newRow("caps lock bit") << 49u << 0x400u << false << false;
        QTest::newRow("caps lock with option") << 49u << (opt | 0x400u) << false << false;
        QTest::newRow("right-hand bit with control") << 49u << (ctrl | 0x2000u) << false << false;
        // Escape needs no modifier, yet one unknown bit is enough to refuse it, so the bare-key
        // rule needs a mask of exactly zero.
        QTest::newRow("stray low bit on escape") << 53u << 0x1u << false << false;
    }

    void validity()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(bool, withModifier);
        QFETCH(bool, alone);
        const HotkeyChord chord{keyCode, modifiers};
        QCOMPARE(chord.isValidWithModifier(), withModifier);
        QCOMPARE(chord.isValidAlone(), alone);
    }

    void modifierKeys()
    {
        // The sweep runs past 255 so that codes beyond the valid range are also shown not to be
        // modifier keys.
        for (quint32 code = 0; code < 300; ++code) {
            QCOMPARE(HotkeyChord::isModifierKey(code), code >= 54 && code <= 63);
        }
    }

    // In rows that must not decode, the two trailing zeros only fill the columns. The test
    // compares them when a chord came back and not otherwise.
    void storedForm_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::newRow("compact") << QByteArray(R"({"keyCode":49,"modifiers":2048})") << true << 49u << 2048u;
        // Input is parsed as JSON, so spacing and member order don't matter. 6144 is 4096 + 2048,
        // control and option together.
        QTest::newRow("spaced and reordered") << QByteArray(R"( { "modifiers" : 6144 , "keyCode" : 49 } )") << true
                                              << 49u << 6144u;
        // Modifiers of 0 decode without complaint, because decoding checks the form of the data
        // and leaves validity to the callers.
        QTest::newRow("extra member ignored") << QByteArray(R"({"keyCode":53,"modifiers":0,"x":"y"})") << true << 53u
                                              << 0u;
        // 4294967295 is the largest 32-bit value. It decodes here although validity_data refuses
        // it as a key code, which keeps the two checks apart.
        QTest::newRow("largest values") << QByteArray(R"({"keyCode":4294967295,"modifiers":4294967295})") << true
                                        << 4294967295u << 4294967295u;
        QTest::newRow("missing modifiers") << QByteArray(R"({"keyCode":49})") << false << 0u << 0u;
        QTest::newRow("missing key code") << QByteArray(R"({"modifiers":2048})") << false << 0u << 0u;
        QTest::newRow("negative") << QByteArray(R"({"keyCode":-1,"modifiers":2048})") << false << 0u << 0u;
        // This is one more than 32 bits can hold. Wrapping it would give key code 0, which is the
        // A key, so it has to fail instead.
        QTest::newRow("beyond 32 bits") << QByteArray(R"({"keyCode":4294967296,"modifiers":0})") << false << 0u << 0u;
        QTest::newRow("fraction") << QByteArray(R"({"keyCode":49.5,"modifiers":2048})") << false << 0u << 0u;
        // Text and null must not be converted to numbers. A null turned into 0 would silently
        // become the A key.
        QTest::newRow("text number") << QByteArray(R"({"keyCode":"49","modifiers":2048})") << false << 0u << 0u;
        QTest::newRow("null member") << QByteArray(R"({"keyCode":null,"modifiers":2048})") << false << 0u << 0u;
        QTest::newRow("array") << QByteArray(R"([49,2048])") << false << 0u << 0u;
        QTest::newRow("not json") << QByteArray("keyCode=49") << false << 0u << 0u;
        QTest::newRow("empty") << QByteArray() << false << 0u << 0u;
    }

    void storedForm()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, decodes);
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        const auto chord = HotkeyChord::decode(data);
        QCOMPARE(chord.has_value(), decodes);
        if (chord) {
            QCOMPARE(*chord, (HotkeyChord{keyCode, modifiers}));
            // Encoding the chord and decoding it again must give the same chord. The bytes may
            // differ from the input, since spaces and extra members are not kept.
            QCOMPARE(HotkeyChord::decode(chord->encoded()), chord);
        }
    }

    void encodingIsCompact()
    {
        QCOMPARE(HotkeyChord::optionSpace().encoded(), QByteArray(R"({"keyCode":49,"modifiers":2048})"));
        // The top of the range must be written as a plain unsigned integer. Passing it through a
        // signed 32-bit type would write -1, which decode refuses.
        QCOMPARE((HotkeyChord{4294967295u, 0}).encoded(), QByteArray(R"({"keyCode":4294967295,"modifiers":0})"));
    }

    // Each role's key, what is stored there, and what loads.
    void loadingByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("loaded");  // display text, or "none"
        // A default-constructed QVariant is invalid, and the test takes that as the sign to leave
        // the key unset.
        const QVariant absent;
        // Values are stored as the byte array that encoded() returns, the same form that save()
        // writes.
        const auto data = [](quint32 key, quint32 mods) { return QVariant(HotkeyChord{key, mods}.encoded()); };
        QTest::newRow("toggle absent") << "toggle" << absent << "Ctrl+Alt+Space";
        QTest::newRow("toggle stored") << "toggle" << data(49, opt) << "Alt+Space";
        // The toggle needs a modifier, so F5 or Escape alone is dropped and the default,
        // Ctrl+Alt+Space, loads instead. The cancel rows below accept the same F5 chord.
        QTest::newRow("toggle F5 alone refused") << "toggle" << data(96, 0) << "Ctrl+Alt+Space";
        QTest::newRow("toggle escape alone refused") << "toggle" << data(53, 0) << "Ctrl+Alt+Space";
        QTest::newRow("toggle escape with a modifier") << "toggle" << data(53, opt) << "Alt+Esc";
        QTest::newRow("toggle undecodable") << "toggle" << QVariant(QByteArray("{}")) << "Ctrl+Alt+Space";
        // The content is a well-formed chord, but it is stored as a string rather than bytes. The
        // default loads, so the type of the stored value matters as well as its content.
        QTest::newRow("toggle stored as text") << "toggle" << QVariant(QString(R"({"keyCode":0,"modifiers":256})"))
                                               << "Ctrl+Alt+Space";
        // Hold has no default. An absent or invalid chord means there is no hold key at all, where
        // the other two roles fall back to a chord.
        QTest::newRow("hold absent") << "hold" << absent << "none";
        QTest::newRow("hold stored") << "hold" << data(2, cmd | shift) << "Shift+Super+D";
        QTest::newRow("hold without modifier") << "hold" << data(2, 0) << "none";
        QTest::newRow("hold caps lock bit") << "hold" << data(2, cmd | 0x400) << "none";
        // Cancel falls back to Escape and follows the looser rule, so a function key alone is
        // accepted, while space alone or a modifier key such as 58 is not.
        QTest::newRow("cancel absent") << "cancel" << absent << "Esc";
        QTest::newRow("cancel F5 alone") << "cancel" << data(96, 0) << "F5";
        QTest::newRow("cancel escape alone") << "cancel" << data(53, 0) << "Esc";
        QTest::newRow("cancel shift escape") << "cancel" << data(53, shift) << "Shift+Esc";
        QTest::newRow("cancel space alone refused") << "cancel" << data(49, 0) << "Esc";
        QTest::newRow("cancel modifier key refused") << "cancel" << data(58, cmd) << "Esc";
    }

    void loadingByRole()
    {
        QFETCH(QString, role);
        QFETCH(QVariant, stored);
        QFETCH(QString, loaded);
        platform::MemoryUserDefaults defaults;
        // A role other than "toggle" or "hold" is taken as cancel, here and in the branches below,
        // so a misspelt role in a row would test cancel.
        const QString key = role == "toggle" ? HotkeyChord::toggleKey
                            : role == "hold" ? HotkeyChord::holdKey
                                             : HotkeyChord::cancelKey;
        // Skipping the call keeps the key truly absent, which is a different case from a stored
        // value that can't be read.
        if (stored.isValid()) {
            defaults.setObject(key, stored);
        }
        QString text;
        if (role == "toggle") {
            text = HotkeyChord::loadToggle(defaults).displayText();
        } else if (role == "hold") {
            const auto hold = HotkeyChord::loadHold(defaults);
            text = hold ? hold->displayText() : QStringLiteral("none");
        } else {
            text = HotkeyChord::loadCancel(defaults).displayText();
        }
        QCOMPARE(text, loaded);
        // Loading never writes back.
        QCOMPARE(defaults.object(key), stored.isValid() ? platform::UserDefaults::normalized(stored) : QVariant());
    }

    // Saving does no validity check: space without a modifier is written as given, though loading
    // it as the toggle would fall back to the default. Code that saves a chord must validate it
    // first if the user is to get it back.
    void saveStoresDataUnvalidated()
    {
        platform::MemoryUserDefaults defaults;
        HotkeyChord::save(defaults, HotkeyChord{49, 0}, HotkeyChord::toggleKey);
        QCOMPARE(defaults.dataValue(HotkeyChord::toggleKey), QByteArray(R"({"keyCode":49,"modifiers":0})"));
        HotkeyChord::save(defaults, HotkeyChord::controlOptionSpace(), HotkeyChord::toggleKey);
        QCOMPARE(HotkeyChord::loadToggle(defaults), HotkeyChord::controlOptionSpace());
    }

    void displayText_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("option space") << 49u << opt << "Alt+Space";
        QTest::newRow("control option space") << 49u << (ctrl | opt) << "Ctrl+Alt+Space";
        // The names come out in a fixed order, Ctrl, Alt, Shift, Super, however the mask was put
        // together.
        QTest::newRow("modifier order") << 0u << (cmd | shift | opt | ctrl) << "Ctrl+Alt+Shift+Super+A";
        QTest::newRow("shift command F5") << 96u << (shift | cmd) << "Shift+Super+F5";
        QTest::newRow("escape") << 53u << 0u << "Esc";
        // A key without a name shows its number. F13 is a valid key, so a chord can be usable and
        // still be displayed as "Key 105".
        QTest::newRow("F13 has no name") << 105u << cmd << "Super+Key 105";
        QTest::newRow("code 10") << 10u << 0u << "Key 10";
        QTest::newRow("code 52") << 52u << 0u << "Key 52";
        QTest::newRow("keypad") << 82u << 0u << "Key 82";
        QTest::newRow("backslash") << 42u << ctrl << "Ctrl+\\";
        QTest::newRow("grave accent") << 50u << ctrl << "Ctrl+`";
        // Code 51 is the key that deletes backwards, and code 117 deletes forwards. They need
        // different names because both can appear in a chord.
        QTest::newRow("delete keys") << 51u << opt << "Alt+Backspace";
        QTest::newRow("forward delete") << 117u << 0u << "Del";
        QTest::newRow("page down") << 121u << 0u << "PgDown";
        QTest::newRow("arrow up") << 126u << ctrl << "Ctrl+Up";
        // Unknown bits leave no trace in the text, so this chord reads the same as a valid
        // Alt+Space. Display text is therefore no way to compare chords or judge their validity.
        QTest::newRow("unknown bits show no name") << 49u << (0x400u | opt) << "Alt+Space";
    }

    void displayText()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(QString, text);
        QCOMPARE((HotkeyChord{keyCode, modifiers}).displayText(), text);
    }

    void keyNameTableHoldsEveryKey()
    {
        // The size is pinned, so adding or removing a key name means changing this number too.
        QCOMPARE(HotkeyChord::keyNames().size(), size_t(73));
        QCOMPARE(HotkeyChord::modifierGlyphs(0), QString());
    }

    void carbonModifiersFromEventFlags_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("flags");
        QTest::addColumn<quint32>("mask");
        QTest::newRow("none") << Qt::KeyboardModifiers() << 0u;
        QTest::newRow("control") << Qt::KeyboardModifiers(Qt::ControlModifier) << ctrl;
        QTest::newRow("alt is option") << Qt::KeyboardModifiers(Qt::AltModifier) << opt;
        QTest::newRow("meta is command") << Qt::KeyboardModifiers(Qt::MetaModifier) << cmd;
        QTest::newRow("all") << (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier)
                             << (ctrl | opt | shift | cmd);
        // Qt flags with no counterpart in the mask are dropped. If they were carried over as extra
        // bits, both validity rules would refuse the recorded chord.
        QTest::newRow("keypad and group switch dropped")
            << (Qt::KeypadModifier | Qt::GroupSwitchModifier | Qt::ShiftModifier) << shift;
    }

    void carbonModifiersFromEventFlags()
    {
        QFETCH(Qt::KeyboardModifiers, flags);
        QFETCH(quint32, mask);
        QCOMPARE(HotkeyChord::carbonModifiers(flags), mask);
    }

    // The hold chord is optional, but its column always needs a value, so hasHold says whether the
    // chord in the row counts.
    void conflicts_data()
    {
        QTest::addColumn<HotkeyChord>("toggle");
        QTest::addColumn<bool>("hasHold");
        QTest::addColumn<HotkeyChord>("hold");
        QTest::addColumn<HotkeyChord>("cancel");
        QTest::addColumn<QString>("message");  // empty: none
        const HotkeyChord optSpace = HotkeyChord::optionSpace();
        const HotkeyChord ctrlOptSpace = HotkeyChord::controlOptionSpace();
        const HotkeyChord esc = HotkeyChord::escape();
        QTest::newRow("all different") << optSpace << true << ctrlOptSpace << esc << "";
        // Hold equals toggle here, yet no clash is reported because hasHold is false and the chord
        // is never passed on.
        QTest::newRow("no hold") << optSpace << false << optSpace << esc << "";
        QTest::newRow("cancel equals toggle") << optSpace << false << esc << optSpace
                                              << "Cancel uses the same keys as Toggle.";
        QTest::newRow("hold equals toggle") << optSpace << true << optSpace << esc
                                            << "Hold to talk uses the same keys as Toggle.";
        QTest::newRow("cancel equals hold") << optSpace << true << ctrlOptSpace << ctrlOptSpace
                                            << "Cancel uses the same keys as Hold to talk.";
        // With three equal chords all the comparisons would match. Hold against toggle is reported
        // first, so the message stays predictable.
        QTest::newRow("all equal: first clash wins") << esc << true << esc << esc
                                                     << "Hold to talk uses the same keys as Toggle.";
        // All three chords use key 49 and differ in their modifiers, so a clash needs both parts
        // to be equal.
        QTest::newRow("same key, other modifiers") << optSpace << true << ctrlOptSpace << HotkeyChord{49, shift}
                                                   << "";
    }

    void conflicts()
    {
        QFETCH(HotkeyChord, toggle);
        QFETCH(bool, hasHold);
        QFETCH(HotkeyChord, hold);
        QFETCH(HotkeyChord, cancel);
        QFETCH(QString, message);
        const auto result =
            HotkeyChord::conflictMessage(toggle, hasHold ? std::optional(hold) : std::nullopt, cancel);
        QCOMPARE(result.value_or(QString()), message);
    }

    // Every named key reaches the X server and comes back as itself.
    void keysymTableRoundTrips()
    {
        // A key with a name but no keysym could be shown to the user and never grabbed, so a
        // missing keysym fails with the name of the key.
        for (const auto& [code, name] : HotkeyChord::keyNames()) {
            const auto keysym = x11KeysymForKeyCode(code);
            QVERIFY2(keysym.has_value(), qPrintable(name));
            QCOMPARE(keyCodeForX11Keysym(*keysym), std::optional<quint32>(code));
        }
        // The second pass also covers codes that have a keysym but no name. Two codes sharing one
        // keysym would fail here, since the way back can give only one of them.
        for (quint32 code = 0; code < 256; ++code) {
            if (const auto keysym = x11KeysymForKeyCode(code)) {
                QCOMPARE(keyCodeForX11Keysym(*keysym), std::optional<quint32>(code));
            }
        }
    }

    void keysymsOfKeys_data()
    {
        QTest::addColumn<quint32>("keysym");
        // The column is a signed int so that -1 can mean "none"; 0 is taken by the A key.
        QTest::addColumn<int>("keyCode");  // -1: none
        QTest::newRow("space") << 0x20u << 49;
        QTest::newRow("a") << 0x61u << 0;
        // Several keysyms lead to one key: 0x61 and 0x41 both give code 0. The way back from a key
        // code gives a single keysym, so only that direction round-trips.
        QTest::newRow("A (shifted) is the same key") << 0x41u << 0;
        QTest::newRow("exclam is the 1 key") << 0x21u << 18;
        QTest::newRow("question mark is the slash key") << 0x3fu << 44;
        // X11 reports Shift+Tab as a keysym of its own, so without this mapping a chord of Shift
        // and Tab would not be recognised.
        QTest::newRow("left tab is tab") << 0xfe20u << 48;
        QTest::newRow("Escape") << 0xff1bu << 53;
        QTest::newRow("BackSpace") << 0xff08u << 51;
        QTest::newRow("Delete is forward delete") << 0xffffu << 117;
        QTest::newRow("F13") << 0xffcau << 105;
        QTest::newRow("F17") << 0xffceu << 64;
        QTest::newRow("Prior is page up") << 0xff55u << 116;
        QTest::newRow("KP_Enter") << 0xff8du << 76;
        QTest::newRow("Shift_L is no key of a chord") << 0xffe1u << -1;
        QTest::newRow("eacute has no key") << 0xe9u << -1;
    }

    void keysymsOfKeys()
    {
        QFETCH(quint32, keysym);
        QFETCH(int, keyCode);
        const auto code = keyCodeForX11Keysym(keysym);
        QCOMPARE(code.has_value(), keyCode >= 0);
        if (code) {
            QCOMPARE(int(*code), keyCode);
        }
        // These two checks don't use the row. Code 10 has no keysym, and 56 lies in the block of
        // modifier keys.
        QVERIFY(!x11KeysymForKeyCode(10).has_value());
        QVERIFY(!x11KeysymForKeyCode(56).has_value());
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The moc include that
// follows is required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestHotkeyChord)
#include "test_hotkey_chord.moc"
