#pragma once

#include "dictation/history/HistoryEntry.h"
#include "dictation/history/HistoryRetention.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QFont;

// The History section's view state of the retention picker: what it shows and the change
// that waits for the user's confirmation.
struct HistoryRetentionFlow {
    // Shown instead of the controller's retention when set.
    std::optional<HistoryRetention> retentionChoice;
    // The change the confirmation asks about; the confirmation shows exactly while it is set.
    std::optional<HistoryRetention> pendingRetention;
    int pendingDeletionCount = 0;

    HistoryRetention shownRetention(HistoryRetention current) const;
    // A new choice in the picker, with the number of entries it would delete. Returns the
    // retention to apply at once; none when the choice waits for the confirmation.
    std::optional<HistoryRetention> choose(HistoryRetention choice, int deletionCount, HistoryRetention current);
    // "Delete", with the pending choice as it was when the confirmation opened: the retention
    // to apply, none when there was none.
    std::optional<HistoryRetention> confirm(std::optional<HistoryRetention> pendingWhenShown);
    // "Cancel": the picker springs back to the retention in force.
    void cancel(HistoryRetention current);
    // Any way the confirmation goes away.
    void dismiss() { pendingRetention.reset(); }
};

// "1 day", "1 week", "1 month", "Forever".
QString retentionLabel(HistoryRetention retention);
QString retentionDialogTitle(int count);
QString retentionDialogMessage(std::optional<HistoryRetention> pending, int count);
QString retentionFootnote(HistoryRetention current);
// What stands in place of an empty list.
QString historyEmptyText(bool historyIsEmpty);
// The date, a middle dot and the application of a row.
QString historyRowCaption(const HistoryEntry& entry);
// The lines in which a row shows the entry's text at that width: as the text wraps, at most
// three, the third ending with an ellipsis when more of the text follows (also within one long
// paragraph).
QStringList historyRowLines(const QString& text, const QFont& font, int width);
