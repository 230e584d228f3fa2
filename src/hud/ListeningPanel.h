#pragma once

#include "hud/RecordingWindowStyle.h"

#include <QWidget>

class ListeningHUDModel;
class ListeningHUDView;

// The rounded container of the pill: our own dark fill in place of a blurred backdrop,
// translucent where a compositor runs and opaque (with the corners cut out of the window)
// where none does. The content paints the fill with its own still parts, so that a frame
// blends one image rather than a layer per widget.
class ListeningChromeView final : public QWidget {
    Q_OBJECT

public:
    ListeningChromeView(bool translucent, QWidget* parent);

    void setContent(ListeningHUDView* content);
    void applyChrome(RecordingWindowStyle style);
    bool backdropShown() const { return backdropShown_; }
    double shadowOpacity() const { return shadowOpacity_; }
    double cornerRadius() const { return cornerRadius_; }

private:
    ListeningHUDView* content_ = nullptr;
    bool translucent_;
    bool backdropShown_ = true;
    double shadowOpacity_ = 0.38;
    double cornerRadius_ = 18;
};

// The pill's window: frameless, above the others, never focused, never in a taskbar. Its
// content is the chrome with the pill view inside.
class ListeningPanel final : public QWidget {
    Q_OBJECT

public:
    ListeningPanel(ListeningHUDModel& model, bool translucent);

    bool translucent() const { return translucent_; }
    ListeningChromeView* chrome() const { return chrome_; }
    ListeningHUDView* view() const { return view_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();

    bool translucent_;
    ListeningChromeView* chrome_;
    ListeningHUDView* view_;
};
