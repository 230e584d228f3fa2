/*
 * Draws the pill and handles its buttons and dragging. Model signals refresh the caption, restyle
 * the pill or repaint the visual, while advance moves the visual's time. Painting works from two
 * layers: a still one with fill and outline, kept until size, scale, style or backdrop change, and
 * a frame in which the moving visual is drawn over a copy of the still pixels. The caption bar is
 * a child of the drag surface, so presses it does not use reach the drag surface and move the
 * window.
 */
#include "hud/ListeningHUDView.h"

#include "hud/HotkeyChips.h"
#include "hud/ListeningHUD.h"
#include "hud/PillFrames.h"
#include "hud/PillVisuals.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include <cmath>
#include <cstring>

namespace {

// Sizes are in pixels, not in points, so the text keeps its proportion to the fixed heights of the
// layout whatever the screen's dots per inch.
QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor black(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

// A rounded rectangle's outline drawn inside its edge.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& colour, double width)
{
    // A pen is centred on its path, so the path moves in by half the width: a 0.5 line on a radius
    // of 4 runs 0.25 inside with a radius of 3.75.
    const double inset = width / 2;
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
}

// The microphone symbol: a capsule on a stand, drawn in the text's colour.
class MicrophoneGlyph final : public QWidget {
public:
    explicit MicrophoneGlyph(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(9, 13);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A flag rather than the widget's visibility: a hidden widget would give up its place in the
    // row and the name would shift. Whoever changes it must call update.
    bool shown = true;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!shown) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = white(0.58);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(2.5, 0.5, 4, 7.5), 2, 2);
        painter.setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Angles count in sixteenths of a degree, anticlockwise from three o'clock: from 180
        // degrees on by 180 gives the lower half, whose lowest point at y 9.5 is where the stand
        // begins.
        painter.drawArc(QRectF(1, 2.5, 7, 7), 180 * 16, 180 * 16);
        painter.drawLine(QPointF(4.5, 9.5), QPointF(4.5, 12));
    }
};

// The microphone's name on one line, shortened in the middle when room runs out, whole in its
// tooltip; its place is kept while it is not shown. It takes the pointer for the tooltip and
// passes presses on to the drag surface.
class DeviceNameLabel final : public QWidget {
public:
    explicit DeviceNameLabel(QWidget* parent) : QWidget(parent)
    {
        setFont(systemFont(11, QFont::Medium));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    void setText(const QString& text)
    {
        if (text_ == text) {
            return;
        }
        text_ = text;
        setToolTip(text);
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    QString shownText() const { return fontMetrics().elidedText(text_, Qt::ElideMiddle, width()); }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }
    // No minimum width, so the layout may squeeze the name as far as it must; shownText then
    // shortens it to the width it got.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    bool shown = true;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!shown) {
            return;
        }
        QPainter painter(this);
        painter.setPen(white(0.55));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    }

private:
    QString text_;
};

}  // namespace

// --- Keycaps and buttons ---

QFont HUDKeycap::font()
{
    return systemFont(10, QFont::Medium);
}

// The width never falls below 15: a single character 6 wide would need 6 + 8 = 14 and gets 15,
// while a name 20 wide gets 20 + 6 = 26.
QSizeF HUDKeycap::size(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    // A chord is spelt out as key names ("Ctrl", "Alt", "Space"), one keycap each; a name's own
    // letters give it room, so longer texts get little padding and a chord of every modifier
    // still fits beside the microphone's name in the narrow pills.
    const double padding = perceivedLength(text) == 1 ? 4 : 3;
    return {std::max(metrics.horizontalAdvance(text) + 2 * padding, 15.0), metrics.height() + 4};
}

void HUDKeycap::paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.12));
    painter.drawRoundedRect(rect, 4, 4);
    strokeInside(painter, rect, 4, white(0.10), 0.5);
    painter.setFont(font);
    painter.setPen(white(0.84));
    painter.drawText(rect, Qt::AlignCenter, text);
}

HUDCommandButton::HUDCommandButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setFont(systemFont(11, QFont::Medium));
    // A click must not move the keyboard focus, since the pill floats over the application the
    // user is working in.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The description is set before the comparison, because two different hints can split into the
// same chips.
void HUDCommandButton::setChips(const QStringList& chips, const QString& accessibilityHint)
{
    setAccessibleDescription(accessibilityHint);
    if (chips_ == chips) {
        return;
    }
    chips_ = chips;
    updateGeometry();
    update();
}

double HUDCommandButton::gapBefore(qsizetype chip)
{
    // The keycaps of one chord stand closer to each other than to the title.
    return chip == 0 ? 5 : 3;
}

// Adds up the same widths and gaps as paintEvent, so the two must change together. A title 25 wide
// with chips of 20 and 15 needs 25 + 5 + 20 + 3 + 15 = 68.
QSize HUDCommandButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    double width = metrics.horizontalAdvance(text());
    double height = metrics.height();
    const QFont keycapFont = HUDKeycap::font();
    for (qsizetype i = 0; i < chips_.size(); ++i) {
        const QSizeF chipSize = HUDKeycap::size(chips_[i], keycapFont);
        width += gapBefore(i) + chipSize.width();
        height = std::max(height, chipSize.height());
    }
    // Rounded up, since a fraction cut off would clip the last keycap.
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void HUDCommandButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    const double titleWidth = metrics.horizontalAdvance(text());
    painter.setFont(font());
    painter.setPen(white(isDown() ? 0.8 : 0.52));
    painter.drawText(QRectF(0, 0, titleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    double x = titleWidth;
    const QFont keycapFont = HUDKeycap::font();
    for (qsizetype i = 0; i < chips_.size(); ++i) {
        const QSizeF chipSize = HUDKeycap::size(chips_[i], keycapFont);
        x += gapBefore(i);
        HUDKeycap::paint(painter, QRectF(QPointF(x, (height() - chipSize.height()) / 2), chipSize), chips_[i],
                         keycapFont);
        x += chipSize.width();
    }
}

// --- The drag surface ---

PillDragView::PillDragView(QWidget* parent) : QWidget(parent) {}

void PillDragView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Global positions, because the window moves along with the pointer and local ones would
    // hardly change during a drag.
    pressedAt_ = event->globalPosition().toPoint();
    windowOrigin_ = window()->pos();
}

void PillDragView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // Always measured from the press, so rounding does not add up over many moves: pressed at 500,
    // 300 with the window at 400, 280, a pointer at 520, 290 puts the window at 420, 270.
    window()->move(windowOrigin_ + (event->globalPosition().toPoint() - *pressedAt_));
}

void PillDragView::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go of another button leaves the drag running.
    if (!pressedAt_ || event->button() != Qt::LeftButton) {
        return;
    }
    pressedAt_.reset();
    // A plain click, or a drag that ends where it began, is not reported, so it does not count as
    // a new position.
    if (window()->pos() != windowOrigin_) {
        onEnded();
    }
}

// --- The caption bar ---

PillCaptionBar::PillCaptionBar(ListeningHUDModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);

    auto* left = new QHBoxLayout;
    left->setSpacing(6);
    status_ = new QLabel(this);
    status_->setFont(systemFont(11, QFont::DemiBold));
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText, white(0.86));
    status_->setPalette(palette);
    status_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    status_->setAttribute(Qt::WA_TransparentForMouseEvents);
    microphone_ = new MicrophoneGlyph(this);
    device_ = new DeviceNameLabel(this);
    left->addWidget(status_);
    left->addWidget(microphone_);
    left->addWidget(device_, 1);
    // The left part takes all spare width and within it the device name does, so the buttons keep
    // their size and the name is the first to give way.
    row->addLayout(left, 1);

    // The buttons share one container, so hiding it removes both at once and frees their room for
    // a status text.
    buttons_ = new QWidget(this);
    auto* right = new QHBoxLayout(buttons_);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(12);
    stop_ = new HUDCommandButton(QStringLiteral("Stop"), buttons_);
    cancel_ = new HUDCommandButton(QStringLiteral("Cancel"), buttons_);
    right->addWidget(stop_);
    right->addWidget(cancel_);
    buttons_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(buttons_);

    // The model's callback is looked up at the click, so one that the controller sets after this
    // bar was built is still the one called.
    connect(stop_, &QAbstractButton::clicked, this, [this] { model_.onStop(); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { model_.onCancel(); });
    refresh();
}

void PillCaptionBar::setBackgroundOpacity(double opacity)
{
    if (backgroundOpacity_ != opacity) {
        backgroundOpacity_ = opacity;
        update();
    }
}

// Rebuilds the whole caption from the model, whichever property changed. The constructor calls it
// last because it touches every child.
void PillCaptionBar::refresh()
{
    const PillPhase& phase = model_.phase();
    const bool listening = phase.kind == PillPhase::Kind::listening;
    const QString status = listening ? QStringLiteral("Listening") : phase.text;
    status_->setText(status);
    status_->setAccessibleName(status);

    // The constructor makes device_ and microphone_ with exactly these types, which the casts here
    // rely on.
    auto* device = static_cast<DeviceNameLabel*>(device_);
    device->setText(model_.deviceName());
    device->shown = listening;
    static_cast<MicrophoneGlyph*>(microphone_)->shown = listening;
    microphone_->update();
    // Needed besides setText, which repaints only for a new name, while the phase alone can switch
    // the name on or off.
    device->update();

    stop_->setChips(hotkeyChips(model_.stopHint()), model_.stopHint());
    if (model_.showsCancelHint()) {
        // The cancel hint is one keycap as it stands; only the stop hint is split into a chord's
        // keys.
        cancel_->setChips({model_.cancelHint()}, model_.cancelHint());
    } else {
        cancel_->setChips({}, QString());
    }
    buttons_->setVisible(listening);
}

void PillCaptionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(black(backgroundOpacity_));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    strokeInside(painter, QRectF(rect()), 12, white(0.06), 0.5);
}

// --- The pill's content ---

ListeningHUDView::ListeningHUDView(ListeningHUDModel& model, QWidget* parent)
    : QWidget(parent), model_(model), style_(model.style())
{
    drag_ = new PillDragView(this);
    drag_->onEnded = [this] {
        // The model's callback is empty until the pill sets it, and calling an empty std::function
        // throws.
        if (model_.onDragEnded) {
            model_.onDragEnded();
        }
    };
    caption_ = new PillCaptionBar(model_, drag_);

    const auto refreshCaption = [this] { caption_->refresh(); };
    connect(&model_, &ListeningHUDModel::phaseChanged, this, refreshCaption);
    connect(&model_, &ListeningHUDModel::deviceNameChanged, this, refreshCaption);
    connect(&model_, &ListeningHUDModel::stopHintChanged, this, refreshCaption);
    connect(&model_, &ListeningHUDModel::showsCancelHintChanged, this, refreshCaption);
    connect(&model_, &ListeningHUDModel::cancelHintChanged, this, refreshCaption);
    connect(&model_, &ListeningHUDModel::styleChanged, this, [this] { restyle(); });
    // Only the visual depends on the levels, so the rest of the pill is not marked for repainting
    // at every new level.
    connect(&model_, &ListeningHUDModel::levelsChanged, this, [this] { update(visualRect()); });
    restyle();
}

void ListeningHUDView::restyle()
{
    style_ = model_.style();
    // Two styles can have the same size and scale, so stillLayer would not notice the change by
    // its own comparison.
    still_ = QImage();
    // A new visual starts from rest.
    smoother_.reset();
    wave_.reset();
    orb_.reset();
    layoutChildren();
    update();
}

// Places the caption for the style and sets its opacity; runs after a change of style or size and
// when the pointer enters or leaves.
void ListeningHUDView::layoutChildren()
{
    // The drag surface covers the whole pill, so a drag can begin anywhere except on the buttons.
    drag_->setGeometry(rect());
    const int width = this->width();
    const int height = this->height();
    QRect caption;
    switch (style_) {
    case RecordingWindowStyle::mini:
        caption = QRect(12, 8, width - 24, 36);
        break;
    case RecordingWindowStyle::orb:
    case RecordingWindowStyle::classic:
    case RecordingWindowStyle::siriWave:
    case RecordingWindowStyle::none:
        // Eight points above the lower edge: in a pill 120 high the caption runs from 76 to 112.
        caption = QRect(12, height - 8 - 36, width - 24, 36);
        break;
    }
    caption_->setGeometry(caption);
    // Only the orb style darkens the bar under the pointer. An unchanged opacity causes no
    // repaint, so this can run at every layout.
    caption_->setBackgroundOpacity(style_ == RecordingWindowStyle::orb && orbCaptionHot_ ? 0.88 : 0.4);
}

void ListeningHUDView::resizeEvent(QResizeEvent*)
{
    still_ = QImage();
    layoutChildren();
}

// The area of the moving visual, in points. It must agree with layoutChildren: in a classic pill
// 120 high it runs from 12 to 68, which leaves 8 to the caption at 76. The mini style has no
// visual and gives an empty rectangle.
QRect ListeningHUDView::visualRect() const
{
    switch (style_) {
    case RecordingWindowStyle::classic:
    case RecordingWindowStyle::none:
        return QRect(12, 12, width() - 24, height() - 12 - 8 - 36 - 8);
    case RecordingWindowStyle::siriWave:
        return QRect(0, 0, width(), height() - 8 - 36 - 8);
    case RecordingWindowStyle::orb:
        return QRect((width() - 144) / 2, 10, 144, 144);
    case RecordingWindowStyle::mini:
        break;
    }
    return {};
}

// Moves the visual to a new time and asks for its repaint. The time is stored because a repaint
// for another reason, such as a change in the caption, has to draw with the latest one.
void ListeningHUDView::advance(double date)
{
    timelineDate_ = date;
    update(visualRect());
}

void ListeningHUDView::enterEvent(QEnterEvent*)
{
    // Noted in every style, so that it is right when the style changes to the orb while the
    // pointer is inside.
    orbCaptionHot_ = true;
    layoutChildren();
}

void ListeningHUDView::leaveEvent(QEvent*)
{
    orbCaptionHot_ = false;
    layoutChildren();
}

void ListeningHUDView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paintContent(painter, event->rect(), timelineDate_);
}

void ListeningHUDView::setBackdrop(const std::optional<QColor>& colour, bool overBlack)
{
    if (backdrop_ != colour || overBlack_ != overBlack) {
        backdrop_ = colour;
        overBlack_ = overBlack;
        // The backdrop is painted into the still layer, which therefore has to be made again.
        still_ = QImage();
        update();
    }
}

namespace {

// A rectangle of points as the pixels it covers at a pixel ratio.
QRect inPixels(const QRect& rect, qreal ratio)
{
    // The corner is cut down to whole pixels and the size rounded: at a ratio of 1.5, 12, 12 with
    // 101 × 50 becomes 18, 18 with 152 × 75.
    return QRect(QPoint(int(rect.x() * ratio), int(rect.y() * ratio)), (QSizeF(rect.size()) * ratio).toSize());
}

}  // namespace

// Returns the picture of all that does not move, in device pixels, and makes it anew when it was
// dropped or when scale or size differ. Making it also renews the frame and the background under
// the visual, so these three always belong together; drawVisual counts on that.
const QImage& ListeningHUDView::stillLayer(qreal ratio)
{
    if (still_.isNull() || stillRatio_ != ratio || still_.size() != size() * ratio) {
        stillRatio_ = ratio;
        still_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, paintStillLayer can draw in points like any widget code.
        still_.setDevicePixelRatio(ratio);
        still_.fill(overBlack_ ? Qt::black : Qt::transparent);
        QPainter painter(&still_);
        paintStillLayer(painter);
        painter.end();
        // From here on it is used pixel for pixel.
        still_.setDevicePixelRatio(1);
        // The visual's area is clipped to the widget, because a copy that reaches beyond an image
        // would fill the excess with empty pixels.
        stillUnderVisual_ = PillBackground::of(still_.copy(inPixels(visualRect() & rect(), ratio)));
        // A deep copy: the frames draw into it.
        frame_ = stillUnderVisual_.pixels.copy();
    }
    return still_;
}

// Paints from back to front: the backdrop, the style's fill, then the outline, which would
// otherwise be covered by the fill.
void ListeningHUDView::paintStillLayer(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    if (backdrop_) {
        // The backdrop keeps its own rounding whatever the chrome's.
        painter.setBrush(*backdrop_);
        painter.drawRoundedRect(bounds, 18, 18);
    }
    // Every visual lies inside the rounded outline, so nothing is clipped to it, and none
    // reaches the outline's stroke.
    const auto fillOutline = [&](const QColor& colour) {
        painter.setBrush(colour);
        painter.drawRoundedRect(bounds, 18, 18);
    };
    switch (style_) {
    case RecordingWindowStyle::orb:
        fillOutline(Qt::black);
        break;
    case RecordingWindowStyle::siriWave: {
        // Black under the wave and its padding, rounded at the top corners only.
        const double blackHeight = visualRect().height() + 8;
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(0, 0, bounds.width(), blackHeight), 18, 18);
        // Squares off the lower corners that the rounded rectangle above left open, starting below
        // the 18 points of the top rounding.
        painter.drawRect(QRectF(0, 18, bounds.width(), blackHeight - 18));
        break;
    }
    case RecordingWindowStyle::classic:
    case RecordingWindowStyle::none:
    case RecordingWindowStyle::mini:
        fillOutline(black(0.14));
        break;
    }
    strokeInside(painter, bounds, 18, white(0.16), 0.75);
}

// Draws the visual into frame_ for the given time. The motion objects carry their state from frame
// to frame; they are made at first use, and restyle drops them so that the next style begins
// afresh.
void ListeningHUDView::drawVisual(double scale, double date)
{
    const QRect visual = visualRect();
    // Orb and wave are drawn over what the frame holds, so the still pixels have to come back
    // first or the previous picture would show through. The frame and its source have the same
    // size and four bytes to a pixel.
    const auto copyStill = [this] {
        for (int y = 0; y < frame_.height(); ++y) {
            std::memcpy(frame_.scanLine(y), stillUnderVisual_.pixels.constScanLine(y), std::size_t(frame_.width()) * 4);
        }
    };
    switch (style_) {
    case RecordingWindowStyle::orb:
        if (!orb_) {
            orb_ = std::make_unique<OrbMotion>();
        }
        copyStill();
        VoiceOrbDrawing::draw(frame_, scale, visual.width(), orb_->frame(date, model_.levels(), reduceMotion_));
        break;
    case RecordingWindowStyle::siriWave:
        if (!wave_) {
            wave_ = std::make_unique<SiriWaveMotion>();
        }
        copyStill();
        SiriWaveDrawing::draw(frame_, scale, visual.size(), wave_->frame(date, model_.levels(), reduceMotion_));
        break;
    case RecordingWindowStyle::classic:
    case RecordingWindowStyle::none:
        if (!smoother_) {
            smoother_ = std::make_unique<WaveformSmoother>();
        }
        // The bars are handed the background itself, so no copy is made before.
        WaveformBars::draw(frame_, stillUnderVisual_, scale, visual.size(), smoother_->step(date, model_.levels()));
        break;
    case RecordingWindowStyle::mini:
        break;
    }
}

// Paints the exposed part from the two layers. The time comes from the caller, and the painter may
// belong to the widget or to another device such as an image.
void ListeningHUDView::paintContent(QPainter& painter, const QRect& exposed, double date)
{
    // The scale to the pixels painted: a widget rendered into an image has the image's, not
    // its screen's.
    const QTransform toDevice = painter.deviceTransform();
    // The painter's own scale counts only when it is positive and equal on both axes, without
    // rotation or shear; otherwise the device's ratio is used.
    const qreal ratio = toDevice.type() <= QTransform::TxScale && toDevice.m11() == toDevice.m22() && toDevice.m11() > 0
                            ? toDevice.m11()
                            : painter.device()->devicePixelRatio();
    // Must come before frame_ is used below, since this call makes it for the present size and
    // scale.
    const QImage& still = stillLayer(ratio);
    const QRect visual = visualRect() & rect();
    // The layers are in device pixels: drawn without the painter's scale they are copied to
    // the device rather than resampled.
    painter.save();
    painter.scale(1 / ratio, 1 / ratio);
    // The visual's area is left out here because the frame already contains the still pixels
    // beneath it. Each remaining piece is copied from the same place in the still layer.
    for (const QRect& part : QRegion(exposed) - visual) {
        const QRect pixels = inPixels(part, ratio);
        painter.drawImage(pixels.topLeft(), still, pixels);
    }
    // The motion takes a step only when its own area is repainted; a repaint of the caption alone
    // leaves it as it is.
    if (visual.intersects(exposed) && !frame_.isNull()) {
        // The visual's part of the still layer with the visual over it. It replaces what is
        // there: the device was cleared, and the frame has the still layer.
        drawVisual(ratio, date);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(inPixels(visual, ratio).topLeft(), frame_);
    }
    // Gives the caller its scale and composition mode back.
    painter.restore();
}
