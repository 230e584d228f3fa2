// The vocabulary actions of the Vocabulary section.

#include "dictation/controller/DictationController.h"

#include "core/KibError.h"

#include <QUuid>

void DictationController::addVocabularyWord(const QString& text)
{
    // The new list is built in full from the current one before publish assigns the field, so
    // addWord still reads the old words.
    publish(vocabularyWords_, VocabularyStore::addWord(text, QUuid::createUuid(), vocabularyWords_),
            &DictationController::vocabularyWordsChanged);
    saveVocabulary();
}

void DictationController::removeVocabularyWord(const QUuid& id)
{
    // The edit is made on a copy, so that the field changes in one assignment followed by its
    // signal.
    QList<VocabularyWord> words = vocabularyWords_;
    // An id that is not in the list removes nothing, yet the unchanged list is still published and
    // saved.
    words.removeIf([&id](const VocabularyWord& word) { return word.id == id; });
    publish(vocabularyWords_, std::move(words), &DictationController::vocabularyWordsChanged);
    saveVocabulary();
}

void DictationController::addReplacement(const QString& from, const QString& to)
{
    publish(vocabularyReplacements_,
            VocabularyStore::addReplacement(from, to, QUuid::createUuid(), vocabularyReplacements_),
            &DictationController::vocabularyReplacementsChanged);
    saveVocabulary();
}

void DictationController::removeReplacement(const QUuid& id)
{
    QList<VocabularyReplacement> rules = vocabularyReplacements_;
    rules.removeIf([&id](const VocabularyReplacement& rule) { return rule.id == id; });
    publish(vocabularyReplacements_, std::move(rules), &DictationController::vocabularyReplacementsChanged);
    saveVocabulary();
}

// Replaces the list in memory and signals it without writing to disk, unlike adding and removing.
// The caller has to see to any save.
void DictationController::setVocabularyWords(const QList<VocabularyWord>& words)
{
    publish(vocabularyWords_, words, &DictationController::vocabularyWordsChanged);
}

void DictationController::setVocabularyReplacements(const QList<VocabularyReplacement>& rules)
{
    publish(vocabularyReplacements_, rules, &DictationController::vocabularyReplacementsChanged);
}

// Writes both lists in one save, so a change to either one goes through here. It reads the fields,
// so publish has to come first or the old list would be written.
void DictationController::saveVocabulary()
{
    // The lists in memory stay the truth and the next save writes them whole; the failure is
    // published so that the Vocabulary section does not show a change as saved that is not.
    std::optional<QString> failure;
    try {
        vocabularyStore_.save(vocabularyWords_, vocabularyReplacements_, services_.clock.wallNow());
    } catch (const DescribedError& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // publish signals on every assignment, so equal results are filtered here. The same failure
    // twice signals once, while a success after a failure differs from the stored text and clears
    // it.
    if (failure != vocabularySaveError_) {
        publish(vocabularySaveError_, failure, &DictationController::vocabularySaveErrorChanged);
    }
}
