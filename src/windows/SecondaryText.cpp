/*
 * Makes a wrapping label whose text takes the palette's placeholder colour, read once when the
 * label is made.
 */
#include "windows/SecondaryText.h"

#include "windows/WrappingLabel.h"

#include <QPalette>

QLabel* secondaryLabel(const QString& text)
{
    auto* label = new WrappingLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}
