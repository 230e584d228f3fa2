// The History section's actions: copy, paste again, delete one entry, clear all.

#include "dictation/controller/DictationController.h"

#include "input/TextInserter.h"
#include "platform/Pasteboard.h"

namespace {

// Looks a history entry up by its id, acts on it, and publishes the changed list, selection or
// notice. Copying and pasting again first select the entry, then report through showHistoryNotice,
// whose text is taken down later by a timer. Deleting and clearing change the published list first
// and save afterwards. The lookup returns a copy, so an entry in hand outlives a change of the
// list; a missing or unknown id ends copying and pasting without a notice.
std::optional<HistoryEntry> findEntry(const QList<HistoryEntry>& history, const std::optional<QUuid>& id)
{
    if (!id) {
        return std::nullopt;
    }
    for (const auto& entry : history) {
        if (entry.id == *id) {
            return entry;
        }
    }
    return std::nullopt;
}

QString pasteAgainNotice(InsertionOutcome outcome)
{
    switch (outcome) {
    case InsertionOutcome::pasted:
        return QStringLiteral("Pasted");
    case InsertionOutcome::copiedNotTrusted:
        return QStringLiteral("Copied. Allow Accessibility to paste automatically.");
    case InsertionOutcome::copied:
    case InsertionOutcome::copiedTargetChanged:
        // Both outcomes leave the text on the clipboard, so they share the hint below that tells
        // the user to paste by hand.
        break;
    }
    return QStringLiteral("Copied. Click into a text field and press Ctrl-V.");
}

}  // namespace

void DictationController::showHistoryNotice(const QString& text)
{
    // The new number makes the timer of an earlier notice harmless: if notice 4 is replaced by 5,
    // the timer of 4 finds a different number and leaves 5 standing.
    const int identifier = ++historyNoticeID_;
    publish(historyNotice_, text, &DictationController::historyNoticeChanged);
    clearHistoryNoticeLater(identifier);
}

void DictationController::copyHistoryEntry(const std::optional<QUuid>& id)
{
    const std::optional<HistoryEntry> entry = findEntry(history_, id);
    if (!entry) {
        return;
    }
    publish(selectedHistoryID_, entry->id, &DictationController::selectedHistoryIDChanged);
    if (services_.pasteboard) {
        services_.pasteboard->writeText(entry->text);
    }
    showHistoryNotice(QStringLiteral("Copied"));
}

void DictationController::pasteHistoryEntryAgain(const std::optional<QUuid>& id)
{
    const std::optional<HistoryEntry> entry = findEntry(history_, id);
    if (!entry) {
        return;
    }
    publish(selectedHistoryID_, entry->id, &DictationController::selectedHistoryIDChanged);
    (void)pasteHistoryEntry(*entry);
}

// The entry is taken by value because the caller does not wait: its local copy is gone once this
// coroutine first suspends.
QCoro::Task<void> DictationController::pasteHistoryEntry(HistoryEntry entry)
{
    const QPointer<DictationController> self(this);
    auto inserting = services_.inserter.insertIntoApp(entry.text, entry.appBundleID, entry.appName);
    const InsertionOutcome outcome = co_await inserting;
    // The controller may be destroyed while the insertion is awaited, so no member is touched
    // before this check.
    if (self) {
        showHistoryNotice(pasteAgainNotice(outcome));
    }
}

void DictationController::deleteHistoryEntry(const std::optional<QUuid>& id)
{
    if (!id) {
        return;
    }
    QList<HistoryEntry> entries = history_;
    entries.removeIf([&id](const HistoryEntry& entry) { return entry.id == *id; });
    publish(history_, std::move(entries), &DictationController::historyChanged);
    // Only a selection of the deleted entry is dropped; another selected entry stays selected.
    if (selectedHistoryID_ == id) {
        publish(selectedHistoryID_, std::nullopt, &DictationController::selectedHistoryIDChanged);
    }
    saveHistory();
}

void DictationController::clearHistory()
{
    publish(history_, QList<HistoryEntry>{}, &DictationController::historyChanged);
    publish(selectedHistoryID_, std::nullopt, &DictationController::selectedHistoryIDChanged);
    saveHistory();
}
