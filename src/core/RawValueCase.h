#pragma once

#include <QString>

#include <optional>

// The case of an enumeration type (one with `allCases` and `rawValue()`) whose raw value is
// the text; none for any other text.
template <class Cases>
std::optional<Cases> caseForRawValue(const QString& raw)
{
    for (const auto value : Cases::allCases) {
        if (Cases(value).rawValue() == raw) {
            return Cases(value);
        }
    }
    return std::nullopt;
}
