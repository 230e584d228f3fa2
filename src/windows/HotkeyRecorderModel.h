#pragma once

#include "input/HotkeyChord.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// A key event as the recorder sees it: a key going down, or the held modifiers changing.
struct RecorderKeyEvent {
    enum class Type { keyDown, modifiersChanged };
    Type type = Type::keyDown;
    quint32 keyCode = 0;
    quint32 modifiers = 0;  // the chord modifier mask
    bool isAutoRepeat = false;
};

// What the "Change Hotkey" window shows and decides for one role. Main thread only.
class HotkeyRecorderModel final : public QObject {
    Q_OBJECT
public:
    using SaveCallback = std::function<std::optional<QString>(const HotkeyChord&)>;

    HotkeyRecorderModel(HotkeyChord current, std::optional<QString> currentLabel, bool requireModifier,
                        bool escapeCloses, SaveCallback onSave, QObject* parent = nullptr);

    const HotkeyChord current;
    const std::optional<QString> currentLabel;
    const bool requireModifier;
    const bool escapeCloses;
    // Closes the window; does nothing until the window exists.
    std::function<void()> onClose = [] {};

    const std::optional<HotkeyChord>& draft() const { return draft_; }
    const QString& modifierHint() const { return modifierHint_; }
    const std::optional<QString>& error() const { return error_; }

    // Whether the event is consumed. Events pass on unchanged while the recorder is not the
    // key window, and so do modifier changes; every key press is taken, auto-repeats without
    // being handled.
    bool handleEvent(const RecorderKeyEvent& event, bool recorderIsKeyWindow);
    void updateModifierHint(quint32 modifiers);
    void handleKeyDown(quint32 keyCode, quint32 modifiers);
    // The large candidate line.
    QString draftText() const;
    void save();

    // "Current: " and the role's chord.
    QString currentText() const;
    // The line under the candidate: the failed save's message, or the mode's instruction.
    QString instructionText() const;
    bool canSave() const { return draft_.has_value(); }

signals:
    void changed();

private:
    bool isAccepted(const HotkeyChord& chord) const;

    SaveCallback onSave_;
    std::optional<HotkeyChord> draft_;
    QString modifierHint_;
    std::optional<QString> error_;
};
