#pragma once

#include "hud/PillVisuals.h"
#include "hud/RecordingWindowStyle.h"
#include "hud/VisualMotion.h"
#include "hud/WaveformSmoother.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ListeningHUDModel;
class QLabel;

// One of the chips on a button: the text on a small rounded key.
struct HUDKeycap {
    static QSizeF size(const QString& text, const QFont& font);
    static void paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font);
    static QFont font();
};

// Stop and Cancel: the title and the chord's keycaps, without a bezel; the whole row clicks.
class HUDCommandButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit HUDCommandButton(const QString& title, QWidget* parent = nullptr);

    void setChips(const QStringList& chips, const QString& accessibilityHint);
    const QStringList& chips() const { return chips_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The room before the keycap at this position.
    static double gapBefore(qsizetype chip);

    QStringList chips_;
};

// The drag surface: at full size behind the pill's controls, which sit inside it so that a press
// they do not take comes here. Moves the window with the pointer while the button is held
// (a window manager's own move would return at once), and calls onEnded when the release
// ends a drag that moved the window.
class PillDragView final : public QWidget {
    Q_OBJECT

public:
    explicit PillDragView(QWidget* parent = nullptr);

    std::function<void()> onEnded = [] {};

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> pressedAt_;  // global pointer position of the press
    QPoint windowOrigin_;
};

// The caption bar: the status, the microphone and its name, and while listening the buttons.
class PillCaptionBar final : public QWidget {
    Q_OBJECT

public:
    PillCaptionBar(ListeningHUDModel& model, QWidget* parent);

    void setBackgroundOpacity(double opacity);
    void refresh();

    HUDCommandButton* stopButton() const { return stop_; }
    HUDCommandButton* cancelButton() const { return cancel_; }
    QLabel* statusLabel() const { return status_; }
    QWidget* deviceLabel() const { return device_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ListeningHUDModel& model_;
    double backgroundOpacity_ = 0.4;
    QLabel* status_;
    QWidget* microphone_;
    QWidget* device_;
    QWidget* buttons_;
    HUDCommandButton* stop_;
    HUDCommandButton* cancel_;
};

// The pill's content for the model's style: the backdrop, the level bars, the wave or the orb
// above the caption bar. The visuals are drawn here (they are not widgets, so the accessibility
// tree never sees them); their smoothing state lives as long as the style does. What does not
// move is painted once into an image at the screen's pixel ratio, and a frame copies its part
// under the visual, draws the visual over it and puts the result on screen in one blend.
class ListeningHUDView final : public QWidget {
    Q_OBJECT

public:
    ListeningHUDView(ListeningHUDModel& model, QWidget* parent);

    // A display frame at the date (seconds on the monotonic clock).
    void advance(double date);
    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }
    // The chrome's fill behind everything, or none; over the black of an opaque window, or
    // over nothing.
    void setBackdrop(const std::optional<QColor>& colour, bool overBlack);
    bool orbCaptionHot() const { return orbCaptionHot_; }

    PillCaptionBar* captionBar() const { return caption_; }
    PillDragView* dragSurface() const { return drag_; }
    // Where the visual of the style is drawn, in the view's coordinates; empty for mini.
    QRect visualRect() const;
    // Paints the part of the content inside exposed (view coordinates) as it stands at the
    // date, into a painter on a cleared device.
    void paintContent(QPainter& painter, const QRect& exposed, double date);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restyle();
    void layoutChildren();
    const QImage& stillLayer(qreal ratio);
    void paintStillLayer(QPainter& painter) const;
    void drawVisual(double scale, double date);

    ListeningHUDModel& model_;
    RecordingWindowStyle style_;
    PillDragView* drag_;
    PillCaptionBar* caption_;
    double timelineDate_ = 0;
    bool reduceMotion_ = false;
    bool orbCaptionHot_ = false;
    std::unique_ptr<WaveformSmoother> smoother_;
    std::unique_ptr<SiriWaveMotion> wave_;
    std::unique_ptr<OrbMotion> orb_;
    std::optional<QColor> backdrop_;
    bool overBlack_ = false;
    QImage still_;  // in device pixels; empty when it has to be painted again
    qreal stillRatio_ = 1;
    PillBackground stillUnderVisual_;
    QImage frame_;
};
