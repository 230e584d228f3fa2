#pragma once

#include <QString>

#include <optional>

// The application a take was dictated into, as seen when the take stopped. Both fields are
// absent when nothing, or this application itself, was in front.
struct RecordedApp {
    std::optional<QString> name;
    std::optional<QString> bundleID;

    // Trims blanks and line breaks; an empty result counts as absent.
    static RecordedApp fromRaw(const QString& name, const QString& bundleID);

    friend bool operator==(const RecordedApp&, const RecordedApp&) = default;
};
