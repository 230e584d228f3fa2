/*
 * Lays out the setup page: a card with four steps, each with a detail text and an area for buttons
 * or marks, and a finish button under it. The constructor builds all the widgets up front, and
 * refresh() then only changes texts, progress, visibility and enabled state. The buttons call the
 * controller or the text inserter; the controller's signals lead back to refresh(), which reads
 * the whole state anew. Helper functions decide which text or accessory fits a state, and
 * refresh() applies their answers.
 */
#include "windows/SetupRootView.h"

#include "dictation/controller/DictationController.h"
#include "input/TextInserter.h"
#include "windows/SecondaryText.h"
#include "windows/SetupSteps.h"
#include "windows/SymbolIcons.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Works on a copy, so the base stays as it is. The size is relative to the base: 10 points at a
// scale of 1.5 gives 15.
QFont scaledFont(const QFont& base, double scale, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

QWidget* divider()
{
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    // 54 is the step's left margin of 14, its mark of 28 and the spacing of 12, so the line starts
    // where the step's text does. A change to those numbers in SetupStep has to be made here too.
    layout->setContentsMargins(54, 0, 0, 0);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 60);"));
    layout->addWidget(line);
    return holder;
}

}  // namespace

GrantedMark::GrantedMark(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QStringLiteral("checkmark.circle.fill")).pixmap(14, 14));
    layout->addWidget(icon);
    auto* text = new QLabel(title);
    text->setFont(scaledFont(text->font(), 0.95, QFont::Medium));
    text->setStyleSheet(QStringLiteral("color: #2ea043;"));
    layout->addWidget(text);
    // Takes the spare width, so the icon and the text stay together on the left.
    layout->addStretch();
    setAccessibleName(title);
}

SetupStep::SetupStep(const QString& symbol, const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);

    auto* mark = new QLabel;
    // The fixed size keeps the headings of the steps in line whatever the symbol; a 16 pixel
    // symbol is centred with 6 pixels on each side.
    mark->setFixedSize(28, 28);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(symbolIcon(symbol).pixmap(16, 16));
    mark->setStyleSheet(QStringLiteral("background: rgba(128, 128, 128, 30); border-radius: 7px;"));
    row->addWidget(mark, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    auto* heading = new QLabel(title);
    heading->setFont(scaledFont(heading->font(), 1.0, QFont::DemiBold));
    text->addWidget(heading);
    // Starts empty; setDetail() fills the same label later, as often as the state changes.
    detail_ = secondaryLabel(QString());
    text->addWidget(detail_);
    accessory_ = new QWidget;
    // The layout is made together with the area, since the builders below fetch it through
    // accessoryArea()->layout() and use it without a null check.
    auto* accessory = new QVBoxLayout(accessory_);
    accessory->setContentsMargins(0, 0, 0, 0);
    text->addWidget(accessory_);
    // The text column takes the width that the mark leaves, which gives the detail text room to
    // wrap.
    row->addLayout(text, 1);
    setAccessibleName(title);
}

void SetupStep::setDetail(const QString& detail)
{
    detail_->setText(detail);
}

SetupRootView::SetupRootView(DictationController& session, TextInserter& inserter, QWidget* parent)
    : QWidget(parent), session_(session), inserter_(inserter)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(22, 22 + 28, 22, 22);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Set up Sorbelin"));
    title->setFont(scaledFont(title->font(), 1.5, QFont::DemiBold));
    header->addWidget(title);
    header->addWidget(secondaryLabel(QStringLiteral(
        "Speech stays on this computer. Allow the microphone, allow paste into other apps, and wait for the "
        "speech model.")));
    layout->addLayout(header);

    auto* card = new QFrame;
    // The style below names this one object. QLabel is a QFrame too, so a rule for plain QFrame
    // would also draw the background and border around the labels and dividers inside the card.
    card->setObjectName(QStringLiteral("steps"));
    card->setStyleSheet(QStringLiteral(
        "QFrame#steps { background: rgba(128, 128, 128, 18); border: 1px solid rgba(128, 128, 128, 40); "
        "border-radius: 14px; }"));
    auto* steps = new QVBoxLayout(card);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(0);
    microphone_ = new SetupStep(QStringLiteral("mic"), QStringLiteral("Microphone"));
    accessibility_ = new SetupStep(QStringLiteral("accessibility"), QStringLiteral("Accessibility"));
    model_ = new SetupStep(QStringLiteral("waveform"), QStringLiteral("Speech model"));
    shortcut_ = new SetupStep(QStringLiteral("keyboard"), QStringLiteral("Shortcut"));
    const QList<SetupStep*> all{microphone_, accessibility_, model_, shortcut_};
    for (SetupStep* step : all) {
        steps->addWidget(step);
        // Lines go between steps only: four steps get three.
        if (step != all.last()) {
            steps->addWidget(divider());
        }
    }
    layout->addWidget(card);

    // The step's check is the X server's XTest, which the paste keystroke goes through; the
    // desktop's accessibility support only fits the text to the field.
    accessibility_->setDetail(QStringLiteral(
        "Sorbelin pastes into the app you're using by pressing the paste keys through the X server's XTest "
        "extension. Without it, the transcript is copied to the clipboard."));
    // refresh() uses the widgets made by these three calls without checking them, so they must
    // come before it.
    buildMicrophoneAccessory();
    buildAccessibilityAccessory();
    buildModelAccessory();
    keycap_ = new QLabel;
    QFont keycapFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Sized from the page's font and not from the fixed font's own size: 10 points gives 12.5.
    keycapFont.setPointSizeF(font().pointSizeF() * 1.25);
    keycapFont.setWeight(QFont::DemiBold);
    keycap_->setFont(keycapFont);
    shortcut_->accessoryArea()->layout()->addWidget(keycap_);

    // Has no text yet: refresh() sets it from setupComplete().
    finish_ = new QPushButton;
    finish_->setDefault(true);
    finish_->setAutoDefault(true);
    connect(finish_, &QPushButton::clicked, this, [this] { session_.finishSetup(); });
    // The finish button is the window's default action: Return and Enter press it wherever the
    // focus is, also on another button (which still takes Space). A plain window, unlike a
    // dialog, gives a default button only the keys pressed on it.
    auto* finishKeys = new QShortcut(this);
    finishKeys->setKeys({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // click() goes through the button, so the keys and the mouse share the one finishSetup()
    // connection.
    connect(finishKeys, &QShortcut::activated, finish_, &QPushButton::click);
    layout->addWidget(finish_, 0, Qt::AlignHCenter);
    layout->addStretch();

    // Each signal leads to the same full refresh, so it does not matter which comes first or how
    // many come for one change.
    for (auto changed : {&DictationController::microphoneStatusChanged,
                         &DictationController::microphoneRequestInFlightChanged,
                         &DictationController::accessibilityTrustedChanged, &DictationController::modelReadyChanged,
                         &DictationController::modelNameChanged, &DictationController::statusChanged,
                         &DictationController::modelPhaseChanged, &DictationController::modelDownloadFractionChanged,
                         &DictationController::hotkeyChanged, &DictationController::setupCompleteChanged}) {
        connect(&session_, changed, this, &SetupRootView::refresh);
    }
    // Nothing has been hidden up to here: this call picks the accessories for the starting state.
    refresh();
}

void SetupRootView::buildMicrophoneAccessory()
{
    QLayout* area = microphone_->accessoryArea()->layout();
    openMicrophoneSettings_ = new QPushButton(QStringLiteral("Open Sound Settings"));
    connect(openMicrophoneSettings_, &QPushButton::clicked, this, [this] { inserter_.openMicrophoneSettings(); });
    allowMicrophone_ = new QPushButton(QStringLiteral("Allow Microphone"));
    // The result is dropped; refresh() reads the outcome from microphoneStatus() when the
    // controller signals a change.
    connect(allowMicrophone_, &QPushButton::clicked, this, [this] { (void)session_.requestMicrophoneAccess(); });
    microphoneGranted_ = new GrantedMark(QStringLiteral("Granted"));
    // The casts give the list one element type. All three widgets stay in the area, and refresh()
    // shows at most one of them.
    for (QWidget* accessory : {static_cast<QWidget*>(openMicrophoneSettings_), static_cast<QWidget*>(allowMicrophone_),
                               static_cast<QWidget*>(microphoneGranted_)}) {
        area->addWidget(accessory);
        // With an alignment a widget keeps its preferred width; without one the buttons would
        // stretch across the step.
        area->setAlignment(accessory, Qt::AlignLeft);
    }
}

void SetupRootView::buildAccessibilityAccessory()
{
    QLayout* area = accessibility_->accessoryArea()->layout();
    openAccessibilitySettings_ = new QPushButton(QStringLiteral("Open Accessibility Settings"));
    connect(openAccessibilitySettings_, &QPushButton::clicked, this,
            [this] { inserter_.openAccessibilitySettings(); });
    accessibilityGranted_ = new GrantedMark(QStringLiteral("Granted"));
    area->addWidget(openAccessibilitySettings_);
    area->setAlignment(openAccessibilitySettings_, Qt::AlignLeft);
    // No alignment is set, as the mark's own stretch already holds its content to the left.
    area->addWidget(accessibilityGranted_);
}

void SetupRootView::buildModelAccessory()
{
    QLayout* area = model_->accessoryArea()->layout();
    modelReady_ = new GrantedMark(QStringLiteral("Ready"));
    tryAgain_ = new QPushButton(QStringLiteral("Try Again"));
    connect(tryAgain_, &QPushButton::clicked, this, [this] { (void)session_.loadSelectedModel(); });

    // The bar and its percentage share one holder, so refresh() shows or hides them together.
    download_ = new QWidget;
    auto* download = new QVBoxLayout(download_);
    download->setContentsMargins(0, 0, 0, 0);
    download->setSpacing(4);
    downloadBar_ = new QProgressBar;
    downloadBar_->setRange(0, 1000);
    downloadBar_->setTextVisible(false);
    downloadBar_->setAccessibleName(QStringLiteral("Download"));
    download->addWidget(downloadBar_);
    downloadPercent_ = secondaryLabel(QString());
    // Fixed-width digits keep the number from shifting as it counts up.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF() * 0.85);
    downloadPercent_->setFont(digits);
    download->addWidget(downloadPercent_);

    spinner_ = new QProgressBar;
    // A range of 0 to 0 makes QProgressBar show a busy indicator with no value, for a wait without
    // a known fraction.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setMaximumSize(64, 10);
    spinner_->setAccessibleName(QStringLiteral("Preparing"));

    for (QWidget* accessory : {static_cast<QWidget*>(modelReady_), static_cast<QWidget*>(tryAgain_), download_,
                               static_cast<QWidget*>(spinner_)}) {
        area->addWidget(accessory);
        area->setAlignment(accessory, Qt::AlignLeft);
    }
}

void SetupRootView::refresh()
{
    const platform::MicrophoneAuthorizationStatus microphone = session_.microphoneStatus();
    microphone_->setDetail(microphoneDetail(microphone));
    const MicrophoneAccessory micAccessory = microphoneAccessory(microphone);
    openMicrophoneSettings_->setVisible(micAccessory == MicrophoneAccessory::openSettings);
    allowMicrophone_->setVisible(micAccessory == MicrophoneAccessory::allowMicrophone);
    // While a request is under way the button stays in view but cannot start a second one.
    allowMicrophone_->setEnabled(!session_.microphoneRequestInFlight());
    microphoneGranted_->setVisible(micAccessory == MicrophoneAccessory::granted);

    const bool trusted = session_.accessibilityTrusted();
    // The two take opposite values, so exactly one of them is shown.
    openAccessibilitySettings_->setVisible(!trusted);
    accessibilityGranted_->setVisible(trusted);

    // One copy of the model's state serves the detail, the accessory and the button, so they
    // cannot disagree. The values are positional and must follow the struct's field order.
    const SpeechModelState model{session_.modelReady(), session_.modelName(), session_.status(),
                                 session_.modelPhase(), session_.modelDownloadFraction()};
    model_->setDetail(speechModelDetail(model));
    const SpeechModelAccessory modelAccessory = speechModelAccessory(model);
    modelReady_->setVisible(modelAccessory == SpeechModelAccessory::ready);
    tryAgain_->setVisible(modelAccessory == SpeechModelAccessory::tryAgain);
    // Visible and enabled are decided apart: the button can be on show while the current status
    // keeps it from being pressed.
    tryAgain_->setEnabled(tryAgainEnabled(model.status));
    download_->setVisible(modelAccessory == SpeechModelAccessory::downloadProgress);
    spinner_->setVisible(modelAccessory == SpeechModelAccessory::spinner);
    if (modelAccessory == SpeechModelAccessory::downloadProgress) {
        // Reading the fraction without a check relies on downloadProgress being chosen only when
        // there is one. The clamp keeps the bar's value in range: 1.2 gives 1000, whereas
        // QProgressBar would ignore 1200.
        const double fraction = std::clamp(*model.downloadFraction, 0.0, 1.0);
        // 0.4567 gives 456.7, cut to step 456 of 1000.
        downloadBar_->setValue(static_cast<int>(fraction * 1000));
        downloadPercent_->setText(QString::number(downloadPercent(*model.downloadFraction)) + u'%');
    }

    shortcut_->setDetail(shortcutDetail(session_.hotkey()));
    keycap_->setText(keycapText(session_.hotkey()));
    // The button calls finishSetup() in both cases; only its label differs.
    finish_->setText(session_.setupComplete() ? QStringLiteral("Done") : QStringLiteral("Get started"));
}
