#pragma once

#include "dictation/controller/MainWindowSection.h"
#include "windows/SectionViews.h"

#include <QWidget>

class DictationController;
class QListWidget;
class QVBoxLayout;
class UpdateController;

// The main window's content: the sidebar of the seven sections and the view of the chosen
// one. The chosen section is the dictation controller's; the sidebar writes it and follows it.
class MainWindowRoot final : public QWidget {
    Q_OBJECT
public:
    MainWindowRoot(DictationController& session, UpdateController& updates, SectionServices services = {},
                   QWidget* parent = nullptr);

    QListWidget* sidebar() const { return sidebar_; }
    UpdateController& updates() const { return updates_; }
    // The view of the section on show, and which section it is.
    QWidget* detail() const { return detail_; }
    MainWindowSection shownSection() const { return shown_; }

    static constexpr int kSidebarMinimumWidth = 168;
    static constexpr int kSidebarIdealWidth = 196;
    static constexpr int kSidebarMaximumWidth = 240;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void selectionChanged();
    void followSection();
    void showSection(MainWindowSection section);

    DictationController& session_;
    UpdateController& updates_;
    SectionServices services_;
    QListWidget* sidebar_ = nullptr;
    QVBoxLayout* detailArea_ = nullptr;
    QWidget* detail_ = nullptr;
    MainWindowSection shown_ = MainWindowSection::home;
};
