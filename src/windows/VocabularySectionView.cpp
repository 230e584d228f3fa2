/*
 * Builds the form for custom words and replacement rules and keeps it in step with the session.
 * Typing goes into the drafts of words_ and replacements_, and the buttons call those editors,
 * which change the session. The session's change signals refill the lists, while each button
 * handler refreshes its own editor. The lists get closures that build a row for an index, and a
 * change of their rows leads to orderTabStops.
 */
#include "windows/VocabularySectionView.h"

#include "dictation/controller/DictationController.h"
#include "windows/LazyRowList.h"
#include "windows/SectionForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// What custom words do to recognition. The recognizer is given them for each transcription,
// weighted up, so the footer promises that and no more.
const QString kCustomWordsFooter = QStringLiteral(
    "Names like Sorbelin or Kubernetes are added to the on-device model's dictionary, so it is more likely to hear "
    "them. They stay on this computer.");

// A row of a list: its texts, then "Edit" and a destructive "Delete", named for the row.
QWidget* listRow(const QList<QWidget*>& texts, const QString& name, QPushButton*& edit, QPushButton*& remove)
{
    // The row is returned without a parent. The two buttons go back through the reference
    // parameters, so that the caller can connect them to its own entry.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // The order of texts is the order on screen; a rule passes its source, the arrow and its
    // target.
    for (QWidget* text : texts) {
        line->addWidget(text);
    }
    line->addStretch();
    edit = new QPushButton(QStringLiteral("Edit"));
    // All rows show the same two captions, so the accessible name adds the entry, as in "Edit
    // Kubernetes", to tell them apart for a screen reader.
    edit->setAccessibleName(QStringLiteral("Edit ") + name);
    remove = new QPushButton(QStringLiteral("Delete"));
    remove->setAccessibleName(QStringLiteral("Delete ") + name);
    // Changes a copy of the button's palette, so the colours other than the caption's stay as they
    // were.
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
    // By default QLabel guesses the format, and an entry such as "<b>x</b>" would be shown as bold
    // text instead of as typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

VocabularySectionView::VocabularySectionView(DictationController& session, QWidget* parent)
    : QWidget(parent), session_(session)
{
    QVBoxLayout* column = makeSectionColumn(*this, 8, 10);
    // Empty for now; refreshSaveError at the end of the constructor decides whether it is seen.
    saveError_ = warningLabel(QString());
    saveError_->setAccessibleName(QStringLiteral("Vocabulary not saved"));
    column->addWidget(saveError_);

    QVBoxLayout* wordsGroup = addFormGroup(
        *column, QStringLiteral("Custom words"),
        kCustomWordsFooter);
    noWords_ = dimmedLabel(QStringLiteral("No custom words yet."));
    wordsGroup->addWidget(noWords_);
    wordRows_ = new LazyRowList;
    wordsGroup->addWidget(wordRows_);
    auto* wordEditor = new QHBoxLayout;
    wordField_ = new QLineEdit;
    wordField_->setPlaceholderText(QStringLiteral("Name, brand, or jargon"));
    wordField_->setAccessibleName(QStringLiteral("Custom word"));
    // Gets its caption from refreshWordEditor, since it changes between "Add" and "Save".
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
    replacementRows_ = new LazyRowList;
    rulesGroup->addWidget(replacementRows_);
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

    // textEdited reports only the user's typing. The setText in refreshWordEditor does not emit
    // it, so refreshing the field never writes back into the draft.
    connect(wordField_, &QLineEdit::textEdited, this, [this](const QString& text) { words_.draft = text; });
    // Shared by Return and the button. Saving empties the draft, and the refresh then clears the
    // field and turns the caption back to "Add".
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

    // Connected before the first fill below, so that rows made by it also get their place in the
    // tab order.
    for (LazyRowList* rows : {wordRows_, replacementRows_}) {
        connect(rows, &LazyRowList::rowsChanged, this, &VocabularySectionView::orderTabStops);
    }
    connect(&session_, &DictationController::vocabularyWordsChanged, this, &VocabularySectionView::refreshWords);
    connect(&session_, &DictationController::vocabularyReplacementsChanged, this,
            &VocabularySectionView::refreshReplacements);
    connect(&session_, &DictationController::vocabularySaveErrorChanged, this, &VocabularySectionView::refreshSaveError);
    // The signals report later changes only, so the present state is read once here.
    refreshWords();
    refreshReplacements();
    refreshWordEditor();
    refreshReplacementEditor();
    refreshSaveError();
}

void VocabularySectionView::refreshWords()
{
    // The closure below keeps its own copy of this list, so an index still fits the count given to
    // setRows if a row is built after the session's words have changed.
    const QList<VocabularyWord> words = session_.vocabularyWords();
    noWords_->setVisible(words.isEmpty());
    wordRows_->setRows(int(words.size()), [this, words](int index) {
        const VocabularyWord& word = words[index];
        QPushButton* edit = nullptr;
        QPushButton* remove = nullptr;
        QWidget* row = listRow({verbatim(word.text)}, word.text, edit, remove);
        // The handler captures the word itself, not its index, so it acts on the entry the row
        // shows.
        connect(edit, &QPushButton::clicked, this, [this, word] {
            words_.edit(word);
            refreshWordEditor();
        });
        connect(remove, &QPushButton::clicked, this, [this, word] {
            words_.remove(session_, word);
            // Needed because remove empties the editor when the deleted word was being edited; the
            // field would otherwise go on showing it.
            refreshWordEditor();
        });
        return row;
    });
}

void VocabularySectionView::refreshReplacements()
{
    // Copied into the closure for the same reason as the words in refreshWords.
    const QList<VocabularyReplacement> rules = session_.vocabularyReplacements();
    noReplacements_->setVisible(rules.isEmpty());
    replacementRows_->setRows(int(rules.size()), [this, rules](int index) {
        const VocabularyReplacement& rule = rules[index];
        auto* arrow = new QLabel(QStringLiteral("→"));
        arrow->setForegroundRole(QPalette::PlaceholderText);
        // Dimming tells a rule that removes its match from one whose replacement is literally the
        // word "Removed", which is shown as ordinary text.
        QLabel* target = rule.to.isEmpty() ? dimmedLabel(replacementTargetText(rule)) : verbatim(rule.to);
        QPushButton* edit = nullptr;
        QPushButton* remove = nullptr;
        QWidget* row = listRow({verbatim(rule.from), arrow, target}, rule.from, edit, remove);
        connect(edit, &QPushButton::clicked, this, [this, rule] {
            replacements_.edit(rule);
            refreshReplacementEditor();
        });
        connect(remove, &QPushButton::clicked, this, [this, rule] {
            replacements_.remove(session_, rule);
            refreshReplacementEditor();
        });
        return row;
    });
}

void VocabularySectionView::orderTabStops()
{
    // Rows made after the view joined its window come last in the window's order: Tab goes
    // down the view as it reads instead.
    QList<QWidget*> stops;
    // Takes only rows that exist already; rows made later are picked up when rowsChanged calls
    // this method again. Within a row Edit comes before Delete, the order in which listRow adds
    // them.
    const auto addRows = [&stops](const LazyRowList& rows) {
        for (QWidget* row : rows.madeRows()) {
            for (QPushButton* button : row->findChildren<QPushButton*>()) {
                stops.append(button);
            }
        }
    };
    // Follows the layout from top to bottom. With one word and no rules the order is Edit, Delete,
    // the word field and its two buttons, then the two rule fields and their buttons.
    addRows(*wordRows_);
    stops += {wordField_, wordSave_, wordCancel_};
    addRows(*replacementRows_);
    stops += {fromField_, toField_, replacementSave_, replacementCancel_};
    // Links each stop to the one before it, from front to back, because setTabOrder places its
    // second widget right after its first. The seven fixed editor widgets mean the list is never
    // empty.
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops[i - 1], stops[i]);
    }
}

void VocabularySectionView::refreshWordEditor()
{
    // The draft is the source and the field follows it. refreshWords does not call this method, so
    // a change in the word list leaves what the user is typing alone.
    wordField_->setText(words_.draft);
    wordSave_->setText(words_.saveTitle());
    wordSave_->setAccessibleName(words_.saveTitle() + QStringLiteral(" word"));
    wordCancel_->setVisible(words_.showsCancel());
}

void VocabularySectionView::refreshReplacementEditor()
{
    // Both fields are filled from the drafts, so this must run after each call that changes the
    // editor from outside the fields.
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
    // Without an error the old message stays in the label, but hidden.
    if (error) {
        // The error is followed directly by a space and a new sentence, so it reads well only if
        // it ends with its own full stop.
        saveError_->setText(QStringLiteral("The vocabulary could not be saved: ") + *error +
                            QStringLiteral(" Your changes are kept and saved with the next change."));
        // The accessible name is the fixed "Vocabulary not saved", so the details are given as the
        // description.
        saveError_->setAccessibleDescription(saveError_->text());
    }
}
