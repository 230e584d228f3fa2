#pragma once

#include <QString>

class QLabel;

// A label in the secondary text colour (hints, captions, status lines), wrapping as needed.
QLabel* secondaryLabel(const QString& text);
