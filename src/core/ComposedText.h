#pragma once

#include <QString>

// The text in Unicode normal form C: each letter and the marks typed after it that have a
// precomposed form become that form ("e" followed by U+0301 becomes "é"), so that two texts
// that look the same are the same. Pure; any thread.
QString composedText(const QString& text);
