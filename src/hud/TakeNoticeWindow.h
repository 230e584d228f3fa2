#pragma once

#include "hud/Notices.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class FadingNotice;
class NoticePanel;
class QLabel;
class QPushButton;

namespace platform {
class Clock;
class FloatingPanels;
}

// What the take notice shows; the view follows it.
class TakeNoticeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool showsRetry READ showsRetry NOTIFY showsRetryChanged)

public:
    using QObject::QObject;

    const QString& message() const { return message_; }
    bool showsRetry() const { return showsRetry_; }
    void setMessage(const QString& value);
    void setShowsRetry(bool value);

    // The Retry button's action; the notice sets it at each show.
    std::function<void()> onRetry = [] {};

signals:
    void messageChanged();
    void showsRetryChanged();

private:
    QString message_;
    bool showsRetry_ = false;
};

// The capsule that reports a take's outcome for four seconds at the pill's place, with an
// optional Retry. Main thread only.
class TakeNoticeWindow final : public TakeNotice {
public:
    // Under a test runner (and without an application object) nothing is ever shown.
    TakeNoticeWindow(platform::Clock& clock, bool runningUnderTests,
                     platform::FloatingPanels* panels = nullptr);
    ~TakeNoticeWindow() override;

    void show(const QString& message, bool showsRetry, const QRect& anchor) override;
    void hide() override;

    // The capsule's size when the message fits; a longer message widens it.
    static constexpr int width = 300;
    static constexpr int height = 40;
    static constexpr double visibleSeconds = 4.0;

    // For tests: the panel once a notice reached the screen, the model, the button.
    NoticePanel* panel() const;
    TakeNoticeModel& model() { return model_; }
    QPushButton* retryButton() const { return retry_; }

private:
    NoticePanel* makePanel();
    int fittedWidth() const;

    bool runningUnderTests_;
    platform::FloatingPanels* panels_;
    TakeNoticeModel model_;
    QLabel* message_ = nullptr;
    QPushButton* retry_ = nullptr;
    std::unique_ptr<FadingNotice> life_;
    // Held weakly by the Retry action.
    std::shared_ptr<TakeNoticeWindow*> self_;
};
