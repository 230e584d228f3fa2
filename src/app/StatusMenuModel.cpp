/*
 * Turns one snapshot of the dictation state into the list of rows the status menu shows, without
 * touching any widget. statusMenuRows fixes the order and has small builders make the rows, while
 * the kind of status decides whether the toggle and file commands are enabled. The toggle chord
 * goes from a virtual key code and modifier mask to a Qt key sequence; when the key has no Qt
 * equivalent here, the chord is spelled out in the row's title instead. Rows carry their action
 * and device UID, so the view can send these back without interpreting them.
 */
#include "app/StatusMenuModel.h"

#include <map>

namespace {

using Row = StatusMenuRow;
using Action = StatusMenuAction;

Row button(QString title, Action action, bool enabled = true)
{
    Row row;
    row.title = std::move(title);
    row.action = action;
    row.enabled = enabled;
    return row;
}

// Plain text is a button row that is disabled and has no action, so it needs no row kind of its
// own.
Row label(QString title)
{
    return button(std::move(title), Action::none, false);
}

Row separator()
{
    Row row;
    row.kind = Row::Kind::separator;
    row.enabled = false;
    return row;
}

// A row has no field for a check mark, so the mark is part of the title: a chosen device named
// Desk becomes "✓ Desk".
QString checked(const QString& text, bool mark)
{
    return mark ? QStringLiteral("✓ ") + text : text;
}

Row microphoneMenu(const StatusMenuState& state)
{
    Row menu;
    menu.kind = Row::Kind::submenu;
    menu.title = state.microphoneTitle;
    // The system default comes first whatever the device list holds, so the submenu has one entry
    // even with no devices.
    menu.children.append(button(checked(state.systemDefaultLabel, state.systemDefaultChecked),
                                Action::useSystemDefaultMicrophone));
    for (const auto& microphone : state.microphones) {
        Row row = button(checked(microphone.name, microphone.checked), Action::selectMicrophone);
        // The device entries share one action; the UID is what tells them apart when one is
        // picked.
        row.microphoneUID = microphone.uid;
        menu.children.append(row);
    }
    return menu;
}

// While the status is listening the toggle row stays enabled and the file row is greyed out;
// loading and transcribing disable both.
bool statusAllowsToggle(const KibStatus& status)
{
    return !status.is(KibStatus::Kind::loading) && !status.is(KibStatus::Kind::transcribing);
}

bool statusAllowsFile(const KibStatus& status)
{
    return status.is(KibStatus::Kind::error) || status.is(KibStatus::Kind::notice) ||
           status.is(KibStatus::Kind::idle);
}

}  // namespace

// The table is asked first; any other code is taken only if its keyName is exactly one character
// long. Code 36 gives Qt::Key_Return from the table, while a code named "a" gives 0x41, which is
// Qt::Key_A. An empty or longer name gives nullopt, and the chord then has to be shown as text.
std::optional<Qt::Key> keyEquivalent(quint32 keyCode)
{
    static const std::map<quint32, Qt::Key> named = {
        {36, Qt::Key_Return}, {48, Qt::Key_Tab},      {49, Qt::Key_Space},    {51, Qt::Key_Backspace},
        {53, Qt::Key_Escape}, {115, Qt::Key_Home},    {116, Qt::Key_PageUp},  {119, Qt::Key_End},
        {121, Qt::Key_PageDown}, {123, Qt::Key_Left}, {124, Qt::Key_Right},   {125, Qt::Key_Down},
        {126, Qt::Key_Up},
    };
    if (const auto found = named.find(keyCode); found != named.end()) {
        return found->second;
    }
    const QString name = HotkeyChord::keyName(keyCode);
    if (name.size() != 1) {
        return std::nullopt;
    }
    // Qt names a character key by the upper-case form of the character.
    return static_cast<Qt::Key>(name.toLower().toUpper().at(0).unicode());
}

Qt::KeyboardModifiers eventModifiers(quint32 carbonModifiers)
{
    Qt::KeyboardModifiers modifiers;
    if (carbonModifiers & HotkeyChord::control) {
        modifiers |= Qt::ControlModifier;
    }
    if (carbonModifiers & HotkeyChord::option) {
        modifiers |= Qt::AltModifier;
    }
    if (carbonModifiers & HotkeyChord::shift) {
        modifiers |= Qt::ShiftModifier;
    }
    // Outside macOS Qt's Meta is the Windows or Super key, so a command chord does not turn into a
    // Ctrl chord.
    if (carbonModifiers & HotkeyChord::command) {
        modifiers |= Qt::MetaModifier;
    }
    return modifiers;
}

std::optional<QKeySequence> toggleShortcut(const HotkeyChord& chord)
{
    const auto key = keyEquivalent(chord.keyCode);
    if (!key) {
        return std::nullopt;
    }
    return QKeySequence(QKeyCombination(eventModifiers(chord.modifiers), *key));
}

QString toggleLabel(const HotkeyChord& chord)
{
    // The title names the chord only when the row has no shortcut to show it. This has to be the
    // same test that fills the toggle row's shortcut in statusMenuRows, or the chord could appear
    // twice or not at all.
    if (toggleShortcut(chord)) {
        return QStringLiteral("Toggle Recording");
    }
    return QStringLiteral("Toggle Recording (") + HotkeyChord::modifierGlyphs(chord.modifiers) +
           HotkeyChord::keyName(chord.keyCode) + QStringLiteral(")");
}

QString quitLabel()
{
    return QStringLiteral("Quit Sorbelin");
}

QList<StatusMenuRow> statusMenuRows(const StatusMenuState& state)
{
    QList<Row> rows;
    rows.append(label(state.status.menuText()));
    // These three rows exist only while something needs attention, so later rows move with the
    // state: the toggle is the second row when all is in order and the fifth when all three are
    // present.
    if (!state.microphoneAuthorized) {
        rows.append(button(QStringLiteral("Microphone: enable…"), Action::openMicrophoneSettings));
    }
    if (!state.accessibilityTrusted) {
        rows.append(button(QStringLiteral("Accessibility: enable auto-paste…"), Action::openAccessibilitySettings));
    }
    if (!state.hotkeyRegistered) {
        rows.append(label(QStringLiteral("Hotkey failed to register — another app may own it.")));
    }
    Row toggle = button(toggleLabel(state.hotkey), Action::toggleRecording, statusAllowsToggle(state.status));
    toggle.shortcut = toggleShortcut(state.hotkey);
    rows.append(toggle);
    // One flag decides whether the row exists and the other whether it can be chosen, so a retry
    // can be listed but greyed out for the moment.
    if (state.canRetryLastTake) {
        rows.append(button(QStringLiteral("Retry Last Take"), Action::retryLastTake, state.canRetryNow));
    }
    rows.append(button(QStringLiteral("Transcribe File…"), Action::transcribeFile, statusAllowsFile(state.status)));
    rows.append(button(QStringLiteral("Open Sorbelin"), Action::openHome));
    rows.append(button(QStringLiteral("History…"), Action::openHistory));
    rows.append(button(QStringLiteral("Setup…"), Action::openSetup));
    Row settings = button(QStringLiteral("Settings…"), Action::openSettings);
    // The desktop's own convention for these commands is Ctrl, where the menu bar used Command.
    settings.shortcut = QKeySequence(Qt::CTRL | Qt::Key_Comma);
    rows.append(settings);
    rows.append(separator());
    rows.append(microphoneMenu(state));
    rows.append(separator());
    rows.append(label(QStringLiteral("Version ") + state.version));
    rows.append(button(QStringLiteral("Check for Updates…"), Action::checkForUpdates));
    Row quit = button(quitLabel(), Action::quit);
    quit.shortcut = QKeySequence(Qt::CTRL | Qt::Key_Q);
    rows.append(quit);
    return rows;
}
