#include "windows/VocabularySectionView.h"

#include "dictation/controller/DictationController.h"
#include "windows/SectionForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace {

// Row widgets go at the next turn of the event loop: the clicked button may be one of them.
void clearRows(QVBoxLayout& rows)
{
    while (QLayoutItem* item = rows.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// A row of a list: its texts, then "Edit" and a destructive "Delete", named for the row.
QWidget* listRow(const QList<QWidget*>& texts, const QString& name, QPushButton*& edit, QPushButton*& remove)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    for (QWidget* text : texts) {
        line->addWidget(text);
    }
    line->addStretch();
    edit = new QPushButton(QStringLiteral("Edit"));
    edit->setAccessibleName(QStringLiteral("Edit ") + name);
    remove = new QPushButton(QStringLiteral("Delete"));
    remove->setAccessibleName(QStringLiteral("Delete ") + name);
    QPalette palette = remove->palette();
    palette.setColor(QPalette::ButtonText, Qt::red);
    remove->setPalette(palette);
    line->addWidget(edit);
    line->addWidget(remove);
    return row;
}

QLabel* verbatim(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

VocabularySectionView::VocabularySectionView(DictationController& session, QWidget* parent)
    : QWidget(parent), session_(session)
{
    QVBoxLayout* column = makeSectionColumn(*this, 8, 10);
    saveError_ = warningLabel(QString());
    saveError_->setAccessibleName(QStringLiteral("Vocabulary not saved"));
    column->addWidget(saveError_);

    QVBoxLayout* wordsGroup = addFormGroup(
        *column, QStringLiteral("Custom words"),
        QStringLiteral("Names like Sorbelin or Kubernetes are passed to the on-device model as prompt tokens. They "
                       "stay on this Mac."));
    noWords_ = dimmedLabel(QStringLiteral("No custom words yet."));
    wordsGroup->addWidget(noWords_);
    wordRows_ = new QVBoxLayout;
    wordsGroup->addLayout(wordRows_);
    auto* wordEditor = new QHBoxLayout;
    wordField_ = new QLineEdit;
    wordField_->setPlaceholderText(QStringLiteral("Name, brand, or jargon"));
    wordField_->setAccessibleName(QStringLiteral("Custom word"));
    wordSave_ = new QPushButton;
    wordCancel_ = new QPushButton(QStringLiteral("Cancel"));
    wordCancel_->setAccessibleName(QStringLiteral("Cancel word edit"));
    wordEditor->addWidget(wordField_);
    wordEditor->addWidget(wordSave_);
    wordEditor->addWidget(wordCancel_);
    wordsGroup->addLayout(wordEditor);

    QVBoxLayout* rulesGroup = addFormGroup(
        *column, QStringLiteral("Replacements"),
        QStringLiteral("After transcription, a case-insensitive whole word or phrase is swapped. Surrounding "
                       "punctuation stays. Leave “to” empty to remove the match."));
    noReplacements_ = dimmedLabel(QStringLiteral("No replacements yet."));
    rulesGroup->addWidget(noReplacements_);
    replacementRows_ = new QVBoxLayout;
    rulesGroup->addLayout(replacementRows_);
    auto* ruleEditor = new QHBoxLayout;
    fromField_ = new QLineEdit;
    fromField_->setPlaceholderText(QStringLiteral("From"));
    fromField_->setAccessibleName(QStringLiteral("From"));
    toField_ = new QLineEdit;
    toField_->setPlaceholderText(QStringLiteral("To"));
    toField_->setAccessibleName(QStringLiteral("To"));
    replacementSave_ = new QPushButton;
    replacementCancel_ = new QPushButton(QStringLiteral("Cancel"));
    replacementCancel_->setAccessibleName(QStringLiteral("Cancel replacement edit"));
    ruleEditor->addWidget(fromField_);
    ruleEditor->addWidget(toField_);
    ruleEditor->addWidget(replacementSave_);
    ruleEditor->addWidget(replacementCancel_);
    rulesGroup->addLayout(ruleEditor);

    connect(wordField_, &QLineEdit::textEdited, this, [this](const QString& text) { words_.draft = text; });
    const auto saveWord = [this] {
        words_.save(session_);
        refreshWordEditor();
    };
    connect(wordField_, &QLineEdit::returnPressed, this, saveWord);
    connect(wordSave_, &QPushButton::clicked, this, saveWord);
    connect(wordCancel_, &QPushButton::clicked, this, [this] {
        words_.cancel();
        refreshWordEditor();
    });
    connect(fromField_, &QLineEdit::textEdited, this, [this](const QString& text) { replacements_.fromDraft = text; });
    connect(toField_, &QLineEdit::textEdited, this, [this](const QString& text) { replacements_.toDraft = text; });
    connect(replacementSave_, &QPushButton::clicked, this, [this] {
        replacements_.save(session_);
        refreshReplacementEditor();
    });
    connect(replacementCancel_, &QPushButton::clicked, this, [this] {
        replacements_.cancel();
        refreshReplacementEditor();
    });

    connect(&session_, &DictationController::vocabularyWordsChanged, this, &VocabularySectionView::refreshWords);
    connect(&session_, &DictationController::vocabularyReplacementsChanged, this,
            &VocabularySectionView::refreshReplacements);
    connect(&session_, &DictationController::vocabularySaveErrorChanged, this, &VocabularySectionView::refreshSaveError);
    refreshWords();
    refreshReplacements();
    refreshWordEditor();
    refreshReplacementEditor();
    refreshSaveError();
}

void VocabularySectionView::refreshWords()
{
    clearRows(*wordRows_);
    const QList<VocabularyWord>& words = session_.vocabularyWords();
    noWords_->setVisible(words.isEmpty());
    for (const VocabularyWord& word : words) {
        QPushButton* edit = nullptr;
        QPushButton* remove = nullptr;
        wordRows_->addWidget(listRow({verbatim(word.text)}, word.text, edit, remove));
        connect(edit, &QPushButton::clicked, this, [this, word] {
            words_.edit(word);
            refreshWordEditor();
        });
        connect(remove, &QPushButton::clicked, this, [this, word] {
            words_.remove(session_, word);
            refreshWordEditor();
        });
    }
}

void VocabularySectionView::refreshReplacements()
{
    clearRows(*replacementRows_);
    const QList<VocabularyReplacement>& rules = session_.vocabularyReplacements();
    noReplacements_->setVisible(rules.isEmpty());
    for (const VocabularyReplacement& rule : rules) {
        auto* arrow = new QLabel(QStringLiteral("→"));
        arrow->setForegroundRole(QPalette::PlaceholderText);
        QLabel* target = rule.to.isEmpty() ? dimmedLabel(replacementTargetText(rule)) : verbatim(rule.to);
        QPushButton* edit = nullptr;
        QPushButton* remove = nullptr;
        replacementRows_->addWidget(listRow({verbatim(rule.from), arrow, target}, rule.from, edit, remove));
        connect(edit, &QPushButton::clicked, this, [this, rule] {
            replacements_.edit(rule);
            refreshReplacementEditor();
        });
        connect(remove, &QPushButton::clicked, this, [this, rule] {
            replacements_.remove(session_, rule);
            refreshReplacementEditor();
        });
    }
}

void VocabularySectionView::refreshWordEditor()
{
    wordField_->setText(words_.draft);
    wordSave_->setText(words_.saveTitle());
    wordSave_->setAccessibleName(words_.saveTitle() + QStringLiteral(" word"));
    wordCancel_->setVisible(words_.showsCancel());
}

void VocabularySectionView::refreshReplacementEditor()
{
    fromField_->setText(replacements_.fromDraft);
    toField_->setText(replacements_.toDraft);
    replacementSave_->setText(replacements_.saveTitle());
    replacementSave_->setAccessibleName(replacements_.saveTitle() + QStringLiteral(" replacement"));
    replacementCancel_->setVisible(replacements_.showsCancel());
}

void VocabularySectionView::refreshSaveError()
{
    const std::optional<QString>& error = session_.vocabularySaveError();
    saveError_->setVisible(error.has_value());
    if (error) {
        saveError_->setText(QStringLiteral("The vocabulary could not be saved: ") + *error +
                            QStringLiteral(" Your changes are kept and saved with the next change."));
    }
}
