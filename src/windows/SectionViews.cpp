/*
 * Makes a new page for a section and hands it the controllers and services it needs.
 * makeSectionView() picks the class; the General page gets its update, login and acknowledgements
 * parts as callbacks, and the Sound page needs two services. A section that cannot be built falls
 * through to a plain titled page, so the caller gets a widget in every case. The pages are made
 * without a parent, so the caller has to put them in a layout or delete them.
 */
#include "windows/SectionViews.h"

#include "dictation/updates/UpdateController.h"
#include "windows/AcknowledgementsWindow.h"
#include "windows/GeneralSectionView.h"
#include "windows/HistorySectionView.h"
#include "windows/HomeSectionView.h"
#include "windows/LaunchAtLoginToggle.h"
#include "windows/MainWindowSections.h"
#include "windows/ModelsSectionView.h"
#include "windows/ShortcutsSectionView.h"
#include "windows/SoundSectionView.h"
#include "windows/VocabularySectionView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A section whose view is still to come: its title at the top.
QWidget* placeholderSection(MainWindowSection section)
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* title = new QLabel(mainWindowSectionInfo(section).label);
    QFont font = title->font();
    // A 10 point font becomes 16 point.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch();
    return view;
}

// The General section with the update rows of the update controller.
QWidget* generalSection(const SectionViewContext& context)
{
    GeneralSectionView::Groups groups;
    UpdateController& updates = context.updates;
    // The callback captures the update controller itself and not the context, which may be gone by
    // the time the callback runs.
    groups.updates = [&updates](QVBoxLayout& rows) {
        auto* automatic = new QCheckBox(QStringLiteral("Automatically check for updates"));
        // Set before toggled is connected, so the starting value is not written back.
        automatic->setChecked(updates.automaticChecks());
        // Toggled, not clicked: a screen reader's toggle action changes the switch without a click.
        QObject::connect(automatic, &QCheckBox::toggled, &updates, [&updates](bool on) {
            // A change made elsewhere arrives through setChecked() and toggles the box too; the
            // comparison stops it from being set again.
            if (on != updates.automaticChecks()) {
                updates.setAutomaticChecks(on);
            }
        });
        // The checkbox is the receiver, so the connection ends when the page is deleted and the
        // controller lives on.
        QObject::connect(&updates, &UpdateController::automaticChecksChanged, automatic, &QCheckBox::setChecked);
        rows.addWidget(automatic);
        auto* check = new QPushButton(QStringLiteral("Check for Updates…"));
        QObject::connect(check, &QPushButton::clicked, &updates, [&updates] { updates.checkForUpdates(); });
        rows.addWidget(check, 0, Qt::AlignLeading);
    };
    // Without the service the callback stays empty. Only the pointer is copied, so the window it
    // points to must outlive the page.
    if (AcknowledgementsWindow* acknowledgements = context.services.acknowledgements) {
        groups.showAcknowledgements = [acknowledgements] { acknowledgements->showAcknowledgementsWindow(); };
    }
    if (platform::LoginItem* loginItem = context.services.loginItem) {
        groups.login = [loginItem](QVBoxLayout& rows) {
            auto* login = new LaunchAtLoginToggle(*loginItem);
            // The switch owns its state so that both go with the section's view.
            login->setParent(login->toggle());
            rows.addWidget(login->toggle());
            rows.addWidget(login->messageLabel());
        };
    }
    return new GeneralSectionView(context.session, std::move(groups));
}

}  // namespace

QWidget* makeSectionView(MainWindowSection section, const SectionViewContext& context)
{
    DictationController& session = context.session;
    switch (section) {
    case MainWindowSection::home:
        return new HomeSectionView(session);
    case MainWindowSection::vocabulary:
        return new VocabularySectionView(session);
    case MainWindowSection::shortcuts:
        return new ShortcutsSectionView(session);
    case MainWindowSection::general:
        return generalSection(context);
    case MainWindowSection::sound:
        // Both services are dereferenced here, so with either one absent the section gets the
        // placeholder.
        if (context.services.cues && context.services.defaults) {
            return new SoundSectionView(session, *context.services.cues, *context.services.defaults);
        }
        break;
    case MainWindowSection::models:
        return new ModelsSectionView(session);
    case MainWindowSection::history:
        return new HistorySectionView(session);
    }
    // Also reached by a value that is no section, for which the title reads "Home".
    return placeholderSection(section);
}
