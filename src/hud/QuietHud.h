#pragma once

// Stand-ins for the listening window and the notices that show nothing, for an application
// built before those windows exist. They never pretend that anything was shown: the pill never
// becomes visible.

#include "hud/ListeningHUD.h"
#include "hud/Notices.h"

class QuietListeningHUD final : public ListeningHUD {
public:
    ListeningHUDModel& model() override { return model_; }
    bool isPanelVisible() const override { return false; }
    void present(RecordingWindowStyle style) override;
    void show(RecordingWindowStyle style) override;
    void setPhaseText(const QString& text) override;
    void hide() override;
    QRect targetFrame(RecordingWindowStyle style) const override;
    void resetPosition() override {}

private:
    ListeningHUDModel model_;
};

class QuietTakeNotice final : public TakeNotice {
public:
    void show(const QString&, bool, const QRect&) override {}
    void hide() override {}
};

class QuietRecoveredDictationNotice final : public RecoveredDictationNotice {
public:
    void show(const QString&, const QRect&) override {}
    bool hasPanel() const override { return false; }
    void orderOut() override {}
};

class QuietBrowserHintNotice final : public BrowserHintNotice {
public:
    void show(const QString&, const QRect&) override {}
};
