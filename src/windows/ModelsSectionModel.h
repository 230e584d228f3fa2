#pragma once

#include "core/ModelLoadPhase.h"
#include "speech/ModelCatalog.h"

#include <QString>

#include <optional>

class DictationController;

// The controller's model state that the Models section reads.
struct ModelLibraryState {
    // A take is listening or transcribing.
    bool takeRuns = false;
    QString modelName;
    std::optional<ModelLoadPhase> modelPhase;
    std::optional<double> modelDownloadFraction;
    std::optional<QString> libraryDownloadName;
    std::optional<double> libraryDownloadFraction;
    std::optional<QString> modelSwitchName;

    static ModelLibraryState of(const DictationController& session);

    // The row of the model shows a download or a switch in progress.
    bool isDownloading(const QString& name) const;
    // The progress shown in that row, 0 when none is known.
    double downloadFraction(const QString& name) const;
    bool reloadEnabled() const { return !takeRuns; }
};

// A button of a row: present or not, and whether it can be pressed.
struct ModelRowButton {
    bool present = false;
    bool enabled = false;
    QString title;

    friend bool operator==(const ModelRowButton&, const ModelRowButton&) = default;
};

// What one row of the "On this computer" list shows.
struct ModelRow {
    bool showsDefaultBadge = false;
    ModelRowButton setAsDefault;
    ModelRowButton remove;
    ModelRowButton download;  // "Download" or "Downloading…"
    QString detail;
    bool showsProgress = false;
    double progress = 0;
};

ModelRow modelRow(const ModelLibraryState& state, const ModelCatalog::Item& item);
// "Downloading 13%": the fraction in per cent, halves rounded up.
QString downloadingText(double fraction);
