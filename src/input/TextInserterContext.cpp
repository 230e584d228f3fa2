// What the accessibility tree of the target shows around the caret, read just before a paste.

#include "input/ApplicationKinds.h"
#include "input/TextInserter.h"

namespace {

using platform::Accessibility;
using platform::AccessibleRef;

// An empty string counts as absent, so a caller can fall through to its next source.
std::optional<QString> nonEmptyString(Accessibility& ax, const AccessibleRef& node, Accessibility::Attribute attribute)
{
    auto value = ax.stringAttribute(node, attribute);
    if (value && !value->isEmpty()) {
        return value;
    }
    return std::nullopt;
}

// The window's identifier, else its title.
std::optional<QString> keyOfWindow(Accessibility& ax, const AccessibleRef& window)
{
    if (!window) {
        return std::nullopt;
    }
    if (auto identifier = nonEmptyString(ax, window, Accessibility::Attribute::identifier)) {
        return identifier;
    }
    return nonEmptyString(ax, window, Accessibility::Attribute::title);
}

// Prefers the window that holds the focused element, and asks for the application's focused window
// only when the element is null or gives none.
std::optional<QString> windowKey(Accessibility& ax, const AccessibleRef& application, const AccessibleRef& element)
{
    AccessibleRef window = element ? ax.windowOf(element) : AccessibleRef();
    if (!window) {
        window = ax.focusedWindow(application);
    }
    return keyOfWindow(ax, window);
}

// Keeps apart two cases that both lack a character: a caret at the very start (readable is true)
// and a caret that could not be read (readable is false).
struct CaretCharacter {
    std::optional<QString> character;
    bool readable = false;
};

CaretCharacter characterBeforeCaret(Accessibility& ax, const AccessibleRef& element)
{
    const auto value = ax.stringAttribute(element, Accessibility::Attribute::value);
    if (!value) {
        return {};
    }
    const auto range = ax.selectedRange(element);
    if (!range || range->location < 0) {
        return {};
    }
    if (range->location == 0) {
        return {std::nullopt, true};
    }
    // A caret beyond the end of the value means the two reads disagree, so it counts as
    // unreadable; the check also keeps the index below in range.
    if (value->size() < range->location) {
        return {};
    }
    // With "Hi " and the caret at 3, this reads index 2, the space.
    const QChar unit = value->at(range->location - 1);
    // After an emoji the text reads like text after a letter.
    if (unit.isSurrogate()) {
        return {QStringLiteral("x"), true};
    }
    return {QString(unit), true};
}

// Null means the text could not be read, while an empty string means the caret stands at the
// start.
std::optional<QString> textBeforeCaret(Accessibility& ax, const AccessibleRef& element)
{
    const auto range = ax.selectedRange(element);
    if (!range || range->location < 0) {
        return std::nullopt;
    }
    const qint64 location = range->location;
    if (location == 0) {
        return QString();
    }
    // The slice ends at the caret and is cut at the front: location 100 gives start 36 and length
    // 64, location 10 gives start 0 and length 10.
    const qint64 start = location > TextInserter::contextLength ? location - TextInserter::contextLength : 0;
    const auto value = ax.stringAttribute(element, Accessibility::Attribute::value);
    if (value && value->size() >= location) {
        return value->mid(start, location - start);
    }
    // With no value, or one too short to reach the caret, the element is asked for just this
    // range. The text can therefore be known even where characterBeforeCaret reported the caret as
    // unreadable.
    return ax.stringForRange(element, Accessibility::Range{start, location - start});
}

}  // namespace

// A failed read leaves its own field empty and the rest go on. Without a focused element the
// method returns early, so role, caret and text keep their defaults.
TextInserter::InsertionContext TextInserter::readInsertionContext(platform::Accessibility& ax,
                                                                  const platform::RunningApplication& app)
{
    InsertionContext context;
    const AccessibleRef application = ax.applicationElement(app.pid);
    // Comes before the reads below, which depend on the tree being there.
    if (needsManualAccessibility(app)) {
        ax.setManualAccessibility(application);
    }
    context.windowCount = application ? ax.windowCount(application) : std::nullopt;
    const auto applicationWindowKey = application ? keyOfWindow(ax, ax.focusedWindow(application)) : std::nullopt;
    context.windowKey = applicationWindowKey;
    // An unreadable window list never means there are no windows.
    const bool noWindows = context.windowCount && *context.windowCount == 0;
    const bool fileManager = applicationKind(app) == ApplicationKind::fileManager;

    // A null application element is handled like a failed focus query.
    const Accessibility::Focus focus =
        application ? ax.focusedElement(application) : Accessibility::Focus{Accessibility::Focus::Kind::failed, {}};
    switch (focus.kind) {
    case Accessibility::Focus::Kind::none:
        context.focus = QStringLiteral("none");
        context.skipPaste = noWindows || fileManager;
        return context;
    case Accessibility::Focus::Kind::failed:
        context.focus = QStringLiteral("failed");
        // Unlike a confirmed lack of focus, a failed query does not hold back the paste in a file
        // manager; only a known count of zero windows does.
        context.skipPaste = noWindows;
        return context;
    case Accessibility::Focus::Kind::element:
        break;
    }
    const AccessibleRef& element = focus.element;
    context.focus = QStringLiteral("element");
    context.role = ax.stringAttribute(element, Accessibility::Attribute::role);
    const CaretCharacter caret = characterBeforeCaret(ax, element);
    context.characterBeforeCaret = caret.character;
    context.caretReadable = caret.readable;
    context.textBeforeCaret = textBeforeCaret(ax, element);
    // When the element's window has neither identifier nor title, the key of the application's
    // focused window stays in place.
    if (auto key = windowKey(ax, application, element)) {
        context.windowKey = key;
    }
    // Only a file manager is picky about the focused role: in its file list a paste copies files.
    const bool notText = context.role && !textRoles().contains(*context.role);
    // An unreadable role leaves notText false, so a file manager with a window still gets the
    // paste.
    context.skipPaste = noWindows || (fileManager && notText);
    return context;
}
