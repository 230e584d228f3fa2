/*
 * Builds the Home page once, with the time saved, the figures for a chosen range and the cards
 * that lead to other sections, and fills in the changing values in refresh. The constructor makes
 * the labels before it connects the signals and calls refresh, which uses them without a check. A
 * controller signal or a new range takes the same path and recomputes all values from the
 * controller's current state. Only the lower figures and their note follow the range; the time
 * saved does not. The cards write back just the section to show.
 */
#include "windows/HomeSectionView.h"

#include "dictation/controller/DictationController.h"
#include "dictation/history/DurationText.h"
#include "dictation/history/HistorySummary.h"
#include "dictation/history/HistoryTimeRange.h"
#include "windows/HomeFigures.h"
#include "windows/LocaleFormat.h"
#include "windows/MainWindowSections.h"
#include "windows/SectionForm.h"
#include "windows/SymbolIcons.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kCardSymbolSize = 18;

QLabel* figureValue(qreal pointSize)
{
    auto* label = new QLabel;
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::DemiBold);
    // The hint only guides Qt when the font's family cannot be matched, so the figures are not
    // certain to be monospaced.
    font.setStyleHint(QFont::Monospace, QFont::PreferMatch);
    label->setFont(font);
    return label;
}

// A value over its label; the value is named by the label for screen readers.
QLabel* addFigure(QHBoxLayout& row, const QString& title, qreal pointSize, int spacing)
{
    auto* stack = new QVBoxLayout;
    stack->setSpacing(spacing);
    QLabel* value = figureValue(pointSize);
    value->setAccessibleName(title);
    stack->addWidget(value);
    stack->addWidget(dimmedLabel(title));
    row.addLayout(stack);
    return value;
}

QLabel* headline(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// One row of the "Get started" card: symbol, title over subtitle, then the accessory.
QHBoxLayout* cardRowContent(QWidget& row, const QString& symbol, const QString& title, const QString& subtitle,
                            QLabel*& subtitleLabel)
{
    // The layout is installed on the row here, so a plain widget and a push button can carry the
    // same content.
    auto* line = new QHBoxLayout(&row);
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(12);
    auto* mark = new QLabel;
    mark->setObjectName(QStringLiteral("symbol"));
    mark->setFixedWidth(22);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(symbolIcon(symbol).pixmap(kCardSymbolSize, kCardSymbolSize));
    line->addWidget(mark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(title));
    // Handed back through the reference because refresh fills in the hint of the recording row
    // later; the other cards have a fixed subtitle and ignore it.
    subtitleLabel = dimmedLabel(subtitle);
    texts->addWidget(subtitleLabel);
    line->addLayout(texts);
    line->addStretch();
    return line;
}

}  // namespace

HomeSectionView::HomeSectionView(DictationController& session, QWidget* parent) : QWidget(parent), session_(session)
{
    QVBoxLayout* column = makeSectionColumn(*this, 28, 28);

    auto* saved = new QVBoxLayout;
    saved->setSpacing(8);
    saved->addWidget(headline(QStringLiteral("Time saved")));
    lifetime_ = figureValue(40);
    lifetime_->setAccessibleName(QStringLiteral("Time saved"));
    saved->addWidget(lifetime_);
    estimate_ = dimmedLabel(QString());
    saved->addWidget(estimate_);
    auto* recent = new QHBoxLayout;
    recent->setSpacing(28);
    recent->setContentsMargins(0, 4, 0, 0);
    today_ = addFigure(*recent, QStringLiteral("Today"), 15, 2);
    week_ = addFigure(*recent, QStringLiteral("This week"), 15, 2);
    recent->addStretch();
    saved->addLayout(recent);
    column->addLayout(saved);

    range_ = new QComboBox;
    takeWheelOnlyWithFocus(*range_);
    range_->setAccessibleName(QStringLiteral("Range"));
    range_->setFixedWidth(140);
    // Each item carries its range as an integer, which refresh turns back into a HistoryTimeRange,
    // so the wording is free to change. The item added first is the one selected at the start.
    range_->addItem(QStringLiteral("All time"), int(HistoryTimeRange::all));
    range_->addItem(QStringLiteral("30 days"), int(HistoryTimeRange::thirtyDays));
    range_->addItem(QStringLiteral("7 days"), int(HistoryTimeRange::sevenDays));
    column->addWidget(range_, 0, Qt::AlignLeading);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(20);
    speed_ = addFigure(*figures, QStringLiteral("Average speed"), 20, 4);
    // The stretches between the figures share the spare width, so the first figure stays at one
    // edge and the last at the other.
    figures->addStretch();
    words_ = addFigure(*figures, QStringLiteral("Words"), 20, 4);
    figures->addStretch();
    apps_ = addFigure(*figures, QStringLiteral("Apps used"), 20, 4);
    column->addLayout(figures);

    note_ = dimmedLabel(QString());
    column->addWidget(note_);

    auto* started = new QVBoxLayout;
    started->setSpacing(10);
    started->addWidget(headline(QStringLiteral("Get started")));
    auto* card = new QFrame;
    card->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // A plain widget, not a button: this row tells how to record and does nothing when clicked.
    auto* record = new QWidget;
    record->setAccessibleName(QStringLiteral("Start recording"));
    QHBoxLayout* recordLine =
        cardRowContent(*record, QStringLiteral("mic"), QStringLiteral("Start recording"), QString(), hint_);
    keycap_ = new QLabel;
    keycap_->setAccessibleName(QStringLiteral("Toggle shortcut"));
    keycap_->setContentsMargins(8, 4, 8, 4);
    keycap_->setFrameShape(QFrame::StyledPanel);
    recordLine->addWidget(keycap_);
    rows->addWidget(record);

    struct Card {
        QString title;
        QString subtitle;
        MainWindowSection section;
    };
    const Card cards[] = {
        {QStringLiteral("Add vocabulary"), QStringLiteral("Teach Sorbelin names, jargon, and replacements."),
         MainWindowSection::vocabulary},
        {QStringLiteral("Customize shortcuts"), QStringLiteral("Change the toggle, hold to talk, and the cancel key."),
         MainWindowSection::shortcuts},
        {QStringLiteral("Models library"), QStringLiteral("Speech models stay on this computer."), MainWindowSection::models},
    };
    for (const Card& each : cards) {
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setContentsMargins(46, 0, 0, 0);
        rows->addWidget(divider);
        auto* button = new QPushButton;
        button->setFlat(true);
        button->setAccessibleName(each.title);
        // The button has no text of its own, only labels laid out inside it, so screen readers get
        // the title and subtitle here.
        button->setAccessibleDescription(each.subtitle);
        QLabel* subtitle = nullptr;
        // A card leads to a section and shows its symbol.
        const QString& symbol = mainWindowSectionInfo(each.section).symbol;
        QHBoxLayout* line = cardRowContent(*button, symbol, each.title, each.subtitle, subtitle);
        line->addWidget(dimmedLabel(QStringLiteral("›")));
        // A push button takes its size from its own text and icon and ignores the layout inside
        // it; without a minimum height the labels would be squeezed.
        button->setMinimumHeight(line->sizeHint().height());
        // Copied by value because the card array is gone by the time a click runs the handler.
        const MainWindowSection section = each.section;
        connect(button, &QPushButton::clicked, this, [this, section] { session_.setMainSection(section); });
        rows->addWidget(button);
    }
    started->addWidget(card);
    column->addLayout(started);

    // Connected only after the items are added: the first addItem selects an item and would call
    // refresh while labels such as note_ are still null.
    connect(range_, &QComboBox::currentIndexChanged, this, &HomeSectionView::refresh);
    for (auto signal : {&DictationController::historyChanged, &DictationController::lifetimeStatsChanged,
                        &DictationController::typingWordsPerMinuteChanged, &DictationController::hotkeyChanged,
                        &DictationController::holdHotkeyChanged}) {
        connect(&session_, signal, this, &HomeSectionView::refresh);
    }
    refresh();
}

void HomeSectionView::refresh()
{
    // One moment and one calendar serve both the recent sums and the range filter, so the figures
    // of one redraw agree on what today is.
    const QDateTime now = session_.wallNow();
    const UserCalendar calendar = UserCalendar::current();
    const int wpm = session_.typingWordsPerMinute();
    setValueText(*lifetime_, durationText(session_.lifetimeStats().savedSeconds));
    estimate_->setText(typingEstimateText(wpm));
    // These two are summed again from the takes at the present typing speed, so a changed speed
    // moves them at once.
    const RecentTimeSaved recent = recentTimeSaved(session_.lifetimeStats().takes, wpm, now, calendar);
    setValueText(*today_, durationText(recent.today));
    setValueText(*week_, durationText(recent.thisWeek));

    // The filter runs over the saved history, not the lifetime takes, so the figures below count
    // only entries that are still in it.
    const HistoryTimeRange range(HistoryTimeRange::Value(range_->currentData().toInt()));
    const HistorySummary summary = summarizeHistory(HistoryTimeRange::filter(session_.history(), range, now, calendar));
    setValueText(*speed_, wordsPerMinuteText(summary.words, summary.wordsPerMinute, summary.spokenSeconds));
    setValueText(*words_, groupedInteger(summary.words));
    setValueText(*apps_, groupedInteger(summary.appsUsed));
    const QString note = missingDurationNote(summary.missingDurationCount);
    note_->setText(note);
    // Hidden when empty, so that it leaves no gap in the column.
    note_->setVisible(!note.isEmpty());

    // Without a hold shortcut the hint names no keys; the keycap beside it shows the toggle
    // shortcut either way.
    hint_->setText(homeShortcutHint(session_.hotkey(), session_.holdHotkey()));
    setValueText(*keycap_, session_.hotkey().displayText());
}
