/*
 * Drives the listening window's model without a panel: any style but none animates it and counts
 * as visible, and each request is logged in order.
 */
#include "RecordingHud.h"

void RecordingListeningHUD::present(RecordingWindowStyle style)
{
    calls.append(QStringLiteral("present ") + recordingWindowStyleRawValue(style));
    model_.setLevels({});
    model_.setPhase(PillPhase::listening());
    model_.setStyle(style);
    model_.setAnimating(style != RecordingWindowStyle::none);
    visible_ = style != RecordingWindowStyle::none;
}

void RecordingListeningHUD::show(RecordingWindowStyle style)
{
    // Phase and levels stay as they are here, whereas present resets both for a new take.
    calls.append(QStringLiteral("show ") + recordingWindowStyleRawValue(style));
    model_.setStyle(style);
    model_.setAnimating(style != RecordingWindowStyle::none);
    visible_ = style != RecordingWindowStyle::none;
}

void RecordingListeningHUD::setPhaseText(const QString& text)
{
    // Only this exact text is swapped, so it is logged as "phase Writing…"; other texts pass
    // unchanged.
    const QString shown = text == QStringLiteral("Transcribing…") ? QStringLiteral("Writing…") : text;
    calls.append(QStringLiteral("phase ") + shown);
    model_.setPhase(PillPhase::writing(shown));
    model_.setLevels({});
}

void RecordingListeningHUD::hide()
{
    calls.append(QStringLiteral("hide"));
    model_.setAnimating(false);
    visible_ = false;
}

QRect RecordingListeningHUD::targetFrame(RecordingWindowStyle) const
{
    return frame;
}
