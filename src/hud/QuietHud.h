#pragma once

// A stand-in for the listening window that shows nothing, for an application built before the
// pill exists. It never pretends that anything was shown: the pill never becomes visible.

#include "hud/ListeningHUD.h"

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
