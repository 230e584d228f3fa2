/*
 * Builds a table of the words that a list spells only with capitals, then uses it to give
 * lower-case recognizer output its sentence form. The table is filled in the constructor and only
 * read afterwards. A list that cannot be opened leaves it empty, and the pronoun, the first letter
 * and the full stop are still handled.
 */
#include "platform/linux/DictationTextForm.h"

#include <QFile>
#include <QSet>
#include <QStringList>

namespace platform::linux_ {

namespace {

bool isPronounI(const QString& word)
{
    // "i", "i'm", "i'll", "i'd", "i've": the dictionary spells the contractions with '.
    return word == QLatin1String("i") || word.startsWith(QLatin1String("i'"));
}

}  // namespace

QString DictationTextForm::defaultWordList()
{
    return QStringLiteral("/usr/share/dict/american-english");
}

DictationTextForm::DictationTextForm(const QString& wordListPath)
{
    QFile file(wordListPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    QSet<QString> lowerSeen;
    QHash<QString, QString> capitalSeen;
    while (!file.atEnd()) {
        const QString word = QString::fromUtf8(file.readLine()).trimmed();
        if (word.isEmpty()) {
            continue;
        }
        const QString lower = word.toLower();
        if (word == lower) {
            lowerSeen.insert(lower);
        } else if (!capitalSeen.contains(lower)) {
            capitalSeen.insert(lower, word);  // the first spelling the list gives
        }
    }
    // Whether a word also occurs in lower case is known only once the whole file is read, hence
    // this second pass: "March" beside "march" is dropped, while "Boston" alone is kept under the
    // key "boston".
    for (auto it = capitalSeen.cbegin(); it != capitalSeen.cend(); ++it) {
        if (!lowerSeen.contains(it.key())) {
            capitalised_.insert(it.key(), it.value());
        }
    }
}

const DictationTextForm& DictationTextForm::shared()
{
    static const DictationTextForm form(defaultWordList());
    return form;
}

std::optional<QString> DictationTextForm::capitalisedForm(const QString& lowerWord) const
{
    const auto it = capitalised_.constFind(lowerWord);
    return it == capitalised_.cend() ? std::nullopt : std::optional(*it);
}

QString DictationTextForm::apply(const QString& words) const
{
    QStringList out = words.simplified().split(u' ', Qt::SkipEmptyParts);
    if (out.isEmpty()) {
        return {};
    }
    for (QString& word : out) {
        if (isPronounI(word)) {
            word[0] = u'I';
        } else if (auto name = capitalisedForm(word)) {
            word = *name;
        }
    }
    QString& first = out.front();
    // The split leaves no empty words, so a first character exists; "go to boston" ends as "Go to
    // Boston."
    first[0] = first[0].toUpper();
    return out.join(u' ') + u'.';
}

}  // namespace platform::linux_
