#pragma once

#include <QString>

// "45 s", "12 min", "1 h", "2 h 5 min": the Home section's form of a duration.
QString durationText(double seconds);
