/*
 * Drives the pill's window: present shows it with a fade, show restyles it in place or brings it
 * up at full opacity, and hide takes it down and remembers where it stood. Placement is worked out
 * in desk coordinates and converted to Qt's at the panel. Two repeating timers on the shared clock
 * do the moving, one for the fade and one for the visual's frames. Changes of visibility, style or
 * animating lead to updateAnimation, which starts or stops the frame timer to match.
 */
#include "hud/PanelListeningHUD.h"

#include "hud/ListeningHUDView.h"
#include "hud/ListeningPanel.h"
#include "platform/FloatingPanels.h"
#include "platform/UserDefaults.h"

#include <QPointer>

#include <algorithm>

namespace {

constexpr double kFadeSeconds = 0.12;
constexpr double kFrameInterval = 1.0 / 60.0;

// The styles that get no frame timer while reduced motion is on; classic, for one, keeps its
// timer.
bool hasMotion(RecordingWindowStyle style)
{
    return style == RecordingWindowStyle::siriWave || style == RecordingWindowStyle::orb;
}

}  // namespace

PanelListeningHUD::PanelListeningHUD(Services services) : services_(std::move(services))
{
    // The panel comes first, because applyChrome and the slots connected below dereference it.
    makePanel(services_.panels.translucencyAvailable());
    applyChrome(RecordingWindowStyle::classic);
    // The model outlives nothing here: it is a member, and the closure is dropped with it.
    model_.onDragEnded = [this] { dragEnded(); };
    QObject::connect(&model_, &ListeningHUDModel::animatingChanged, &model_, [this] { updateAnimation(); });
    QObject::connect(&model_, &ListeningHUDModel::styleChanged, &model_, [this] { updateAnimation(); });
}

PanelListeningHUD::~PanelListeningHUD()
{
    fadeTimer_.cancel();
    frameTimer_.cancel();
}

// Replaces the window but carries over its geometry only. The new view knows nothing of the chrome
// or the reduced motion setting, so the caller has to apply both again.
void PanelListeningHUD::makePanel(bool translucent)
{
    std::optional<QRect> geometry;
    if (panel_) {
        geometry = panel_->geometry();
    }
    panel_ = std::make_unique<ListeningPanel>(model_, translucent);
    if (geometry) {
        panel_->setGeometry(*geometry);
    }
}

bool PanelListeningHUD::isPanelVisible() const
{
    return panel_->isVisible();
}

PillDesk PanelListeningHUD::pillDesk() const
{
    const QList<DeskScreen> screens = services_.desk.screens();
    return {visibleFrames(screens), screenFrameUnderMouse(screens, services_.desk.mouse()),
            savedPillOrigin(services_.defaults)};
}

// Empty while the panel is hidden, so callers also use it as their test for visibility.
std::optional<DeskRect> PanelListeningHUD::panelFrame() const
{
    if (!isPanelVisible()) {
        return std::nullopt;
    }
    return services_.desk.coordinates().fromQt(panel_->geometry());
}

void PanelListeningHUD::setPanelFrame(const DeskRect& frame)
{
    panel_->setGeometry(services_.desk.coordinates().toQt(frame));
}

void PanelListeningHUD::applyChrome(RecordingWindowStyle style)
{
    panel_->chrome()->applyChrome(style);
}

void PanelListeningHUD::orderFront()
{
    services_.panels.prepareToShow(*panel_);
    panel_->show();
    panel_->raise();
    updateAnimation();
}

void PanelListeningHUD::present(RecordingWindowStyle style)
{
    model_.setLevels({});
    model_.setPhase(PillPhase::listening());
    model_.setStyle(style);
    model_.setAnimating(style != RecordingWindowStyle::none);
    // The signals raised above may have run updateAnimation with the previous value. Both ways out
    // of this method that follow call it again, so the new setting takes effect.
    reduceMotion_ = services_.motion.reduceMotion();
    panel_->view()->setReduceMotion(reduceMotion_);
    applyChrome(style);
    if (style == RecordingWindowStyle::none) {
        fadeTimer_.cancel();
        panel_->hide();
        updateAnimation();
        return;
    }
    // A compositor may have come or gone since the window was made; translucency is fixed
    // when a window is created.
    const bool translucent = services_.panels.translucencyAvailable();
    if (translucent != panel_->translucent() && !isPanelVisible()) {
        makePanel(translucent);
        panel_->view()->setReduceMotion(reduceMotion_);
        applyChrome(style);
    }
    setPanelFrame(pillFirstShowFrame(style, pillDesk()));
    // One frame is advanced by hand, since a style without a frame timer, such as mini, would get
    // none otherwise.
    panel_->view()->advance(services_.clock.monotonicNow());
    // Set before the window is shown, or it would flash at its old opacity until the fade's first
    // tick.
    panel_->setWindowOpacity(0);
    orderFront();
    fadeIn();
}

void PanelListeningHUD::fadeIn()
{
    fadeTimer_.cancel();
    const double start = services_.clock.monotonicNow();
    platform::Clock& clock = services_.clock;
    QPointer<ListeningPanel> panel(panel_.get());
    // The steps are 0.12 / 8 = 0.015 seconds apart. Opacity follows the elapsed time and not a
    // count of ticks, so late ticks do not stretch the fade: at 0.03 seconds it is 0.25. The
    // guarded pointer ends the fade if the panel has been replaced.
    fadeTimer_ = clock.every(kFadeSeconds / 8, [this, start, &clock, panel] {
        if (!panel) {
            fadeTimer_.cancel();
            return;
        }
        const double elapsed = clock.monotonicNow() - start;
        // The last tick falls on the end of the fade, give or take the rounding of its time.
        const bool done = elapsed >= kFadeSeconds - 1e-6;
        panel->setWindowOpacity(done ? 1.0 : elapsed / kFadeSeconds);
        if (done) {
            fadeTimer_.cancel();
        }
    });
}

void PanelListeningHUD::show(RecordingWindowStyle style)
{
    model_.setStyle(style);
    model_.setAnimating(style != RecordingWindowStyle::none);
    applyChrome(style);
    if (style == RecordingWindowStyle::none) {
        panel_->hide();
        updateAnimation();
        return;
    }
    // A visible pill is restyled from where it stands. Its opacity is left alone, so a fade in
    // progress runs on.
    if (const auto current = panelFrame()) {
        setPanelFrame(pillRestyledFrame(*current, style, pillDesk().visibleFrames));
        panel_->repaint();
        return;
    }
    // A fade still running would overwrite the full opacity set below at its next tick.
    fadeTimer_.cancel();
    setPanelFrame(pillFirstShowFrame(style, pillDesk()));
    panel_->setWindowOpacity(1);
    orderFront();
}

void PanelListeningHUD::setPhaseText(const QString& text)
{
    // Just this exact text is swapped for the pill's own wording; others pass through unchanged.
    model_.setPhase(PillPhase::writing(text == QStringLiteral("Transcribing…") ? QStringLiteral("Writing…") : text));
    model_.setLevels({});
}

void PanelListeningHUD::hide()
{
    model_.setAnimating(false);
    // Read before the panel is hidden, as there is no frame afterwards. Hiding it a second time
    // keeps the frame remembered earlier.
    if (const auto frame = panelFrame()) {
        lastShownFrame_ = frame;
    }
    fadeTimer_.cancel();
    panel_->hide();
    updateAnimation();
}

QRect PanelListeningHUD::targetFrame(RecordingWindowStyle style) const
{
    std::optional<DeskRect> current = panelFrame();
    // A hidden pill is judged by where it last stood. If it was never hidden from view before, the
    // placement gets no current frame and has the desk alone to go by.
    if (!current) {
        current = lastShownFrame_;
    }
    return services_.desk.coordinates().toQt(pillTargetFrame(style, current, pillDesk()));
}

void PanelListeningHUD::resetPosition()
{
    // The saved place is dropped even while the pill is hidden, so the next first showing finds
    // none.
    forgetPillOrigin(services_.defaults);
    const auto current = panelFrame();
    if (!current) {
        return;
    }
    const QList<DeskScreen> screens = services_.desk.screens();
    const DeskRect underMouse = screenFrameUnderMouse(screens, services_.desk.mouse());
    setPanelFrame({pillCentredOrigin(model_.style(), underMouse), current->size});
}

void PanelListeningHUD::dragEnded()
{
    const auto current = panelFrame();
    if (!current) {
        return;
    }
    // Fitted by the size of the style, not of the window. The corrected origin is the one saved,
    // so a pill dropped partly off the screens does not come back there.
    const DeskRect rect{current->origin, pillSize(model_.style())};
    const DeskPoint fitted = fitIntoScreens(pillDesk().visibleFrames, rect);
    if (fitted != current->origin) {
        setPanelFrame({fitted, current->size});
    }
    savePillOrigin(services_.defaults, fitted);
}

void PanelListeningHUD::updateAnimation()
{
    const RecordingWindowStyle style = model_.style();
    const bool run = isPanelVisible() && model_.animating() && style != RecordingWindowStyle::none &&
                     style != RecordingWindowStyle::mini && !(reduceMotion_ && hasMotion(style));
    // Leaves a timer that is already in the wanted state alone, so repeated calls neither restart
    // it nor stack a second one.
    if (run == frameTimer_.isActive()) {
        return;
    }
    if (!run) {
        frameTimer_.cancel();
        frameTimer_ = {};
        return;
    }
    platform::Clock& clock = services_.clock;
    // makePanel can destroy the view, so the timer holds a guarded pointer and its ticks do
    // nothing once the view is gone.
    QPointer<ListeningHUDView> view(panel_->view());
    frameTimer_ = clock.every(kFrameInterval, [view, &clock] {
        if (view) {
            view->advance(clock.monotonicNow());
        }
    });
}
