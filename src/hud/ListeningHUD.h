#pragma once

#include "hud/ListeningHUDModel.h"

#include <QRect>
#include <QString>

// The listening window ("the pill"): a floating panel that never takes the focus. All of it
// runs on the main thread.
class ListeningHUD {
public:
    virtual ~ListeningHUD() = default;

    virtual ListeningHUDModel& model() = 0;
    virtual bool isPanelVisible() const = 0;

    // The appearance at the start of a take: resets the waveform, switches to listening in the
    // style and fades the pill in (`none` keeps it hidden). The controller has written the
    // device name and the hints before.
    virtual void present(RecordingWindowStyle style) = 0;
    // Restyles the pill during a take, without a fade.
    virtual void show(RecordingWindowStyle style) = 0;
    // Shows a status text in place of the waveform ("Transcribing…" reads "Writing…").
    virtual void setPhaseText(const QString& text) = 0;
    // Stops the visuals, remembers the frame of a visible pill and orders it out.
    virtual void hide() = 0;
    // Where the pill of that style stands or would stand; the anchor of the notices.
    virtual QRect targetFrame(RecordingWindowStyle style) const = 0;
    // Forgets the position the user dragged the pill to.
    virtual void resetPosition() = 0;
};
