#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace platform::linux_ {

// Turns the recognizer's words ("go forward ten meters": lower case, no punctuation) into the
// form dictated text reads in and that the rest of the program expects of a transcript: a
// capital at the start, "I" and its contractions capitalised, names and places capitalised
// from a casing word list, and a full stop at the end ("Go forward ten meters."). Only letter
// case and the final stop change, so the words themselves stay the recognizer's.
//
// Applied to the text of each decoded window, on whatever thread decodes it; immutable once
// built, so it is shared between threads without a lock.
class DictationTextForm {
public:
    // The casing list Debian's wamerican package installs: one word a line, in its usual case.
    static QString defaultWordList();

    // Builds the names from a word list file; a missing or unreadable file gives no names.
    explicit DictationTextForm(const QString& wordListPath);
    // The form over the default word list, read once on first use.
    static const DictationTextForm& shared();

    // The recognizer's words in dictation form; empty (or blank) words give the empty text.
    QString apply(const QString& words) const;

    // The list's own spelling of a word that it holds only capitalised ("boston" gives
    // "Boston", "nasa" gives "NASA"); none for a word the list also holds in lower case.
    std::optional<QString> capitalisedForm(const QString& lowerWord) const;

private:
    QHash<QString, QString> capitalised_;
};

}  // namespace platform::linux_
