/*
 * Remembers the sizes QLabel computes, so that repeated layout passes need not measure the same
 * text again. Each override gives kept a kind of measure, a width and a lambda; kept builds a key
 * from the label's state and runs the lambda only when the shared hash has no entry.
 */
#include "windows/WrappingLabel.h"

#include <QFont>
#include <QHash>
#include <QMargins>

namespace {

// Everything that QLabel's measures of a text depend on.
struct MeasureKey {
    int measure;
    int width;
    QString text;
    QFont font;
    int dpi;
    int format;
    int alignment;
    int direction;
    int interaction;
    int margin;
    int indent;
    int frameWidth;
    QMargins contents;
    int maximumWidth;
    bool hasBuddy;
    bool wraps;

    bool operator==(const MeasureKey&) const = default;
};

size_t qHash(const MeasureKey& key, size_t seed = 0)
{
    // Hashes four fields only; keys that differ elsewhere collide and are told apart by
    // operator==.
    return qHashMulti(seed, key.measure, key.width, key.text, key.font);
}

// A few sections' texts at a few widths, before starting again.
constexpr qsizetype kMeasuresLimit = 512;

QHash<MeasureKey, QSize>& keptMeasures()
{
    static QHash<MeasureKey, QSize> measures;
    return measures;
}

}  // namespace

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setWordWrap(true);
}

template <typename Measuring>
QSize WrappingLabel::kept(Measure measure, int width, Measuring measuring) const
{
    // A property that affects the size but is missing here would bring back a stale size after it
    // changes.
    const MeasureKey key{int(measure),
                         width,
                         text(),
                         font(),
                         logicalDpiY(),
                         int(textFormat()),
                         int(alignment()),
                         int(layoutDirection()),
                         int(textInteractionFlags()),
                         margin(),
                         indent(),
                         frameWidth(),
                         contentsMargins(),
                         maximumWidth(),
                         buddy() != nullptr,
                         wordWrap()};
    QHash<MeasureKey, QSize>& measures = keptMeasures();
    if (const auto known = measures.constFind(key); known != measures.cend()) {
        return *known;
    }
    const QSize size = measuring();
    // At 512 entries everything is dropped before the insert, leaving one.
    if (measures.size() >= kMeasuresLimit) {
        measures.clear();
    }
    measures.insert(key, size);
    return size;
}

int WrappingLabel::heightForWidth(int width) const
{
    // The hash holds QSize values, so a height of 34 is kept as (0, 34) and read back with
    // height().
    return kept(Measure::heightForWidth, width, [&] { return QSize(0, QLabel::heightForWidth(width)); }).height();
}

QSize WrappingLabel::sizeHint() const
{
    // Polishing may set the font that the hints are taken in.
    ensurePolished();
    // The hint takes no width, so 0 fills the field.
    return kept(Measure::sizeHint, 0, [this] { return QLabel::sizeHint(); });
}

QSize WrappingLabel::minimumSizeHint() const
{
    ensurePolished();
    return kept(Measure::minimumSizeHint, 0, [this] { return QLabel::minimumSizeHint(); });
}
