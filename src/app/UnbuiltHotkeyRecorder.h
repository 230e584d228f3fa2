#pragma once

#include "dictation/controller/HotkeyRecorder.h"

// The recorder for an application built before its window exists: it closes at once, so no
// chord is changed.
class UnbuiltHotkeyRecorder final : public HotkeyRecorder {
public:
    void present(const HotkeyChord&, const std::optional<QString>&, bool, bool, SaveCallback) override {}
};
