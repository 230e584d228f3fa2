#pragma once

#include "hud/Notices.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class NoticePanel;
class QPushButton;

// What the recovered-dictation notice holds: the transcript that Insert delivers.
class RecoveredNoticeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    using QObject::QObject;

    const QString& text() const { return text_; }
    void setText(const QString& value);

    // The Insert button's action.
    std::function<void()> onInsert = [] {};

signals:
    void textChanged();

private:
    QString text_;
};

namespace platform {
class FloatingPanels;
}

// The panel that offers to insert a transcript left on the pasteboard ("Recovered dictation",
// "Insert"). It stays until Insert is pressed or the owner orders it out. Main thread only.
class RecoveredNoticeWindow final : public RecoveredDictationNotice {
public:
    explicit RecoveredNoticeWindow(platform::FloatingPanels* panels = nullptr);
    ~RecoveredNoticeWindow() override;

    void show(const QString& text, const QRect& anchor) override;
    bool hasPanel() const override { return panel_ != nullptr; }
    void orderOut() override;
    // The Insert button: the panel goes first, then the owner gets the latest transcript.
    void insert();

    static constexpr int width = 280;
    static constexpr int height = 44;

    NoticePanel* panel() const { return panel_; }
    RecoveredNoticeModel* model() const { return model_.get(); }
    QPushButton* insertButton() const { return insert_; }

private:
    NoticePanel* panel_ = nullptr;
    std::unique_ptr<RecoveredNoticeModel> model_;
    QPushButton* insert_ = nullptr;
    // Held weakly by the Insert action.
    std::shared_ptr<RecoveredNoticeWindow*> self_;
    platform::FloatingPanels* panels_;
};
