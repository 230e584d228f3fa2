/*
 * Validates, stores, loads and names keyboard shortcuts, and detects two roles that share one. A
 * stored chord passes through decode, which checks only that its numbers are well formed, and then
 * through the validity test of its role; a failure at either stage leads to the role's fallback.
 * Saving does not validate, so an unsuitable chord can be written but is replaced on loading. The
 * name tables are built once and shared by the display functions.
 */
#include "input/HotkeyChord.h"

#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <cassert>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// In the order F1 to F20. The codes are scattered and other keys lie between them, so a range test
// would not do.
constexpr std::array<quint32, 20> kFunctionKeyCodes = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                                       103, 111, 105, 107, 113, 106, 64, 79,  80,  90};

bool hasOnlyModifierBits(quint32 modifiers)
{
    // A bit outside the four known ones makes the mask invalid: 0x1800 passes, 0x1C00 does not.
    return (modifiers & ~HotkeyChord::allModifiers) == 0;
}

bool isUsableKey(quint32 keyCode)
{
    return keyCode < 256 && !HotkeyChord::isModifierKey(keyCode);
}

std::optional<quint32> unsigned32(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The range is checked before the cast, since converting a double that does not fit an
    // unsigned integer is undefined. The floor comparison refuses fractions such as 49.5.
    if (number < 0 || number > 4294967295.0 || std::floor(number) != number) {
        return std::nullopt;
    }
    return static_cast<quint32>(number);
}

// Absent and undecodable data both come back as none, so the load functions need a single fallback
// path.
std::optional<HotkeyChord> storedChord(const platform::UserDefaults& defaults, const QString& key)
{
    const auto data = defaults.dataValue(key);
    if (!data) {
        return std::nullopt;
    }
    return HotkeyChord::decode(*data);
}

std::map<quint32, QString> buildKeyNames()
{
    const std::vector<std::pair<quint32, const char*>> list = {
        {0, "A"},      {1, "S"},         {2, "D"},      {3, "F"},          {4, "H"},      {5, "G"},
        {6, "Z"},      {7, "X"},         {8, "C"},      {9, "V"},          {11, "B"},     {12, "Q"},
        {13, "W"},     {14, "E"},        {15, "R"},     {16, "Y"},         {17, "T"},     {18, "1"},
        {19, "2"},     {20, "3"},        {21, "4"},     {22, "6"},         {23, "5"},     {24, "="},
        {25, "9"},     {26, "7"},        {27, "-"},     {28, "8"},         {29, "0"},     {30, "]"},
        {31, "O"},     {32, "U"},        {33, "["},     {34, "I"},         {35, "P"},     {36, "Return"},
        {37, "L"},     {38, "J"},        {39, "'"},     {40, "K"},         {41, ";"},     {42, "\\"},
        {43, ","},     {44, "/"},        {45, "N"},     {46, "M"},         {47, "."},     {48, "Tab"},
        {49, "Space"}, {50, "`"},        {51, "Backspace"}, {53, "Esc"},       {122, "F1"},   {120, "F2"},
        {99, "F3"},    {118, "F4"},      {96, "F5"},    {97, "F6"},        {98, "F7"},    {100, "F8"},
        {101, "F9"},   {109, "F10"},     {103, "F11"},  {111, "F12"},      {115, "Home"}, {116, "PgUp"},
        {117, "Del"},  {119, "End"},     {121, "PgDown"}, {123, "Left"}, {124, "Right"}, {125, "Down"},
        {126, "Up"},
    };
    std::map<quint32, QString> names;
    for (const auto& [code, name] : list) {
        // emplace keeps the first name of a repeated code, so a duplicate would go unnoticed
        // without the assertion. The cast to void avoids an unused-variable warning where
        // assertions are disabled.
        const bool inserted = names.emplace(code, QString::fromUtf8(name)).second;
        assert(inserted && "duplicate key code in the key-name list");
        (void)inserted;
    }
    return names;
}

}  // namespace

bool HotkeyChord::isModifierKey(quint32 keyCode)
{
    // This range is excluded as the main key of a chord by both validity tests.
    return keyCode >= 54 && keyCode <= 63;
}

bool HotkeyChord::isFunctionKey(quint32 keyCode)
{
    for (quint32 code : kFunctionKeyCodes) {
        if (code == keyCode) {
            return true;
        }
    }
    return false;
}

bool HotkeyChord::isValidWithModifier() const
{
    return isUsableKey(keyCode) && modifiers != 0 && hasOnlyModifierBits(modifiers);
}

bool HotkeyChord::isValidAlone() const
{
    if (!isUsableKey(keyCode) || !hasOnlyModifierBits(modifiers)) {
        return false;
    }
    // With no modifier only Escape and F1 to F20 pass: F5 alone is valid, A alone is not, and
    // Ctrl+A is.
    return modifiers != 0 || keyCode == escapeKeyCode || isFunctionKey(keyCode);
}

QByteArray HotkeyChord::encoded() const
{
    return QStringLiteral("{\"keyCode\":%1,\"modifiers\":%2}").arg(keyCode).arg(modifiers).toUtf8();
}

std::optional<HotkeyChord> HotkeyChord::decode(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const auto key = unsigned32(object.value(QStringLiteral("keyCode")));
    const auto mods = unsigned32(object.value(QStringLiteral("modifiers")));
    // A missing member reads as an undefined value, which unsigned32 refuses just like a string.
    // Extra members are ignored, and whether the key is usable is left to the validity tests.
    if (!key || !mods) {
        return std::nullopt;
    }
    return HotkeyChord{*key, *mods};
}

HotkeyChord HotkeyChord::loadToggle(const platform::UserDefaults& defaults)
{
    const auto chord = storedChord(defaults, toggleKey);
    // A stored Space without modifiers decodes but fails this test, so the result is
    // Ctrl+Alt+Space.
    return chord && chord->isValidWithModifier() ? *chord : defaultToggle();
}

std::optional<HotkeyChord> HotkeyChord::loadHold(const platform::UserDefaults& defaults)
{
    const auto chord = storedChord(defaults, holdKey);
    // Hold to talk has no default chord, so an unsuitable stored one leaves the role unassigned.
    if (chord && chord->isValidWithModifier()) {
        return chord;
    }
    return std::nullopt;
}

HotkeyChord HotkeyChord::loadCancel(const platform::UserDefaults& defaults)
{
    const auto chord = storedChord(defaults, cancelKey);
    // The looser test applies here: a stored F5 alone is kept, while Space alone gives way to
    // Escape.
    return chord && chord->isValidAlone() ? *chord : escape();
}

void HotkeyChord::save(platform::UserDefaults& defaults, const HotkeyChord& chord, const QString& key)
{
    defaults.setData(key, chord.encoded());
}

const std::map<quint32, QString>& HotkeyChord::keyNames()
{
    static const std::map<quint32, QString> names = buildKeyNames();
    return names;
}

QString HotkeyChord::keyName(quint32 keyCode)
{
    const auto& names = keyNames();
    const auto found = names.find(keyCode);
    if (found != names.end()) {
        return found->second;
    }
    // The table names function keys only up to F12, so F13, which is a valid key, shows as "Key
    // 105".
    return QStringLiteral("Key %1").arg(keyCode);
}

QString HotkeyChord::modifierGlyphs(quint32 modifiers)
{
    QString names;
    // The order comes from the table, not from the bit values: 0x1100 gives "Ctrl+Super+". The
    // trailing plus lets displayText append the key name directly.
    for (const auto& [bit, name] : modifierNames()) {
        if (modifiers & bit) {
            names += name + u'+';
        }
    }
    return names;
}

const std::array<std::pair<quint32, QString>, 4>& HotkeyChord::modifierNames()
{
    static const std::array<std::pair<quint32, QString>, 4> names{{
        {control, QStringLiteral("Ctrl")},
        {option, QStringLiteral("Alt")},
        {shift, QStringLiteral("Shift")},
        {command, QStringLiteral("Super")},
    }};
    return names;
}

quint32 HotkeyChord::carbonModifiers(Qt::KeyboardModifiers modifiers)
{
    quint32 mask = 0;
    if (modifiers & Qt::ControlModifier) {
        mask |= control;
    }
    if (modifiers & Qt::AltModifier) {
        mask |= option;
    }
    if (modifiers & Qt::ShiftModifier) {
        mask |= shift;
    }
    if (modifiers & Qt::MetaModifier) {
        mask |= command;
    }
    return mask;
}

std::optional<QString> HotkeyChord::conflictMessage(const HotkeyChord& toggle, const std::optional<HotkeyChord>& hold,
                                                    const HotkeyChord& cancel)
{
    std::vector<std::pair<QString, HotkeyChord>> claimed;
    // Compares a chord with those already claimed and records it only when it is new. The role
    // being claimed is named first in the message, so the order of the calls below decides the
    // wording and which clash is reported.
    auto claim = [&claimed](const QString& role, const HotkeyChord& chord) -> std::optional<QString> {
        for (const auto& [holder, held] : claimed) {
            if (held == chord) {
                return role + QStringLiteral(" uses the same keys as ") + holder + QStringLiteral(".");
            }
        }
        claimed.emplace_back(role, chord);
        return std::nullopt;
    };
    if (auto clash = claim(QStringLiteral("Toggle"), toggle)) {
        return clash;
    }
    if (hold) {
        if (auto clash = claim(QStringLiteral("Hold to talk"), *hold)) {
            return clash;
        }
    }
    // The last claim is also the overall answer: its message, or none when all the chords differ.
    return claim(QStringLiteral("Cancel"), cancel);
}
