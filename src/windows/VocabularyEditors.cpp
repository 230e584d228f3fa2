/*
 * Keeps the drafts of the two vocabulary editors and hands them to the session. editingID selects
 * what save does: without it the draft is added as a new entry, with it the entry of that id is
 * changed. Saving or cancelling returns an editor to the adding state.
 */
#include "windows/VocabularyEditors.h"

#include "dictation/controller/DictationController.h"
#include "speech/VocabularyStore.h"

void WordEditor::edit(const VocabularyWord& word)
{
    editingID = word.id;
    draft = word.text;
}

void WordEditor::cancel()
{
    editingID.reset();
    draft.clear();
}

void WordEditor::save(DictationController& session)
{
    if (!editingID) {
        session.addVocabularyWord(draft);
    } else {
        // Works on the whole list: the session's words go through updateWord, and the result is
        // set back before saveVocabulary is called.
        session.setVocabularyWords(VocabularyStore::updateWord(*editingID, draft, session.vocabularyWords()));
        session.saveVocabulary();
    }
    draft.clear();
    editingID.reset();
}

void WordEditor::remove(DictationController& session, const VocabularyWord& word)
{
    // An empty editingID equals no id, so deleting a row while adding keeps the typed draft.
    if (editingID == word.id) {
        cancel();
    }
    session.removeVocabularyWord(word.id);
}

void ReplacementEditor::edit(const VocabularyReplacement& rule)
{
    editingID = rule.id;
    fromDraft = rule.from;
    toDraft = rule.to;
}

void ReplacementEditor::cancel()
{
    editingID.reset();
    fromDraft.clear();
    toDraft.clear();
}

void ReplacementEditor::save(DictationController& session)
{
    if (!editingID) {
        session.addReplacement(fromDraft, toDraft);
    } else {
        session.setVocabularyReplacements(
            VocabularyStore::updateReplacement(*editingID, fromDraft, toDraft, session.vocabularyReplacements()));
        session.saveVocabulary();
    }
    cancel();
}

void ReplacementEditor::remove(DictationController& session, const VocabularyReplacement& rule)
{
    if (editingID == rule.id) {
        cancel();
    }
    session.removeReplacement(rule.id);
}

QString replacementTargetText(const VocabularyReplacement& rule)
{
    return rule.to.isEmpty() ? QStringLiteral("Removed") : rule.to;
}
