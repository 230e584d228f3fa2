#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace platform {

// A node of another application's accessibility tree. Opaque; made by Accessibility.
class AccessibleNode {
public:
    virtual ~AccessibleNode() = default;
};
using AccessibleRef = std::shared_ptr<AccessibleNode>;

// Reads from other applications' accessibility trees. Every call is a request to another
// process and is bounded in time: one that does not answer in time reads as nothing.
// The tree reads are made from one thread only (any one, but always the same), never the
// main thread; isProcessTrusted asks no other application and may be called from the main
// thread.
class Accessibility {
public:
    // A text range in UTF-16 units.
    struct Range {
        qint64 location = 0;
        qint64 length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    struct Focus {
        enum class Kind { element, none, failed };
        Kind kind = Kind::none;
        AccessibleRef element;  // set for Kind::element
    };

    // The string attributes the insertion reads. Roles use the names of the text roles
    // ("AXTextField", "AXTextArea", "AXComboBox", "AXSearchField", "AXWebArea") where the
    // system's role has one, else the system's own role name.
    enum class Attribute { role, value, identifier, title };

    virtual ~Accessibility() = default;

    // Whether this process may post keystrokes into other applications, asked without
    // prompting the user. Reading their trees may still fail: an application publishes its
    // tree only while the desktop's accessibility support is on.
    virtual bool isProcessTrusted() = 0;

    // The application's root node; none when the application is not on the accessibility bus.
    virtual AccessibleRef applicationElement(qint64 pid) = 0;
    // Turns on the full tree of an application that builds it only on request.
    virtual void setManualAccessibility(const AccessibleRef& application) = 0;

    virtual std::optional<int> windowCount(const AccessibleRef& application) = 0;
    virtual AccessibleRef focusedWindow(const AccessibleRef& application) = 0;
    virtual Focus focusedElement(const AccessibleRef& application) = 0;
    // The window that holds the node; none when it cannot be found.
    virtual AccessibleRef windowOf(const AccessibleRef& node) = 0;

    virtual std::optional<QString> stringAttribute(const AccessibleRef& node, Attribute attribute) = 0;
    // The selection, or the caret as an empty selection, in UTF-16 units of the value.
    virtual std::optional<Range> selectedRange(const AccessibleRef& node) = 0;
    // The text of a range in UTF-16 units, for fields whose whole value cannot be read.
    virtual std::optional<QString> stringForRange(const AccessibleRef& node, Range range) = 0;
};

}  // namespace platform
