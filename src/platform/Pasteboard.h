#pragma once

#include <QString>

namespace platform {

// The general pasteboard (the clipboard), written and never read. Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Clears the contents, then sets the text as plain text. This process keeps offering it
    // until something else takes the pasteboard.
    virtual void writeText(const QString& text) = 0;
};

}  // namespace platform
