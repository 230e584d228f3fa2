/*
 * Builds the General section's numbered texts and steps the typing speed within its limits.
 */
#include "windows/GeneralSectionModel.h"

#include "dictation/controller/DictationController.h"
#include "dictation/stats/TypingSpeed.h"

QString silenceStopTitle()
{
    return QStringLiteral("Stop after %1 seconds of silence").arg(DictationController::silenceStopSeconds);
}

QString typingSpeedText(int typingWordsPerMinute)
{
    return QStringLiteral("%1 words per minute").arg(typingWordsPerMinute);
}

int steppedTypingSpeed(int typingWordsPerMinute, int steps)
{
    // Widened to 64 bits so the addition cannot overflow an int before the clamp. From 200, one
    // step up gives 201, which comes back as 200.
    return clampedTypingWordsPerMinute(qint64(typingWordsPerMinute) + steps);
}

QString visualsCreditsText()
{
    return QStringLiteral("The Siri Wave ribbon and the listening orb were designed and drawn for Sorbelin by its "
                          "developers; neither is ported from other work.");
}
