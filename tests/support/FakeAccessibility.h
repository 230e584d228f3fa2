#pragma once

#include "platform/Accessibility.h"

#include <QList>

#include <map>
#include <mutex>

// Accessibility trees a test builds node by node. Every read is answered from the script and
// counted; setManualAccessibility calls are recorded. Safe to read from another thread once
// the script is set.
class FakeAccessibility final : public platform::Accessibility {
public:
    struct Node : platform::AccessibleNode {
        std::map<Attribute, QString> strings;
        std::optional<Range> selectedRange;
        std::optional<QString> rangeAnswer;  // answer of stringForRange
        std::shared_ptr<Node> window;        // the window holding the node
    };
    using NodePtr = std::shared_ptr<Node>;

    struct App {
        NodePtr root = std::make_shared<Node>();
        std::optional<int> windowCount = 1;
        NodePtr focusedWindow;
        Focus::Kind focusKind = Focus::Kind::none;
        NodePtr focused;
    };

    // The application with this pid, made on first use.
    App& app(qint64 pid);
    // A focused text field in a window of the application: the value and the caret.
    NodePtr focusField(qint64 pid, const QString& role, const std::optional<QString>& value,
                       std::optional<qint64> caret, const QString& windowTitle = QStringLiteral("Window"));
    static NodePtr node() { return std::make_shared<Node>(); }

    bool trusted = true;
    // Applications that are not on the accessibility bus.
    QList<qint64> absentPids;

    bool isProcessTrusted() override;
    platform::AccessibleRef applicationElement(qint64 pid) override;
    void setManualAccessibility(const platform::AccessibleRef& application) override;
    std::optional<int> windowCount(const platform::AccessibleRef& application) override;
    platform::AccessibleRef focusedWindow(const platform::AccessibleRef& application) override;
    Focus focusedElement(const platform::AccessibleRef& application) override;
    platform::AccessibleRef windowOf(const platform::AccessibleRef& node) override;
    std::optional<QString> stringAttribute(const platform::AccessibleRef& node, Attribute attribute) override;
    std::optional<Range> selectedRange(const platform::AccessibleRef& node) override;
    std::optional<QString> stringForRange(const platform::AccessibleRef& node, Range range) override;

    // What was asked.
    QList<qint64> manualAccessibilityPids() const;
    QList<Range> rangeRequests() const;
    int reads() const;

private:
    const App* appOf(const platform::AccessibleRef& root) const;
    void count();

    mutable std::mutex mutex_;
    std::map<qint64, App> apps_;
    QList<qint64> manualPids_;
    QList<Range> rangeRequests_;
    int reads_ = 0;
};
