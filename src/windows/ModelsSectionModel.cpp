/*
 * Works out what a row of the models list shows, without touching widgets. ModelLibraryState::of()
 * copies the controller's state once, and modelRow() combines that copy with one catalog item, so
 * rows made from the same copy agree with each other.
 */
#include "windows/ModelsSectionModel.h"

#include "dictation/controller/DictationController.h"

#include <cmath>

ModelLibraryState ModelLibraryState::of(const DictationController& session)
{
    const KibStatus& status = session.status();
    // The values are positional, so they must keep the order of the struct's fields.
    return {status.is(KibStatus::Kind::listening) || status.is(KibStatus::Kind::transcribing),
            session.modelName(),
            session.modelPhase(),
            session.modelDownloadFraction(),
            session.libraryDownloadName(),
            session.libraryDownloadFraction(),
            session.modelSwitchName()};
}

bool ModelLibraryState::isDownloading(const QString& name) const
{
    if (libraryDownloadName && *libraryDownloadName == name) {
        return true;
    }
    // While a switch runs, the current default no longer counts: in a switch from A to B, B is
    // busy and A is not, whatever modelPhase says.
    if (modelSwitchName) {
        return *modelSwitchName == name;
    }
    if (name != modelName) {
        return false;
    }
    return modelPhase == ModelLoadPhase::downloading;
}

double ModelLibraryState::downloadFraction(const QString& name) const
{
    // A row other than the library download's gets the model's own fraction, even when it is idle;
    // modelRow() puts it into words only for a busy row.
    const std::optional<double> fraction =
        libraryDownloadName && *libraryDownloadName == name ? libraryDownloadFraction : modelDownloadFraction;
    return fraction.value_or(0);
}

QString downloadingText(double fraction)
{
    // A fraction that is not a number reads as no progress.
    const double percent = std::isfinite(fraction) ? std::round(fraction * 100) : 0;
    // 0.125 gives 12.5, rounded to 13. The fraction is not clamped, so 1.2 would read 120%.
    return QStringLiteral("Downloading %1%").arg(qint64(percent));
}

ModelRow modelRow(const ModelLibraryState& state, const ModelCatalog::Item& item)
{
    const bool isDefault = item.name == state.modelName;
    const bool busy = state.isDownloading(item.name);
    const bool libraryBusy = state.takeRuns || state.libraryDownloadName.has_value();
    ModelRow row;
    row.showsDefaultBadge = isDefault;
    row.setAsDefault = {!isDefault, !libraryBusy && !state.modelSwitchName, QStringLiteral("Set as Default")};
    // An unset modelSwitchName differs from every name, so this last test disables Delete only for
    // the target of a running switch.
    row.remove = {item.downloaded && !isDefault, !libraryBusy && item.name != state.modelSwitchName,
                  QStringLiteral("Delete")};
    row.download = {!item.downloaded, !libraryBusy && !busy,
                    busy ? QStringLiteral("Downloading…") : QStringLiteral("Download")};
    row.showsProgress = busy;
    row.progress = state.downloadFraction(item.name);
    if (busy) {
        row.detail = downloadingText(row.progress);
    } else if (!item.downloaded) {
        row.detail = QStringLiteral("Not downloaded");
    } else {
        row.detail = ModelCatalog::byteCountText(item.byteCount);
    }
    return row;
}
