#pragma once

#include <QLabel>

// A label of text that wraps. Qt measures such a label by laying its text out again at every
// width it is asked about, and a layout of scrolling groups asks each label at the same few
// widths many times, each time a view of them is made; the measures are kept instead, by text,
// font, width and the rest of the label's setup, and shared by every such label of the run
// (main thread only). It is a QLabel to everything else (no meta-object of its own), and holds
// text only, never a picture. Its text, font, margins, frame and alignment may change at any
// time; its maximum width and interaction flags are set before it is first measured, as QLabel
// itself keeps its size hints across those two.
class WrappingLabel final : public QLabel {
public:
    explicit WrappingLabel(const QString& text, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    enum class Measure { heightForWidth, sizeHint, minimumSizeHint };
    template <typename Measuring>
    QSize kept(Measure measure, int width, Measuring measuring) const;
};
