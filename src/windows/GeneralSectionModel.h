#pragma once

#include <QString>

// Texts of the General section that carry a number.

// "Stop after 30 seconds of silence", with the controller's limit.
QString silenceStopTitle();
// "40 words per minute".
QString typingSpeedText(int typingWordsPerMinute);
// The stepper's step from the current speed: one up or down, never past 10 or 200.
int steppedTypingSpeed(int typingWordsPerMinute, int steps);
// The credits of the two listening visuals, in agreement with the acknowledgements.
QString visualsCreditsText();
