/*
 * Holds the state behind recording one hotkey: the draft chord, a hint and the error of a failed
 * save. Key events enter through handleEvent, which sends modifier changes to updateModifierHint
 * and key presses to handleKeyDown. These update the state and emit changed, so that a view can
 * read the texts again. save() hands the draft to the callback and ends in onClose or in an error.
 */
#include "windows/HotkeyRecorderModel.h"

HotkeyRecorderModel::HotkeyRecorderModel(HotkeyChord current, std::optional<QString> currentLabel,
                                         bool requireModifier, bool escapeCloses, SaveCallback onSave,
                                         QObject* parent)
    : QObject(parent),
      current(current),
      currentLabel(std::move(currentLabel)),
      requireModifier(requireModifier),
      escapeCloses(escapeCloses),
      onSave_(std::move(onSave))
{
}

bool HotkeyRecorderModel::handleEvent(const RecorderKeyEvent& event, bool recorderIsKeyWindow)
{
    if (!recorderIsKeyWindow) {
        return false;
    }
    if (event.type == RecorderKeyEvent::Type::modifiersChanged) {
        updateModifierHint(event.modifiers);
        return false;
    }
    if (!event.isAutoRepeat) {
        handleKeyDown(event.keyCode, event.modifiers);
    }
    return true;
}

void HotkeyRecorderModel::updateModifierHint(quint32 modifiers)
{
    // A drafted chord or a save error stays on show: letting go of the modifiers after pressing a
    // full chord must not replace it with a hint.
    if (draft_ || error_) {
        return;
    }
    const quint32 mask = modifiers & HotkeyChord::allModifiers;
    modifierHint_ = mask != 0 ? HotkeyChord::modifierGlyphs(mask) + QStringLiteral("…") : QString();
    emit changed();
}

void HotkeyRecorderModel::handleKeyDown(quint32 keyCode, quint32 modifiers)
{
    const quint32 mask = modifiers & HotkeyChord::allModifiers;
    // Escape closes when pressed bare. With a modifier held, or with escapeCloses off, it is
    // judged as a candidate like other keys.
    if (keyCode == HotkeyChord::escapeKeyCode && mask == 0 && escapeCloses) {
        onClose();
        return;
    }
    if (HotkeyChord::isModifierKey(keyCode)) {
        return;
    }
    const HotkeyChord candidate{keyCode, mask};
    // A new press ends the last error. If the chord is then refused, the earlier draft goes too,
    // so save() can't store a chord that is no longer shown.
    error_.reset();
    if (isAccepted(candidate)) {
        draft_ = candidate;
        modifierHint_.clear();
    } else {
        draft_.reset();
        modifierHint_ = requireModifier ? QStringLiteral("Include Ctrl, Alt, Shift, or Super.")
                                        : QStringLiteral("Use Escape, F1–F20, or add a modifier.");
    }
    emit changed();
}

QString HotkeyRecorderModel::draftText() const
{
    if (draft_) {
        return draft_->displayText();
    }
    if (!modifierHint_.isEmpty()) {
        return modifierHint_;
    }
    return QStringLiteral("Waiting…");
}

void HotkeyRecorderModel::save()
{
    if (!draft_ || !isAccepted(*draft_)) {
        return;
    }
    const std::optional<QString> message = onSave_ ? onSave_(*draft_) : std::nullopt;
    // A returned text means failure: the draft stays, so the same chord can be saved again. An
    // empty callback counts as success.
    if (message) {
        error_ = message;
        emit changed();
        return;
    }
    onClose();
}

QString HotkeyRecorderModel::currentText() const
{
    return QStringLiteral("Current: ") + currentLabel.value_or(current.displayText());
}

QString HotkeyRecorderModel::instructionText() const
{
    if (error_) {
        return *error_;
    }
    if (requireModifier) {
        return QStringLiteral("Include Ctrl, Alt, Shift, or Super. Escape closes this window.");
    }
    return QStringLiteral("Escape or F1–F20 can be used alone. Any other key needs a modifier. Use the Cancel "
                          "button to close.");
}

bool HotkeyRecorderModel::isAccepted(const HotkeyChord& chord) const
{
    return requireModifier ? chord.isValidWithModifier() : chord.isValidAlone();
}
