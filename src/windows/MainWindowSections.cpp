/*
 * Keeps one table of the sections, in sidebar order, and finds entries in it by enum value or raw
 * value with a linear scan.
 */
#include "windows/MainWindowSections.h"

const std::array<MainWindowSectionInfo, 7>& mainWindowSections()
{
    // Built on the first call and kept to the end of the program, so the references handed out
    // stay valid. The main window uses a section's enum value as its row, so an entry's place here
    // must equal that value.
    static const std::array<MainWindowSectionInfo, 7> sections{{
        {MainWindowSection::home, QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("house")},
        {MainWindowSection::vocabulary, QStringLiteral("vocabulary"), QStringLiteral("Vocabulary"),
         QStringLiteral("text.book.closed")},
        {MainWindowSection::shortcuts, QStringLiteral("shortcuts"), QStringLiteral("Shortcuts"),
         QStringLiteral("keyboard")},
        {MainWindowSection::general, QStringLiteral("general"), QStringLiteral("General"),
         QStringLiteral("gearshape")},
        {MainWindowSection::sound, QStringLiteral("sound"), QStringLiteral("Sound"), QStringLiteral("speaker.wave.2")},
        {MainWindowSection::models, QStringLiteral("models"), QStringLiteral("Models library"),
         QStringLiteral("square.stack")},
        {MainWindowSection::history, QStringLiteral("history"), QStringLiteral("History"), QStringLiteral("clock")},
    }};
    return sections;
}

const MainWindowSectionInfo& mainWindowSectionInfo(MainWindowSection section)
{
    for (const MainWindowSectionInfo& info : mainWindowSections()) {
        if (info.section == section) {
            return info;
        }
    }
    // A value not in the table gets the first entry, Home, so callers need no null check.
    return mainWindowSections().front();
}

std::optional<MainWindowSection> mainWindowSectionFromRawValue(const QString& rawValue)
{
    for (const MainWindowSectionInfo& info : mainWindowSections()) {
        // The match is exact: "models" is found, "Models" and "Models library" are not.
        if (info.rawValue == rawValue) {
            return info.section;
        }
    }
    return std::nullopt;
}
