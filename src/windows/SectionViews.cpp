#include "windows/SectionViews.h"

#include "windows/MainWindowSections.h"

#include <QLabel>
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
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch();
    return view;
}

}  // namespace

QWidget* makeSectionView(MainWindowSection section, const SectionViewContext& context)
{
    (void)context;
    switch (section) {
    case MainWindowSection::home:
    case MainWindowSection::vocabulary:
    case MainWindowSection::shortcuts:
    case MainWindowSection::general:
    case MainWindowSection::sound:
    case MainWindowSection::models:
    case MainWindowSection::history:
        return placeholderSection(section);
    }
    return placeholderSection(section);
}
