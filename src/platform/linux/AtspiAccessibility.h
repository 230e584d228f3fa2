#pragma once

#include "platform/Accessibility.h"

#include <chrono>

typedef struct _GMainContext GMainContext;

namespace platform::linux_ {

// Other applications' trees over AT-SPI 2. Every request to an application is bounded by the
// library's call time-out, and a search for the focused element by a budget of nodes and time,
// so a hung application costs at most a fraction of a second. AT-SPI counts text offsets in
// characters (code points); they are turned into UTF-16 units here.
//
// The tree reads run on one thread of the caller's choosing: the library's connection is
// moved onto a main context of that thread at the first read. Construct on the main thread.
class AtspiAccessibility final : public Accessibility {
public:
    // Per request to an application; the first request to a starting application waits longer.
    static constexpr int callTimeoutMs = 400;
    static constexpr int startupTimeoutMs = 1500;
    // The focused-element search gives up after this many nodes or this long.
    static constexpr int searchNodeBudget = 4000;
    static constexpr std::chrono::milliseconds searchTimeBudget{400};

    AtspiAccessibility();

    bool isProcessTrusted() override;
    AccessibleRef applicationElement(qint64 pid) override;
    void setManualAccessibility(const AccessibleRef& application) override;
    std::optional<int> windowCount(const AccessibleRef& application) override;
    AccessibleRef focusedWindow(const AccessibleRef& application) override;
    Focus focusedElement(const AccessibleRef& application) override;
    AccessibleRef windowOf(const AccessibleRef& node) override;
    std::optional<QString> stringAttribute(const AccessibleRef& node, Attribute attribute) override;
    std::optional<Range> selectedRange(const AccessibleRef& node) override;
    std::optional<QString> stringForRange(const AccessibleRef& node, Range range) override;

    // The range from start to end (text offsets as the application reports them) in UTF-16
    // units of the text, which the application said holds characterCount characters. An
    // application that counts UTF-16 units itself shows a count equal to the text's length
    // in units; its offsets are kept.
    static Range utf16Range(const QString& text, qint64 characterCount, qint64 start, qint64 end);

private:
    bool ready();
    void drainEvents();

    bool xtestAvailable_ = false;
    bool initialised_ = false;
    bool usable_ = false;
    GMainContext* context_ = nullptr;
};

}  // namespace platform::linux_
