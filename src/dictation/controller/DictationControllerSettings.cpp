// The dictation settings: each published setting is written to the user defaults as soon as
// it is assigned, with the side effects of its change.

#include "core/SettingsKeys.h"
#include "dictation/controller/DictationController.h"
#include "dictation/controller/ShortcutSettings.h"
#include "hud/ListeningHUD.h"
#include "media/MediaControl.h"
#include "platform/UserDefaults.h"

#include <algorithm>

// Takes in the changes of settings and view state: a setter publishes the value first, and
// whatever follows reads the member, not the argument. Where the side effect should run only on a
// real change, as for the window style and the typing speed, the setter saves the old value before
// publishing and an apply step compares the two. The media notice also arrives here, by way of a
// task posted to the clock, since its text comes from a callback that may outlive the controller.
void DictationController::setPauseMediaWhileDictating(bool value)
{
    publish(pauseMediaWhileDictating_, value, &DictationController::pauseMediaWhileDictatingChanged);
    saveBoolSetting(settings::pauseMedia.name, pauseMediaWhileDictating_);
}

void DictationController::setMediaControlNotice(const std::optional<QString>& value)
{
    publish(mediaControlNotice_, value, &DictationController::mediaControlNoticeChanged);
}

void DictationController::setShortcutNotice(const std::optional<QString>& value)
{
    // The shortcut notice is held by shortcuts_, not by a member published here.
    shortcuts_->setNotice(value);
}

void DictationController::setAutoStopOnSilence(bool value)
{
    publish(autoStopOnSilence_, value, &DictationController::autoStopOnSilenceChanged);
    services_.defaults.setBool(settings::autoStopOnSilence.name, autoStopOnSilence_);
}

void DictationController::setCueStart(const CueChoice& value)
{
    publish(cueStart_, value, &DictationController::cueStartChanged);
    saveCueChoice(cueStart_, settings::cueStart.name);
}

void DictationController::setCueFinish(const CueChoice& value)
{
    publish(cueFinish_, value, &DictationController::cueFinishChanged);
    saveCueChoice(cueFinish_, settings::cueFinish.name);
}

void DictationController::setRecordingWindowStyle(RecordingWindowStyle value)
{
    const RecordingWindowStyle old = recordingWindowStyle_;
    publish(recordingWindowStyle_, value, &DictationController::recordingWindowStyleChanged);
    applyRecordingWindowStyle(old);
}

void DictationController::setSavedInputUID(const std::optional<QString>& value)
{
    // Only published here; selectInputDevice is where the choice is also written to the user
    // defaults.
    publish(savedInputUID_, value, &DictationController::savedInputUIDChanged);
}

void DictationController::setHistoryEnabled(bool value)
{
    publish(historyEnabled_, value, &DictationController::historyEnabledChanged);
    saveBoolSetting(settings::saveHistory.name, historyEnabled_);
}

void DictationController::setSelectedHistoryID(const std::optional<QUuid>& value)
{
    publish(selectedHistoryID_, value, &DictationController::selectedHistoryIDChanged);
}

void DictationController::setTypingWordsPerMinute(int value)
{
    const int old = typingWordsPerMinute_;
    publish(typingWordsPerMinute_, value, &DictationController::typingWordsPerMinuteChanged);
    applyTypingSpeed(old);
}

void DictationController::setMainSection(MainWindowSection value)
{
    publish(mainSection_, value, &DictationController::mainSectionChanged);
}

void DictationController::saveBoolSetting(const QString& key, bool value)
{
    services_.defaults.setBool(key, value);
}

void DictationController::saveCueChoice(const CueChoice& choice, const QString& key)
{
    services_.defaults.setString(key, choice.storageString());
    // Runs after the choice is stored, so it works on defaults that already hold the new value.
    migrateCueSoundsFlag(services_.defaults);
}

void DictationController::applyRecordingWindowStyle(RecordingWindowStyle old)
{
    if (recordingWindowStyle_ == old) {
        return;
    }
    saveRecordingWindowStyle(services_.defaults, recordingWindowStyle_);
    // Only a running take has its window shown again in the new style; at other times storing the
    // choice is enough.
    if (status_.is(KibStatus::Kind::listening)) {
        hud_->show(recordingWindowStyle_);
    }
}

void DictationController::applyTypingSpeed(int old)
{
    // Example: at a speed of 200, a request for 250 is published as 250, then old becomes 250 and
    // 200 is published. As 200 differs from 250, the check below lets it through to be stored. A
    // request for 200 at 200 needs no clamping and ends at that check.
    const int clamped = std::clamp(typingWordsPerMinute_, 10, 200);
    if (clamped != typingWordsPerMinute_) {
        // Observers see the out-of-range value, then its limit; the limit is stored even when
        // it equals the previous speed.
        old = typingWordsPerMinute_;
        publish(typingWordsPerMinute_, clamped, &DictationController::typingWordsPerMinuteChanged);
    }
    if (typingWordsPerMinute_ == old) {
        return;
    }
    services_.defaults.setInteger(settings::typingWordsPerMinute.name, typingWordsPerMinute_);
    // Comes last because it computes with typingWordsPerMinute_, which has to be within its limits
    // by now.
    recomputeStatsAtTypingSpeed();
}

void DictationController::postMediaControlNotice(QPointer<DictationController> controller, platform::Clock& clock,
                                                 std::optional<QString> text)
{
    // The pointer is tested when the task runs, not when it is posted, because the controller may
    // go away in between.
    clock.post([controller, text = std::move(text)] {
        if (controller) {
            controller->setMediaControlNotice(text);
        }
    });
}

void DictationController::allowMediaControl()
{
    // Takes down the notice of an earlier attempt before the new request can bring its own.
    setMediaControlNotice(std::nullopt);
    const QPointer<DictationController> self(this);
    platform::Clock& clock = services_.clock;
    // The clock is captured by itself, so the callback can post without reaching through a
    // controller that may be gone. The clock therefore has to outlive the request.
    media_->requestAutomationConsent(
        runningApplicationTest(), [self, &clock](std::optional<QString> text) { postMediaControlNotice(self, clock, std::move(text)); });
}
