#include "platform/linux/AtspiAccessibility.h"

#include "platform/linux/X11Session.h"

// AT-SPI's headers pull in GLib, whose "signals" clashes with Qt's keyword macro.
#undef signals
#include <atspi/atspi.h>

#include "platform/linux/GObjectPtr.h"

#include <xcb/xtest.h>

#include <functional>

namespace platform::linux_ {

namespace {

using Accessible = GObjectPtr<AtspiAccessible>;

class AtspiNode final : public AccessibleNode {
public:
    explicit AtspiNode(Accessible object) : object_(std::move(object)) {}
    AtspiAccessible* object() const { return object_.get(); }

private:
    Accessible object_;
};

AccessibleRef wrap(Accessible object)
{
    return object ? std::make_shared<AtspiNode>(std::move(object)) : AccessibleRef();
}

AtspiAccessible* unwrap(const AccessibleRef& ref)
{
    auto* node = dynamic_cast<AtspiNode*>(ref.get());
    return node ? node->object() : nullptr;
}

// A GError is only ever looked at for success; this frees it.
struct Error {
    GError* error = nullptr;
    ~Error()
    {
        if (error) {
            g_error_free(error);
        }
    }
    GError** out() { return &error; }
    bool failed() const { return error != nullptr; }
};

std::optional<QString> takeString(gchar* given, const Error& error)
{
    const GMemoryPtr<gchar> text(given);
    if (error.failed() || !text) {
        return std::nullopt;
    }
    return QString::fromUtf8(text.get());
}

bool hasState(AtspiAccessible* object, AtspiStateType state)
{
    const GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

// The roles that take typed text, under the names the insertion rules use.
std::optional<QString> textRoleName(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON:
        return QStringLiteral("AXTextField");
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_EDITBAR:
        return QStringLiteral("AXTextArea");
    case ATSPI_ROLE_COMBO_BOX:
        return QStringLiteral("AXComboBox");
    case ATSPI_ROLE_DOCUMENT_WEB:
        return QStringLiteral("AXWebArea");
    default:
        return std::nullopt;
    }
}

// The UTF-16 offset of a character offset into a text.
qint64 utf16Offset(const QString& text, qint64 characters)
{
    qint64 units = 0;
    qint64 seen = 0;
    for (; seen < characters && units < text.size(); ++seen) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return units + (characters - seen);  // past the text: one unit a character
}

std::optional<QString> textRange(AtspiText* text, qint64 startCharacter, qint64 endCharacter)
{
    Error error;
    return takeString(atspi_text_get_text(text, static_cast<gint>(startCharacter),
                                          static_cast<gint>(endCharacter), error.out()),
                      error);
}

qint64 codePoints(const QString& text)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())) {
            ++count;
        }
    }
    return count;
}

// The whole text of a field and the character count the application gave for it.
struct WholeText {
    QString text;
    qint64 count = 0;
};

std::optional<WholeText> wholeText(AtspiText* text)
{
    Error error;
    const gint count = atspi_text_get_character_count(text, error.out());
    if (error.failed() || count < 0) {
        return std::nullopt;
    }
    auto read = textRange(text, 0, count);
    if (!read) {
        return std::nullopt;
    }
    return WholeText{std::move(*read), count};
}

GObjectPtr<AtspiText> textInterface(AtspiAccessible* object)
{
    return GObjectPtr<AtspiText>(object ? atspi_accessible_get_text_iface(object) : nullptr);
}

}  // namespace

AtspiAccessibility::AtspiAccessibility()
{
    if (const auto session = X11Session::current()) {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(session->connection(), &xcb_test_id);
        xtestAvailable_ = extension && extension->present;
    }
}

bool AtspiAccessibility::isProcessTrusted()
{
    // Posting the paste keystroke needs XTest and nothing else; the desktop's accessibility
    // switch only decides whether the text around the caret can be read.
    return xtestAvailable_;
}

bool AtspiAccessibility::ready()
{
    if (initialised_) {
        return usable_;
    }
    initialised_ = true;
    if (atspi_init() > 1 || !atspi_get_a11y_bus()) {  // 1: already initialised
        return false;
    }
    // Messages of the accessibility bus are dispatched on this thread only, never on the
    // main thread's loop, so that the library's state is touched by one thread.
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    atspi_set_main_context(context_);
    atspi_set_timeout(callTimeoutMs, startupTimeoutMs);
    if (const Accessible desktop{atspi_get_desktop(0)}) {
        // States and names change all the time; roles and interfaces do not.
        atspi_accessible_set_cache_mask(desktop.get(), AtspiCache(ATSPI_CACHE_ROLE | ATSPI_CACHE_INTERFACES));
    }
    usable_ = true;
    return usable_;
}

void AtspiAccessibility::drainEvents()
{
    while (g_main_context_iteration(context_, FALSE)) {
    }
}

AccessibleRef AtspiAccessibility::applicationElement(qint64 pid)
{
    if (pid <= 0 || !ready()) {
        return {};
    }
    drainEvents();
    const Accessible desktop(atspi_get_desktop(0));
    if (!desktop) {
        return {};
    }
    Error countError;
    const gint count = atspi_accessible_get_child_count(desktop.get(), countError.out());
    for (gint i = 0; i < count; ++i) {
        Error error;
        Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
        if (!app) {
            continue;
        }
        Error pidError;
        if (atspi_accessible_get_process_id(app.get(), pidError.out()) == static_cast<guint>(pid) &&
            !pidError.failed()) {
            return wrap(std::move(app));
        }
    }
    return {};
}

void AtspiAccessibility::setManualAccessibility(const AccessibleRef&)
{
    // Chromium and Electron build their tree whenever the session's accessibility bus is
    // switched on, which trust requires already; there is no per-application switch.
}

std::optional<int> AtspiAccessibility::windowCount(const AccessibleRef& application)
{
    AtspiAccessible* app = unwrap(application);
    if (!app) {
        return std::nullopt;
    }
    Error error;
    const gint count = atspi_accessible_get_child_count(app, error.out());
    if (error.failed() || count < 0) {
        return std::nullopt;
    }
    return count;
}

AccessibleRef AtspiAccessibility::focusedWindow(const AccessibleRef& application)
{
    AtspiAccessible* app = unwrap(application);
    const auto count = windowCount(application);
    for (int i = 0; app && count && i < *count; ++i) {
        Error error;
        Accessible window(atspi_accessible_get_child_at_index(app, i, error.out()));
        if (window && hasState(window.get(), ATSPI_STATE_ACTIVE)) {
            return wrap(std::move(window));
        }
    }
    return {};
}

AtspiAccessibility::Focus AtspiAccessibility::focusedElement(const AccessibleRef& application)
{
    AtspiAccessible* app = unwrap(application);
    if (!app) {
        return {Focus::Kind::failed, {}};
    }
    // Depth first through what is showing, the active window first; containers that manage
    // their descendants (long lists, tables) keep them out of the tree and are not entered.
    const auto deadline = std::chrono::steady_clock::now() + searchTimeBudget;
    int visited = 0;
    bool exhausted = false;
    std::function<Accessible(AtspiAccessible*, bool)> search = [&](AtspiAccessible* node, bool top) {
        if (++visited > searchNodeBudget || std::chrono::steady_clock::now() > deadline) {
            exhausted = true;
            return Accessible();
        }
        const GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(node));
        const auto has = [&](AtspiStateType state) { return atspi_state_set_contains(states.get(), state); };
        const bool focused = states && has(ATSPI_STATE_FOCUSED);
        const bool showing = !states || has(ATSPI_STATE_SHOWING);
        const bool manages = states && has(ATSPI_STATE_MANAGES_DESCENDANTS);
        if (focused && !top) {
            return gobjectRef(node);
        }
        if ((!showing && !top) || manages) {
            return Accessible();
        }
        Error error;
        const gint count = atspi_accessible_get_child_count(node, error.out());
        for (gint i = 0; i < count && !exhausted; ++i) {
            Error childError;
            const Accessible child(atspi_accessible_get_child_at_index(node, i, childError.out()));
            if (!child) {
                continue;
            }
            if (Accessible hit = search(child.get(), false)) {
                return hit;
            }
        }
        return Accessible();
    };

    const AccessibleRef active = focusedWindow(application);
    Accessible hit = active ? search(unwrap(active), false) : Accessible();
    if (!hit && !exhausted) {
        hit = search(app, true);
    }
    if (hit) {
        return {Focus::Kind::element, wrap(std::move(hit))};
    }
    return {exhausted ? Focus::Kind::failed : Focus::Kind::none, {}};
}

AccessibleRef AtspiAccessibility::windowOf(const AccessibleRef& node)
{
    Accessible current = gobjectRef(unwrap(node));
    if (!current) {
        return {};
    }
    for (int depth = 0; depth < 128; ++depth) {
        Error error;
        Accessible parent(atspi_accessible_get_parent(current.get(), error.out()));
        if (!parent) {
            break;
        }
        Error roleError;
        if (atspi_accessible_get_role(parent.get(), roleError.out()) == ATSPI_ROLE_APPLICATION) {
            return wrap(std::move(current));
        }
        current = std::move(parent);
    }
    return {};
}

std::optional<QString> AtspiAccessibility::stringAttribute(const AccessibleRef& node, Attribute attribute)
{
    AtspiAccessible* object = unwrap(node);
    if (!object) {
        return std::nullopt;
    }
    Error error;
    switch (attribute) {
    case Attribute::role: {
        const AtspiRole role = atspi_accessible_get_role(object, error.out());
        if (error.failed()) {
            return std::nullopt;
        }
        if (auto name = textRoleName(role)) {
            return name;
        }
        Error nameError;
        return takeString(atspi_accessible_get_role_name(object, nameError.out()), nameError);
    }
    case Attribute::value: {
        const auto text = textInterface(object);
        if (!text) {
            return std::nullopt;
        }
        auto whole = wholeText(text.get());
        return whole ? std::optional(std::move(whole->text)) : std::nullopt;
    }
    case Attribute::identifier:
        return takeString(atspi_accessible_get_accessible_id(object, error.out()), error);
    case Attribute::title:
        return takeString(atspi_accessible_get_name(object, error.out()), error);
    }
    return std::nullopt;
}

std::optional<Accessibility::Range> AtspiAccessibility::selectedRange(const AccessibleRef& node)
{
    const auto text = textInterface(unwrap(node));
    if (!text) {
        return std::nullopt;
    }
    qint64 start = -1;
    qint64 end = -1;
    Error countError;
    if (atspi_text_get_n_selections(text.get(), countError.out()) > 0) {
        Error error;
        if (const GMemoryPtr<AtspiRange> range{atspi_text_get_selection(text.get(), 0, error.out())}) {
            start = qMin(range->start_offset, range->end_offset);
            end = qMax(range->start_offset, range->end_offset);
        }
    }
    if (start < 0) {
        Error error;
        start = end = atspi_text_get_caret_offset(text.get(), error.out());
        if (error.failed() || start < 0) {
            return std::nullopt;
        }
    }
    const auto whole = wholeText(text.get());
    if (!whole) {
        return Range{start, end - start};
    }
    return utf16Range(whole->text, whole->count, start, end);
}

Accessibility::Range AtspiAccessibility::utf16Range(const QString& text, qint64 characterCount, qint64 start,
                                                    qint64 end)
{
    // AT-SPI says characters, but some toolkits (Qt before 6.5) count UTF-16 units, which
    // shows as a count equal to the text's UTF-16 length where the two differ.
    const bool countsUnits = text.size() == characterCount && codePoints(text) != characterCount;
    if (countsUnits) {
        return Range{start, end - start};
    }
    const qint64 location = utf16Offset(text, start);
    return Range{location, utf16Offset(text, end) - location};
}

std::optional<QString> AtspiAccessibility::stringForRange(const AccessibleRef& node, Range range)
{
    const auto text = textInterface(unwrap(node));
    if (!text || range.location < 0 || range.length < 0) {
        return std::nullopt;
    }
    // The whole value could not be read, so the units cannot be told from characters here;
    // outside the basic plane this reads a little too far, which only the case rule sees.
    return textRange(text.get(), range.location, range.location + range.length);
}

}  // namespace platform::linux_
