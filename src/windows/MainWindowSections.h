#pragma once

#include "dictation/controller/MainWindowSection.h"

#include <QString>

#include <array>
#include <optional>

// What the sidebar shows of each section: its raw value (the section's identity), its label
// and the name of its symbol.
struct MainWindowSectionInfo {
    MainWindowSection section;
    QString rawValue;
    QString label;
    QString symbol;
};

// Every section, in sidebar order.
const std::array<MainWindowSectionInfo, 7>& mainWindowSections();
const MainWindowSectionInfo& mainWindowSectionInfo(MainWindowSection section);
std::optional<MainWindowSection> mainWindowSectionFromRawValue(const QString& rawValue);
