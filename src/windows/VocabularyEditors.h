#pragma once

#include "speech/VocabularyReplacement.h"
#include "speech/VocabularyWord.h"

#include <QString>
#include <QUuid>

#include <optional>

class DictationController;

// The word editor of the Vocabulary section: adding while no word is being edited, else
// editing that word. Its text is the view's own until it is saved.
struct WordEditor {
    QString draft;
    std::optional<QUuid> editingID;

    QString saveTitle() const { return editingID ? QStringLiteral("Save") : QStringLiteral("Add"); }
    bool showsCancel() const { return editingID.has_value(); }

    void edit(const VocabularyWord& word);
    void cancel();
    // The button and Return: adds the draft or stores the edit, then empties the editor.
    void save(DictationController& session);
    // A row's "Delete"; deleting the word being edited empties the editor first.
    void remove(DictationController& session, const VocabularyWord& word);
};

// The replacement editor, the same two states for a rule.
struct ReplacementEditor {
    QString fromDraft;
    QString toDraft;
    std::optional<QUuid> editingID;

    QString saveTitle() const { return editingID ? QStringLiteral("Save") : QStringLiteral("Add"); }
    bool showsCancel() const { return editingID.has_value(); }

    void edit(const VocabularyReplacement& rule);
    void cancel();
    void save(DictationController& session);
    void remove(DictationController& session, const VocabularyReplacement& rule);
};

// What a rule's row shows after the arrow: its replacement, or "Removed" for an empty one.
QString replacementTargetText(const VocabularyReplacement& rule);
