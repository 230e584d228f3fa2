/*
 * Builds one row for each shortcut role from a table, then keeps the rows in step with the
 * dictation controller. Clicks go to the controller and do not touch the labels; the controller's
 * change signals run refresh, which reads the values anew. The constructor must create the widgets
 * before its closing call to refresh, because refresh uses the stored pointers without a null
 * check.
 */
#include "windows/ShortcutsSectionView.h"

#include "dictation/controller/DictationController.h"
#include "windows/SectionForm.h"
#include "windows/ShortcutsSectionModel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Adds the row's label to the accessible name, since the same caption appears in several rows:
// "Change… Toggle" and "Change… Cancel". The button has no parent until it is added to a layout
// that belongs to a widget.
QPushButton* button(const QString& text, const QString& role)
{
    auto* made = new QPushButton(text);
    made->setAccessibleName(text + QLatin1Char(' ') + role);
    return made;
}

}  // namespace

ShortcutsSectionView::ShortcutsSectionView(DictationController& session, QWidget* parent)
    : QWidget(parent), session_(session)
{
    QVBoxLayout* column = makeSectionColumn(*this, 8, 10);
    struct Row {
        ShortcutRole role;
        QString label;
        QString footer;
    };
    const Row rows[] = {
        {ShortcutRole::toggle, QStringLiteral("Toggle"),
         QStringLiteral("Press once to start and again to stop. A shortcut needs Ctrl, Alt, Shift, or Super.")},
        {ShortcutRole::hold, QStringLiteral("Hold to talk"),
         QStringLiteral("Hold to record and release to paste. A tap shorter than a quarter second cancels. The "
                        "desktop reports that release through the same hotkey, so Sorbelin does not watch the rest "
                        "of the keyboard.")},
        {ShortcutRole::cancel, QStringLiteral("Cancel"),
         QStringLiteral("Discards a take without pasting. Escape is the default, and it can be a bare key. It is "
                        "active only while listening.")},
    };
    for (const Row& row : rows) {
        QVBoxLayout* group = addFormGroup(*column, QString(), row.footer);
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(row.label));
        line->addStretch();
        auto* value = new QLabel;
        value->setAccessibleName(row.label + QStringLiteral(" shortcut"));
        line->addWidget(value);
        // Holds the row's buttons in one widget, so that refresh can disable them together through
        // their parent.
        auto* buttons = new QWidget;
        auto* buttonLine = new QHBoxLayout(buttons);
        buttonLine->setContentsMargins(0, 0, 0, 0);
        QPushButton* change = button(QStringLiteral("Change…"), row.label);
        buttonLine->addWidget(change);
        // The handlers run after this loop and its table are gone, so they capture this copy of
        // the role by value.
        const ShortcutRole role = row.role;
        connect(change, &QPushButton::clicked, this, [this, role] {
            // The recorder runs its own modal loop; it starts after this click has returned.
            QMetaObject::invokeMethod(
                &session_, [&session = session_, role] { session.changeShortcut(DictationController::ShortcutBinding(role)); },
                Qt::QueuedConnection);
        });
        // Hold gets Turn Off in place of Reset, as resetShortcut ignores this role.
        if (role == ShortcutRole::hold) {
            turnOff_ = button(QStringLiteral("Turn Off"), row.label);
            buttonLine->addWidget(turnOff_);
            connect(turnOff_, &QPushButton::clicked, this, [this] { session_.setHoldHotkey(std::nullopt); });
        } else {
            QPushButton* reset = button(QStringLiteral("Reset"), row.label);
            buttonLine->addWidget(reset);
            connect(reset, &QPushButton::clicked, this, [this, role] { resetShortcut(session_, role); });
        }
        line->addWidget(buttons);
        group->addLayout(line);
        // The role's number is the index, so the array's three places match the enum values 0 to
        // 2.
        buttonGroups_[int(role)] = buttons;
        switch (role) {
        case ShortcutRole::toggle:
            toggleValue_ = value;
            toggleFailure_ = dimmedLabel(QString());
            group->addWidget(toggleFailure_);
            break;
        case ShortcutRole::hold:
            holdValue_ = value;
            holdFailure_ = dimmedLabel(QString());
            group->addWidget(holdFailure_);
            break;
        // This role has no failure label, so refresh shows only its chord.
        case ShortcutRole::cancel:
            cancelValue_ = value;
            break;
        }
    }
    notice_ = warningLabel(QString());
    notice_->setAccessibleName(QStringLiteral("Shortcut notice"));
    noticeGroup_ = new QGroupBox;
    (new QVBoxLayout(noticeGroup_))->addWidget(notice_);
    column->addWidget(noticeGroup_);

    // The braced list compiles only while these signals share one member pointer type; a signal
    // with another signature needs its own connect.
    for (auto signal : {&DictationController::hotkeyChanged, &DictationController::holdHotkeyChanged,
                        &DictationController::cancelHotkeyChanged, &DictationController::hotkeyRegisteredChanged,
                        &DictationController::holdHotkeyRegisteredChanged,
                        &DictationController::shortcutNoticeChanged, &DictationController::statusChanged}) {
        connect(&session_, signal, this, &ShortcutsSectionView::refresh);
    }
    refresh();
}

void ShortcutsSectionView::refresh()
{
    setValueText(*toggleValue_, session_.hotkey().displayText());
    setValueText(*holdValue_, holdChordText(session_.holdHotkey()));
    setValueText(*cancelValue_, session_.cancelHotkey().displayText());
    const std::optional<QString> toggleFailure = toggleFailureLine(session_.hotkeyRegistered());
    toggleFailure_->setText(toggleFailure.value_or(QString()));
    toggleFailure_->setVisible(toggleFailure.has_value());
    const std::optional<QString> holdFailure = holdFailureLine(session_.holdHotkey(), session_.holdHotkeyRegistered());
    holdFailure_->setText(holdFailure.value_or(QString()));
    holdFailure_->setVisible(holdFailure.has_value());
    const bool enabled = shortcutButtonsEnabled(session_);
    for (QWidget* group : buttonGroups_) {
        group->setEnabled(enabled);
    }
    // Comes on top of the group's state: Qt keeps a child disabled while its parent is, so Turn
    // Off can be clicked only with a hold chord set and no take running.
    turnOff_->setEnabled(session_.holdHotkey().has_value());
    setValueText(*notice_, session_.shortcutNotice().value_or(QString()));
    // Hides the frame along with its label, so no empty box stays when there is no notice.
    noticeGroup_->setVisible(session_.shortcutNotice().has_value());
}
