/*
 * Runs a notice panel through fade-in, waiting time and fade-out. Callbacks outlive the call that
 * made them, so each carries the show number of its time and a weak handle, and does nothing once
 * either is out of date.
 */
#include "hud/FadingNotice.h"

#include "hud/NoticePanel.h"
#include "hud/PanelFade.h"
#include "platform/Clock.h"

FadingNotice::FadingNotice(platform::Clock& clock, double visibleSeconds)
    : clock_(clock),
      visibleSeconds_(visibleSeconds),
      fade_(std::make_unique<PanelFade>(clock)),
      self_(std::make_shared<FadingNotice*>(this))
{
}

FadingNotice::~FadingNotice()
{
    // The fade's steps hold the bare panel pointer, so the fade goes before the panel.
    fade_.reset();
    delete panel_;
}

void FadingNotice::setPanel(NoticePanel* panel)
{
    delete panel_;
    panel_ = panel;
}

// Needs a panel from setPanel.
void FadingNotice::present(const QRect& frame)
{
    NoticePanel* panel = panel_;
    panel->setGeometry(frame);
    const int id = ++showID_;
    // Transparent before it comes to the front, so that it does not flash at its old opacity.
    panel->setAlpha(0);
    panel->orderFrontRegardless();
    fade_->start(0, 1, fadeInSeconds, [panel](double alpha) { panel->setAlpha(alpha); });
    std::weak_ptr<FadingNotice*> weak = self_;
    clock_.after(visibleSeconds_, [weak, id] {
        // A later show gives its message the full time.
        if (const auto self = weak.lock(); self && (*self)->showID_ == id) {
            (*self)->hide();
        }
    });
}

void FadingNotice::hide()
{
    if (!panel_ || !panel_->isVisible()) {
        return;
    }
    const int id = showID_;
    std::weak_ptr<FadingNotice*> weak = self_;
    NoticePanel* panel = panel_;
    // Starts from the present opacity, so a hide during the fade-in does not jump to full first.
    fade_->start(panel->alpha(), 0, fadeOutSeconds, [panel](double alpha) { panel->setAlpha(alpha); }, [weak, id] {
        // A show during the fade keeps the panel on screen.
        if (const auto self = weak.lock(); self && (*self)->showID_ == id) {
            (*self)->panel_->orderOut();
        }
    });
}
