/*
 * Decides what the retention picker shows and whether a change applies at once, and words the
 * texts of the history list and its dialogs. A choice enters through choose, which either hands it
 * back to apply or parks it until it is confirmed, cancelled or dismissed. The flow holds view
 * state only: the caller applies what is returned. The other functions keep no state and turn
 * their arguments into text, including the wrapped lines a row paints.
 */
#include "windows/HistorySectionModel.h"

#include "dictation/history/HistoryStore.h"
#include "windows/LocaleFormat.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

HistoryRetention HistoryRetentionFlow::shownRetention(HistoryRetention current) const
{
    return retentionChoice.value_or(current);
}

std::optional<HistoryRetention> HistoryRetentionFlow::choose(HistoryRetention choice, int deletionCount,
                                                             HistoryRetention current)
{
    if (deletionCount < 1) {
        retentionChoice = choice;
        return choice;
    }
    // The picker keeps showing the retention in force while the question is open. With month in
    // force and week deleting 12 entries, week waits here with its count of 12 and the picker
    // still shows month.
    pendingDeletionCount = deletionCount;
    pendingRetention = choice;
    retentionChoice = current;
    return std::nullopt;
}

std::optional<HistoryRetention> HistoryRetentionFlow::confirm(std::optional<HistoryRetention> pendingWhenShown)
{
    // The choice comes in as an argument because dismiss may already have cleared the field.
    pendingRetention.reset();
    if (!pendingWhenShown) {
        return std::nullopt;
    }
    retentionChoice = pendingWhenShown;
    return pendingWhenShown;
}

void HistoryRetentionFlow::cancel(HistoryRetention current)
{
    pendingRetention.reset();
    retentionChoice = current;
}

QString retentionLabel(HistoryRetention retention)
{
    switch (retention) {
    case HistoryRetention::day:
        return QStringLiteral("1 day");
    case HistoryRetention::week:
        return QStringLiteral("1 week");
    case HistoryRetention::month:
        return QStringLiteral("1 month");
    case HistoryRetention::forever:
        break;
    }
    return QStringLiteral("Forever");
}

QString retentionDialogTitle(int count)
{
    return QStringLiteral("Delete %1 %2?").arg(count).arg(count == 1 ? QStringLiteral("transcript")
                                                                     : QStringLiteral("transcripts"));
}

QString retentionDialogMessage(std::optional<HistoryRetention> pending, int count)
{
    const QString label = pending ? retentionLabel(*pending) : QStringLiteral("This");
    return QStringLiteral("%1 will delete %2 %3 from this computer.")
        .arg(label)
        .arg(count)
        .arg(count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
}

QString retentionFootnote(HistoryRetention current)
{
    if (current == HistoryRetention::forever) {
        return QStringLiteral("Forever keeps every transcript on this computer.");
    }
    return QStringLiteral("Up to %1 transcripts are kept.").arg(kHistoryEntryLimit);
}

QString historyEmptyText(bool historyIsEmpty)
{
    return historyIsEmpty ? QStringLiteral("No transcripts yet.") : QStringLiteral("No matches.");
}

QString historyRowCaption(const HistoryEntry& entry)
{
    return mediumDateShortTime(entry.createdAt) + QStringLiteral(" · ") +
           entry.appName.value_or(QStringLiteral("—"));
}

QStringList historyRowLines(const QString& text, const QFont& font, int width)
{
    constexpr int kMaxLines = 3;
    QString shown = text;
    // QTextLayout breaks lines at a line separator, not at a newline. One character replaces one,
    // so the line positions still index shown.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const auto lineText = [&shown](const QTextLine& line) {
        QString part = shown.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && (part.back() == QChar::LineSeparator || part.back().isSpace())) {
            part.chop(1);
        }
        return part;
    };
    QStringList lines;
    bool more = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A fourth line is created only to learn that text follows the third; it is never measured
        // or returned.
        if (lines.size() == kMaxLines) {
            more = true;
            break;
        }
        // The line's length is known only once its width is set, so this comes before lineText.
        line.setLineWidth(std::max(width, 1));
        lines.append(lineText(line));
    }
    layout.endLayout();
    if (lines.isEmpty()) {
        lines.append(QString());
    }
    if (more) {
        // The ellipsis is added even when the third line has room; if the two together are too
        // wide, elidedText trims them and ends with its own.
        lines.last() = QFontMetrics(font).elidedText(lines.last() + QChar(0x2026), Qt::ElideRight, std::max(width, 1));
    }
    return lines;
}
