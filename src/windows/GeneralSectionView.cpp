/*
 * Builds the General section's form and keeps it in step with the session. The constructor lays
 * out the groups, connects the controls to the session's setters and the session's change signals
 * to refresh, then calls refresh to fill in the values. Data runs in a circle: a control writes to
 * the session, and refresh writes the session's state back into the controls. The comparisons in
 * the control handlers, and the blocked signals of the spin box, keep that circle from running on.
 */
#include "windows/GeneralSectionView.h"

#include "dictation/controller/DictationController.h"
#include "dictation/stats/TypingSpeed.h"
#include "hud/ListeningHUD.h"
#include "windows/GeneralSectionModel.h"
#include "windows/SectionForm.h"
#include "windows/ShortcutsSectionModel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Returns an empty label for refresh to fill. The row's title doubles as the accessible name, so a
// screen reader can tell which shortcut a value belongs to.
QLabel* valueLabel(QFormLayout& form, const QString& title)
{
    auto* value = new QLabel;
    value->setAccessibleName(title);
    form.addRow(title, value);
    return value;
}

}  // namespace

GeneralSectionView::GeneralSectionView(DictationController& session, Groups groups, QWidget* parent)
    : QWidget(parent), session_(session)
{
    QVBoxLayout* column = makeSectionColumn(*this, 8, 10);

    auto* shortcuts = new QFormLayout;
    toggle_ = valueLabel(*shortcuts, QStringLiteral("Toggle"));
    hold_ = valueLabel(*shortcuts, QStringLiteral("Hold to talk"));
    cancel_ = valueLabel(*shortcuts, QStringLiteral("Cancel"));
    addFormGroup(*column, QStringLiteral("Shortcuts"), QStringLiteral("Change these in Shortcuts."))
        ->addLayout(shortcuts);

    QVBoxLayout* window = addFormGroup(
        *column, QStringLiteral("Recording window"),
        QStringLiteral("Classic shows the full pill. Siri Wave uses that pill with a glowing ribbon. Orb is a black "
                       "pill with the glowing ring. Mini keeps the controls and hides the picture. None records from "
                       "the shortcut with no window."));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addWidget(new QLabel(QStringLiteral("Style")));
    segments->addSpacing(12);
    // A button group is exclusive by default, so checking one segment unchecks the one before. It
    // only tracks the buttons; the layout's widget owns them.
    style_ = new QButtonGroup(this);
    const std::pair<RecordingWindowStyle, QString> styles[] = {
        {RecordingWindowStyle::classic, QStringLiteral("Classic")},
        {RecordingWindowStyle::mini, QStringLiteral("Mini")},
        {RecordingWindowStyle::siriWave, QStringLiteral("Siri Wave")},
        {RecordingWindowStyle::orb, QStringLiteral("Orb")},
        {RecordingWindowStyle::none, QStringLiteral("None")},
    };
    for (const auto& [style, title] : styles) {
        auto* segment = new QPushButton(title);
        segment->setCheckable(true);
        segment->setAccessibleName(QStringLiteral("Style ") + title);
        // The enum's value serves as the button's id, so the handler and refresh convert with a
        // plain cast. No style may have the value -1, which Qt takes as a request to choose an id
        // itself.
        style_->addButton(segment, int(style));
        segments->addWidget(segment);
    }
    segments->addStretch();
    window->addLayout(segments);

    QVBoxLayout* listening = addFormGroup(
        *column, QStringLiteral("Listening"),
        QStringLiteral("Pauses Spotify when it is playing, and a playing video or sound in Brave, Chrome, or Edge, "
                       "through the media players they show on the session bus (MPRIS). Firefox, Chromium, Opera, "
                       "Vivaldi, Zen, and VLC get the play/pause media key while they play sound. Resumes only what "
                       "this take paused. Reset puts the recording window back in the center of the screen."));
    pauseMedia_ = new QCheckBox(QStringLiteral("Pause media while dictating"));
    listening->addWidget(pauseMedia_);
    auto* allow = new QPushButton(QStringLiteral("Allow media control"));
    listening->addWidget(allow, 0, Qt::AlignLeading);
    listening->addWidget(dimmedLabel(QStringLiteral(
        "No browser setting needs changing. Linux asks no permission to control a player, so Allow media control "
        "only checks that Spotify, Brave, Chrome, or Edge is open.")));
    // Starts without text; refresh fills it and shows it only while the session has a notice.
    mediaNotice_ = dimmedLabel(QString());
    mediaNotice_->setAccessibleName(QStringLiteral("Media control notice"));
    listening->addWidget(mediaNotice_);
    silenceStop_ = new QCheckBox(silenceStopTitle());
    listening->addWidget(silenceStop_);
    auto* resetPill = new QPushButton(QStringLiteral("Reset pill position"));
    listening->addWidget(resetPill, 0, Qt::AlignLeading);

    QVBoxLayout* credits = addFormGroup(*column, QString(), visualsCreditsText());
    auto* acknowledgements = new QPushButton(QStringLiteral("Acknowledgements…"));
    credits->addWidget(acknowledgements, 0, Qt::AlignLeading);

    QVBoxLayout* timeSaved =
        addFormGroup(*column, QStringLiteral("Time saved"),
                     QStringLiteral("Home estimates time saved against how fast you type. The default is 40 words per "
                                    "minute."));
    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(new QLabel(QStringLiteral("Typing speed")));
    speedRow->addStretch();
    typingSpeedText_ = new QLabel;
    speedRow->addWidget(typingSpeedText_);
    typingSpeed_ = new QSpinBox;
    takeWheelOnlyWithFocus(*typingSpeed_);
    typingSpeed_->setAccessibleName(QStringLiteral("Typing speed"));
    typingSpeed_->setRange(kMinTypingWordsPerMinute, kMaxTypingWordsPerMinute);
    typingSpeed_->setSingleStep(1);
    typingSpeed_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Holds valueChanged back until the typed entry is finished. Otherwise typing 120 would store
    // 12 on the way, since 12 is within the range.
    typingSpeed_->setKeyboardTracking(false);
    speedRow->addWidget(typingSpeed_);
    timeSaved->addLayout(speedRow);

    // Tested before addFormGroup runs, so a caller that supplies no callback gets no empty group
    // with a heading. The callback fills the layout it is handed.
    if (groups.login) {
        groups.login(*addFormGroup(*column, QStringLiteral("Login")));
    }
    if (groups.updates) {
        groups.updates(*addFormGroup(*column, QStringLiteral("Updates")));
    }

    // Toggled, not clicked: a screen reader's toggle action changes the switch without a click.
    // The section's own refresh sets the stored state, which changes nothing.
    connect(style_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A switch from Classic to Orb reports twice, Classic with false and Orb with true; only
        // the checked one names the new style.
        if (checked && RecordingWindowStyle(id) != session_.recordingWindowStyle()) {
            session_.setRecordingWindowStyle(RecordingWindowStyle(id));
        }
    });
    connect(pauseMedia_, &QCheckBox::toggled, this, [this](bool on) {
        // When the session turns this on, refresh checks the box and the handler runs with true,
        // finds the session already at true, and stores nothing.
        if (on != session_.pauseMediaWhileDictating()) {
            session_.setPauseMediaWhileDictating(on);
        }
    });
    connect(allow, &QPushButton::clicked, this, [this] { session_.allowMediaControl(); });
    connect(silenceStop_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != session_.autoStopOnSilence()) {
            session_.setAutoStopOnSilence(on);
        }
    });
    connect(resetPill, &QPushButton::clicked, this, [this] { session_.hud().resetPosition(); });
    // The callback is copied into the lambda, because the groups parameter is gone by the time of
    // a click.
    connect(acknowledgements, &QPushButton::clicked, this, [show = groups.showAcknowledgements] { show(); });
    // Connected after setRange, which moves a new spin box from 0 up to the minimum; connected
    // earlier, that move could overwrite the stored speed.
    connect(typingSpeed_, &QSpinBox::valueChanged, this, [this](int value) {
        if (value != session_.typingWordsPerMinute()) {
            session_.setTypingWordsPerMinute(value);
        }
    });

    // The signals must share one signature for the list to have a single element type. Any of them
    // refreshes the whole section, so a further setting shown here needs its signal in this list.
    for (auto signal : {&DictationController::hotkeyChanged, &DictationController::holdHotkeyChanged,
                        &DictationController::cancelHotkeyChanged, &DictationController::recordingWindowStyleChanged,
                        &DictationController::pauseMediaWhileDictatingChanged,
                        &DictationController::mediaControlNoticeChanged, &DictationController::autoStopOnSilenceChanged,
                        &DictationController::typingWordsPerMinuteChanged}) {
        connect(&session_, signal, this, &GeneralSectionView::refresh);
    }
    // Gives the controls their first values. The toggles this sets off find the session already
    // holding the same state.
    refresh();
}

void GeneralSectionView::refresh()
{
    setValueText(*toggle_, session_.hotkey().displayText());
    setValueText(*hold_, holdChordText(session_.holdHotkey()));
    setValueText(*cancel_, session_.cancelHotkey().displayText());
    // The group returns null for an id it does not know, so a style without a segment leaves the
    // selection as it was.
    if (QAbstractButton* segment = style_->button(int(session_.recordingWindowStyle()))) {
        segment->setChecked(true);
    }
    pauseMedia_->setChecked(session_.pauseMediaWhileDictating());
    setValueText(*mediaNotice_, session_.mediaControlNotice().value_or(QString()));
    // Hidden when there is no notice, so that an empty label takes no room in the group.
    mediaNotice_->setVisible(session_.mediaControlNotice().has_value());
    silenceStop_->setChecked(session_.autoStopOnSilence());
    // Keeps the spin box silent until the end of this method. It limits what it is given to its
    // range, and unblocked, a value changed that way would be written back to the session.
    const QSignalBlocker quiet(typingSpeed_);
    typingSpeed_->setValue(session_.typingWordsPerMinute());
    // Taken from the session rather than the spin box, so the text shows the stored speed.
    typingSpeedText_->setText(typingSpeedText(session_.typingWordsPerMinute()));
}
