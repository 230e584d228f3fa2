/*
 * Lets the user choose the microphone and the start and stop sounds, with the dictation controller
 * holding the choices. User actions go to the controller, whose signals run refresh; that refills
 * the pickers and sets the switch from the controller's values. Filling changes the same widgets
 * the user does, so filling_ marks that time and the sound handlers ignore what arrives during it.
 * Picker items carry an identifier or stored string as item data, and the handlers read that data
 * rather than rely on the item's position.
 */
#include "windows/SoundSectionView.h"

#include "dictation/controller/DictationController.h"
#include "hud/CueSounds.h"
#include "platform/UserDefaults.h"
#include "windows/SectionForm.h"
#include "windows/SoundSectionModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

// The section header of a picker: shown, never chosen.
void addHeader(QComboBox& picker, const QString& text)
{
    picker.insertSeparator(picker.count());
    picker.addItem(text);
    // A disabled item cannot be picked in the list. The cast fits the model QComboBox creates by
    // default; with another kind of model the header would stay enabled.
    if (auto* model = qobject_cast<QStandardItemModel*>(picker.model())) {
        model->item(picker.count() - 1)->setEnabled(false);
    }
}

}  // namespace

SoundSectionView::SoundSectionView(DictationController& session, CueSounds& cues, platform::UserDefaults& defaults,
                                   QWidget* parent)
    : QWidget(parent), session_(session), cues_(cues), defaults_(defaults)
{
    QVBoxLayout* column = makeSectionColumn(*this, 8, 10);
    QVBoxLayout* micGroup = addFormGroup(
        *column, QStringLiteral("Microphone"),
        QStringLiteral("System Default follows the microphone the sound server is using. A chosen device is used "
                       "again when you plug it back in."));
    auto* micForm = new QFormLayout;
    microphone_ = new QComboBox;
    takeWheelOnlyWithFocus(*microphone_);
    microphone_->setAccessibleName(QStringLiteral("Microphone"));
    micForm->addRow(QStringLiteral("Microphone"), microphone_);
    micGroup->addLayout(micForm);

    QVBoxLayout* sounds =
        addFormGroup(*column, QStringLiteral("Sounds"), QStringLiteral("Whoosh is the default. Cancel stays silent."));
    soundsSwitch_ = new QCheckBox(QStringLiteral("Play start and stop sounds"));
    sounds->addWidget(soundsSwitch_);
    auto* pickers = new QFormLayout;
    start_ = new QComboBox;
    takeWheelOnlyWithFocus(*start_);
    start_->setAccessibleName(QStringLiteral("Start"));
    stop_ = new QComboBox;
    takeWheelOnlyWithFocus(*stop_);
    stop_->setAccessibleName(QStringLiteral("Stop"));
    pickers->addRow(QStringLiteral("Start"), start_);
    pickers->addRow(QStringLiteral("Stop"), stop_);
    sounds->addLayout(pickers);
    auto* previews = new QHBoxLayout;
    previewStart_ = new QPushButton(QStringLiteral("Preview start"));
    previewStop_ = new QPushButton(QStringLiteral("Preview stop"));
    previews->addWidget(previewStart_);
    previews->addWidget(previewStop_);
    previews->addStretch();
    sounds->addLayout(previews);

    connect(microphone_, &QComboBox::activated, this, &SoundSectionView::selectMicrophone);
    // Toggled, not clicked: a screen reader's toggle action changes the switch without a click.
    connect(soundsSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        // The second test skips a reload when the switch already agrees with the two cues.
        if (!filling_ && on != soundsOn(session_.cueStart(), session_.cueFinish())) {
            session_.reloadCueChoices(on);
        }
    });
    const auto choose = [this](QComboBox* picker, bool finish) {
        connect(picker, &QComboBox::activated, this, [this, picker, finish](int index) {
            // An item whose data does not parse as a cue changes nothing.
            const std::optional<CueChoice> choice = CueChoice::parse(picker->itemData(index).toString());
            if (filling_ || !choice) {
                return;
            }
            if (finish) {
                session_.setCueFinish(*choice);
            } else {
                session_.setCueStart(*choice);
            }
        });
    };
    choose(start_, false);
    choose(stop_, true);
    // The cue is read at the click, so a preview plays the present choice and not the one from
    // construction.
    connect(previewStart_, &QPushButton::clicked, this, [this] { cues_.playCue(session_.cueStart(), false); });
    connect(previewStop_, &QPushButton::clicked, this, [this] { cues_.playCue(session_.cueFinish(), true); });

    for (auto signal : {&DictationController::statusChanged, &DictationController::inputSnapshotChanged,
                        &DictationController::savedInputUIDChanged, &DictationController::cueStartChanged,
                        &DictationController::cueFinishChanged}) {
        connect(&session_, signal, this, &SoundSectionView::refresh);
    }
    refresh();
}

void SoundSectionView::refresh()
{
    // setChecked emits toggled at once if the value changes, so the flag has to be up before the
    // first widget changes and stay up until the last.
    filling_ = true;
    fillMicrophones();
    const KibStatus& status = session_.status();
    microphone_->setEnabled(!status.is(KibStatus::Kind::listening) && !status.is(KibStatus::Kind::transcribing));
    const bool on = soundsOn(session_.cueStart(), session_.cueFinish());
    soundsSwitch_->setChecked(on);
    fillCuePicker(*start_, session_.cueStart());
    fillCuePicker(*stop_, session_.cueFinish());
    start_->setEnabled(on);
    stop_->setEnabled(on);
    // With a silent start and an audible stop, the switch is on, but only "Preview stop" can be
    // clicked.
    previewStart_->setEnabled(on && previewEnabled(session_.cueStart()));
    previewStop_->setEnabled(on && previewEnabled(session_.cueFinish()));
    filling_ = false;
}

void SoundSectionView::fillMicrophones()
{
    microphone_->clear();
    const std::optional<QString>& saved = session_.savedInputUID();
    for (const MicrophoneRow& row : microphoneRows(session_.inputSnapshot(), saved)) {
        microphone_->addItem(row.title, row.uid ? QVariant(*row.uid) : QVariant());
        // Two empty optionals compare equal, so System Default is selected when nothing is saved.
        // A saved device has a row even when unplugged.
        if (row.uid == saved) {
            microphone_->setCurrentIndex(microphone_->count() - 1);
        }
    }
}

void SoundSectionView::selectMicrophone(int index)
{
    const QVariant uid = microphone_->itemData(index);
    // fillMicrophones gives System Default an invalid QVariant, which tells it apart from a device
    // here.
    if (uid.isValid()) {
        session_.selectInputDevice(uid.toString());
        return;
    }
    // System Default clears the stored identifier as well as the controller's value.
    defaults_.remove(InputDevice::savedUIDKey());
    session_.setSavedInputUID(std::nullopt);
}

void SoundSectionView::fillCuePicker(QComboBox& picker, const CueChoice& current)
{
    picker.clear();
    for (const CueChoice& choice : cueChoices()) {
        picker.addItem(choice.title(), choice.storageString());
    }
    // Includes the current system sound even if its name is no longer found, so findData below has
    // a row to match.
    const QStringList systemNames = systemSoundChoices(cues_.systemSoundNames(), current);
    if (!systemNames.isEmpty()) {
        addHeader(picker, QStringLiteral("freedesktop"));
        for (const QString& name : systemNames) {
            picker.addItem(name, CueChoice::system(name).storageString());
        }
    }
    // findData returns -1 for a choice with no row, which leaves the picker with nothing selected.
    picker.setCurrentIndex(picker.findData(current.storageString()));
}
