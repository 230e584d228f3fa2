#pragma once

#include "platform/KeyEvents.h"

#include <QList>

#include <functional>

// Synthetic keystrokes that are recorded instead of posted; whether modifiers are held and
// whether posting works are scripted.
class RecordingKeyEvents final : public platform::KeyEvents {
public:
    bool modifiersHeld() override
    {
        ++modifierQueries;
        return heldWhile ? heldWhile() : false;
    }
    bool postPaste(platform::PasteKeystroke keystroke) override
    {
        if (beforePost) {
            beforePost();
        }
        if (!postSucceeds) {
            return false;
        }
        posted << keystroke;
        return true;
    }

    std::function<bool()> heldWhile;   // none: no modifier is held
    std::function<void()> beforePost;  // runs at every post attempt, posted or not
    bool postSucceeds = true;
    QList<platform::PasteKeystroke> posted;
    int modifierQueries = 0;
};
