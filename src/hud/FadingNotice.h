#pragma once

#include <QRect>

#include <memory>

class NoticePanel;
class PanelFade;

namespace platform {
class Clock;
}

// The life of a notice that goes by itself: each show places the panel, fades it in and hides
// it a fixed time later unless a newer show came since; a hide fades it out and orders it out
// unless a newer show came during the fade. Shared by the take notice and the browser hint.
class FadingNotice {
public:
    static constexpr double fadeInSeconds = 0.15;
    static constexpr double fadeOutSeconds = 0.25;

    FadingNotice(platform::Clock& clock, double visibleSeconds);
    ~FadingNotice();

    FadingNotice(const FadingNotice&) = delete;
    FadingNotice& operator=(const FadingNotice&) = delete;

    // Absent until the owner makes it for the first show; owned from then on.
    NoticePanel* panel() const { return panel_; }
    void setPanel(NoticePanel* panel);

    void present(const QRect& frame);
    // Nothing when no panel is on screen.
    void hide();
    // Counts the shows; the delayed hide and the fade's end compare with it.
    int showID() const { return showID_; }

private:
    platform::Clock& clock_;
    double visibleSeconds_;
    NoticePanel* panel_ = nullptr;
    std::unique_ptr<PanelFade> fade_;
    int showID_ = 0;
    // Held weakly by the delayed hide and the fade's completion.
    std::shared_ptr<FadingNotice*> self_;
};
