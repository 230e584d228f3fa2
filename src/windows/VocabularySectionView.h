/*
 * Declares a widget that shows the session's vocabulary and holds the unsaved drafts itself. The
 * list refreshes read the session, and the editor refreshes read the drafts.
 */
#pragma once

#include "windows/VocabularyEditors.h"

#include <QWidget>

class DictationController;
class LazyRowList;
class QLabel;
class QLineEdit;
class QPushButton;

// The Vocabulary section: custom words and replacement rules, each list with its editor.
class VocabularySectionView final : public QWidget {
    Q_OBJECT
public:
    explicit VocabularySectionView(DictationController& session, QWidget* parent = nullptr);

private:
    void refreshWords();
    void refreshReplacements();
    void refreshWordEditor();
    void refreshReplacementEditor();
    void refreshSaveError();
    void orderTabStops();

    // Held by reference, so the session must outlive the view.
    DictationController& session_;
    WordEditor words_;
    ReplacementEditor replacements_;
    // The constructor creates this and the widgets below; their Qt parents own them, so nothing
    // here deletes them.
    QLabel* saveError_ = nullptr;
    QLabel* noWords_ = nullptr;
    LazyRowList* wordRows_ = nullptr;
    QLineEdit* wordField_ = nullptr;
    QPushButton* wordSave_ = nullptr;
    QPushButton* wordCancel_ = nullptr;
    QLabel* noReplacements_ = nullptr;
    LazyRowList* replacementRows_ = nullptr;
    QLineEdit* fromField_ = nullptr;
    QLineEdit* toField_ = nullptr;
    QPushButton* replacementSave_ = nullptr;
    QPushButton* replacementCancel_ = nullptr;
};
