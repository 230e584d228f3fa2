#pragma once

#include <QRect>
#include <QString>

#include <functional>

// The small notice after a take ("Copied", "Nothing heard", ...), with an optional Retry.
class TakeNotice {
public:
    virtual ~TakeNotice() = default;
    // Shows the message near the anchor (screen coordinates) and hides it a few seconds later.
    virtual void show(const QString& message, bool showsRetry, const QRect& anchor) = 0;
    virtual void hide() = 0;

    // Set by the controller; the Retry button calls it on the main thread.
    std::function<void()> onRetry = [] {};
};

// The offer to insert a transcript whose target lost the focus. It stays until Insert is
// pressed or the next take starts.
class RecoveredDictationNotice {
public:
    virtual ~RecoveredDictationNotice() = default;
    virtual void show(const QString& text, const QRect& anchor) = 0;
    // Whether the notice has a panel (it has one once it was first shown).
    virtual bool hasPanel() const = 0;
    // Orders the panel out; the offer is withdrawn.
    virtual void orderOut() = 0;

    // Set by the controller; the Insert button calls it with the text after closing the notice.
    std::function<void(const QString&)> onInsert = [](const QString&) {};
};

// The hint that a browser does not allow JavaScript from scripting, shown below the pill.
class BrowserHintNotice {
public:
    virtual ~BrowserHintNotice() = default;
    virtual void show(const QString& message, const QRect& anchor) = 0;
};
