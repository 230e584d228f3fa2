#pragma once

#include "hud/Notices.h"

#include <QObject>
#include <QString>

#include <memory>

class FadingNotice;
class NoticePanel;

namespace platform {
class Clock;
class FloatingPanels;
}

// What the browser hint shows; the view follows it.
class BrowserHintModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    using QObject::QObject;

    const QString& message() const { return message_; }
    void setMessage(const QString& value);

signals:
    void messageChanged();

private:
    QString message_;
};

// The wide hint under the pill (or above it) that says which browser setting lets its media be
// paused. Clicks pass through it; it fades away after eight seconds. Main thread only.
class BrowserHintWindow final : public BrowserHintNotice {
public:
    // Under a test runner (and without an application object) nothing is ever shown.
    BrowserHintWindow(platform::Clock& clock, bool runningUnderTests,
                     platform::FloatingPanels* panels = nullptr);
    ~BrowserHintWindow() override;

    void show(const QString& message, const QRect& anchor) override;
    // Used by the hint's own delayed hide.
    void hide();

    static constexpr int width = 480;
    static constexpr int height = 64;
    static constexpr double visibleSeconds = 8.0;
    // Lines beyond these are cut.
    static constexpr int maxLines = 3;

    NoticePanel* panel() const;
    BrowserHintModel& model() { return model_; }

private:
    bool runningUnderTests_;
    platform::FloatingPanels* panels_;
    BrowserHintModel model_;
    std::unique_ptr<FadingNotice> life_;
};
