#pragma once

#include "platform/Pasteboard.h"

namespace platform::linux_ {

// The CLIPBOARD selection through Qt. This process stays its owner and serves the text to
// whoever pastes, until another program takes the clipboard.
class QtPasteboard final : public Pasteboard {
public:
    void writeText(const QString& text) override;
};

}  // namespace platform::linux_
