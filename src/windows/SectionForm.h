#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

// The grouped forms of the main window's sections: a scrolling column of titled groups, each
// with the footnote under it.

// Fills the view with a scroll area and returns the layout of its column.
QVBoxLayout* makeSectionColumn(QWidget& view, int margin, int spacing);
// A group at the end of the column, with its header and footer (either may be empty);
// returns the layout of the group's rows.
QVBoxLayout* addFormGroup(QVBoxLayout& column, const QString& header, const QString& footer = {});
// A text in the secondary colour that wraps.
QLabel* dimmedLabel(const QString& text);
// A text in red that wraps.
QLabel* warningLabel(const QString& text);
// Shows the value or the notice in a label that carries its own accessible name ("Toggle
// shortcut", "Shortcut notice"): a name hides the label's text from screen readers, so the text
// is its description too.
void setValueText(QLabel& label, const QString& text);
// A value control on a scrolling page (a picker, a stepper) takes the mouse wheel only while it
// has the keyboard focus; otherwise the wheel scrolls the page, so that a wheel turned to scroll
// does not change and save a setting it passes over. Nor does the wheel give the focus.
void takeWheelOnlyWithFocus(QWidget& control);
