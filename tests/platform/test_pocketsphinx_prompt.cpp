// The prompt of custom words on the real recognizer's tokenizer: which words reach espeak-ng,
// and what of them can reach the log, the library's own lines included.

#include "platform/linux/MadePronunciations.h"
#include "platform/linux/PocketSphinxLibraryLog.h"
#include "platform/linux/PocketSphinxModelLayout.h"
#include "platform/linux/PocketSphinxSpeechPackage.h"
#include "platform/linux/PocketSphinxVocabulary.h"
#include "speech/WhisperTranscriber.h"

#include "CapturingLogSink.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <sphinxbase/err.h>

#include <cstdarg>

using platform::linux_::PocketSphinxVocabulary;

namespace {

QString installedDictionary()
{
    return QDir(platform::linux_::PocketSphinxSpeechPackage::defaultInstalledModel())
        .filePath(QString::fromUtf8(platform::linux_::dictionaryFile));
}

// Names the dictionary lacks, each a new one: "Zorbelvexa", "Belzorvexa", …
QStringList madeUpWords(int count)
{
    const char* syllables[] = {"zor", "bel", "kin", "tra", "vex", "mun", "dal", "qui", "ros", "fen"};
    QStringList words;
    for (int i = 0; i < count; ++i) {
        QString word = QString::fromUtf8(syllables[i % 10]) + QString::fromUtf8(syllables[(i / 10) % 10]) +
                       QString::fromUtf8(syllables[(i / 100) % 10]) + QStringLiteral("a");
        word[0] = word[0].toUpper();
        words << word;
    }
    return words;
}

// The tokenizer as one that encodes every candidate prompt whole.
class WholePrompts final : public platform::SpeechTokenizer {
public:
    explicit WholePrompts(const SpeechTokenizer& tokenizer) : tokenizer_(tokenizer) {}
    std::vector<int> encode(const QString& text) const override { return tokenizer_.encode(text); }
    std::vector<int> encodeUpTo(const QString& text, std::size_t enough) const override
    {
        return tokenizer_.encodeUpTo(text, enough);
    }
    int specialTokenBegin() const override { return tokenizer_.specialTokenBegin(); }

private:
    const SpeechTokenizer& tokenizer_;
};

// The tokenizer, counting the characters of the texts it is given.
class CountedTexts final : public platform::SpeechTokenizer {
public:
    explicit CountedTexts(const SpeechTokenizer& tokenizer) : tokenizer_(tokenizer) {}
    std::vector<int> encode(const QString& text) const override
    {
        characters_ += text.size();
        return tokenizer_.encode(text);
    }
    std::vector<int> encodeUpTo(const QString& text, std::size_t enough) const override
    {
        characters_ += text.size();
        return tokenizer_.encodeUpTo(text, enough);
    }
    std::optional<std::vector<int>> encodeAppendedUpTo(const std::vector<int>& prompt, const QString& text,
                                                       std::size_t enough, WordsLeftOut& leftOut) const override
    {
        characters_ += text.size();
        return tokenizer_.encodeAppendedUpTo(prompt, text, enough, leftOut);
    }
    int specialTokenBegin() const override { return tokenizer_.specialTokenBegin(); }
    qsizetype characters() const { return characters_; }

private:
    const SpeechTokenizer& tokenizer_;
    mutable qsizetype characters_ = 0;
};

std::string withoutTexts(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = platform::linux_::messageWithoutTexts(format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace

class TestPocketSphinxPrompt : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!QFileInfo::exists(installedDictionary())) {
            QSKIP("pocketsphinx-en-us is needed");
        }
    }

    void wordsPastTheLimitNeverReachThePronunciations_data()
    {
        QTest::addColumn<QStringList>("vocabulary");
        QTest::addColumn<int>("tokens");
        QTest::addColumn<int>("made");
        // 112 words and the 111 commas between them.
        QTest::newRow("a name an entry") << madeUpWords(400) << 223 << 112;
        // Enough of the long entry is made to tell that it cannot fit, and no more.
        QTest::newRow("an entry of many names, then one")
            << QStringList{madeUpWords(400).join(u' '), QStringLiteral("Sorbelin")} << 1 << 224 + 1;
    }

    // Every word takes espeak-ng a while; only those that can enter the prompt are made.
    void wordsPastTheLimitNeverReachThePronunciations()
    {
        QFETCH(QStringList, vocabulary);
        QFETCH(int, tokens);
        QFETCH(int, made);
        const PocketSphinxVocabulary tokenizer(installedDictionary());
        const std::size_t before = platform::linux_::wordsGivenForPronunciation();
        const auto prompt = WhisperTranscriber::promptTokens(tokenizer, vocabulary);
        QVERIFY(prompt);
        QCOMPARE(int(prompt->size()), tokens);
        QCOMPARE(int(platform::linux_::wordsGivenForPronunciation() - before), made);

        // Made once: the same vocabulary again makes nothing.
        QVERIFY(WhisperTranscriber::promptTokens(tokenizer, vocabulary) == prompt);
        QCOMPARE(int(platform::linux_::wordsGivenForPronunciation() - before), made);
    }

    // Cut short, an encoding is the beginning of the whole one, at least as long as asked: no
    // separator of an entry that gives nothing, none left hanging at the cut.
    void anEncodingCutShortIsTheBeginningOfTheWholeOne()
    {
        const PocketSphinxVocabulary tokenizer(installedDictionary());
        for (const QString& text : {QStringLiteral(" Москва, Boston"), QStringLiteral(" Boston, Москва, Kubernetes Grafana"),
                                    QStringLiteral(" new york, , Kubernetes, 東京 Sorbelin, Москва"),
                                    QStringLiteral(" Москва Kubernetes, boston")}) {
            const std::vector<int> whole = tokenizer.encode(text);
            for (std::size_t enough = 1; enough <= whole.size() + 1; ++enough) {
                const std::vector<int> cut = tokenizer.encodeUpTo(text, enough);
                const bool beginning = cut.size() >= std::min(enough, whole.size()) && cut.size() <= whole.size() &&
                                       std::equal(cut.begin(), cut.end(), whole.begin());
                QVERIFY2(beginning, qPrintable(QStringLiteral("%1 cut at %2").arg(text).arg(enough)));
            }
        }
    }

    void aWordLongerThanANameGetsNoToken_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("token");
        QTest::newRow("100 letters") << 100 << true;
        QTest::newRow("101 letters") << 101 << false;
        QTest::newRow("200,000 letters") << 200'000 << false;
    }

    // A word longer than any name would cost espeak-ng seconds: it gets no token, never reaches
    // espeak-ng, and stays out of the log.
    void aWordLongerThanANameGetsNoToken()
    {
        QFETCH(int, length);
        QFETCH(bool, token);
        ScopedLogCapture log;
        const PocketSphinxVocabulary vocabulary(installedDictionary());
        QString longWord;
        while (longWord.size() < length) {
            longWord += QStringLiteral("quorvantel");
        }
        longWord.truncate(length);
        const std::size_t before = platform::linux_::wordsGivenForPronunciation();
        for (int take = 0; take < 2; ++take) {
            const auto tokens = WhisperTranscriber::promptTokens(vocabulary, {longWord, QStringLiteral("Sorbelin")});
            QVERIFY(tokens);
            const QString prompt = token ? u' ' + longWord + QStringLiteral(", Sorbelin") : QStringLiteral(" Sorbelin");
            QCOMPARE(tokens->size(), std::size_t(token ? 3 : 1));
            QVERIFY(*tokens == vocabulary.encode(prompt));
        }
        QCOMPARE(platform::linux_::wordsGivenForPronunciation() - before, std::size_t(token ? 2 : 1));
        QCOMPARE(log->lines().size(), token ? 0 : 2);
        QVERIFY(!log->mentions(QStringLiteral("quorvantel")));
    }

    void aWordTypedWithCombiningMarksIsThePrecomposedWord_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("precomposed");
        QTest::newRow("Zoe and a diaeresis") << QStringLiteral("Zoe\u0308") << QStringLiteral("Zo\u00EB");
        QTest::newRow("e and an acute accent, fifty times")
            << QStringLiteral("e\u0301").repeated(50) << QStringLiteral("\u00E9").repeated(50);
    }

    // The mark stayed apart: "Zoe" followed by U+0308 came out "Zoe", and fifty such marks made a
    // word the dictionary could not hold.
    void aWordTypedWithCombiningMarksIsThePrecomposedWord()
    {
        QFETCH(QString, typed);
        QFETCH(QString, precomposed);
        const PocketSphinxVocabulary vocabulary(installedDictionary());
        const auto tokens = WhisperTranscriber::promptTokens(vocabulary, {typed});
        QVERIFY(tokens);
        QVERIFY(tokens == WhisperTranscriber::promptTokens(vocabulary, {precomposed}));
        const auto bias = vocabulary.biasFor(*tokens);
        QVERIFY(bias);
        QCOMPARE(bias->spelled(PocketSphinxVocabulary::dictionaryForm(precomposed)), precomposed);
    }

    void aPromptEncodedAnEntryAtATimeIsTheWholePromptsEncoding_data()
    {
        QTest::addColumn<QStringList>("vocabulary");
        QTest::newRow("names and phrases")
            << QStringList{"Kubernetes", "New York", "Sorbelin", "Москва", "Grafana Loki", "Dashwood", "O'Brien",
                           "Jean-Luc Picard", "Zoë"};
        QTest::newRow("commas and blanks in entries")
            << QStringList{"Smith, John", " ", ", ,", "Boston,", ",Kubernetes", "Read, , Sorbelin"};
        QTest::newRow("a word again in other cases") << QStringList{"Boston", "boston", "BOSTON", "Sorbelin", "sorbelin"};
        // Two tokens left when a name of three new words comes: all three are made, as when the
        // whole prompt is encoded, so that the words after it get the same tokens.
        QTest::newRow("a long name near the limit")
            << QStringList(111, QStringLiteral("boston")) + QStringList{"Zorbel Kintra Vexmun", "Sorbelin", "Grafana"};
        QString letters;
        while (letters.size() < 2000) {
            letters += QStringLiteral("quorvantel");
        }
        QStringList words{"Dashwood", "Marianne " + letters, "Elinor " + letters, "Willoughby " + letters};
        for (const QString& word : madeUpWords(300)) {
            words << word.left(3) + QChar(0x00AD) + word.mid(3);
        }
        QTest::newRow("long entries, then words left out") << words;
        QTest::newRow("an entry of many names, then names")
            << QStringList{madeUpWords(300).join(u' '), "Sorbelin"} + madeUpWords(60);
    }

    // Encoded whole, the prompt's text was read again for every entry, and an entry of a name and
    // 200,000 letters that was taken in made every later one cost that much: each entry is now
    // read once, and the tokens are those of the whole prompt's encoding.
    void aPromptEncodedAnEntryAtATimeIsTheWholePromptsEncoding()
    {
        QFETCH(QStringList, vocabulary);
        const PocketSphinxVocabulary appending(installedDictionary());
        const CountedTexts counted(appending);
        const PocketSphinxVocabulary whole(installedDictionary());
        const auto tokens = WhisperTranscriber::promptTokens(counted, vocabulary);
        QVERIFY(tokens);
        QVERIFY(tokens == WhisperTranscriber::promptTokens(WholePrompts(whole), vocabulary));
        qsizetype characters = 0;
        for (const QString& entry : vocabulary) {
            characters += entry.size();
        }
        QVERIFY2(counted.characters() <= characters,
                 qPrintable(QStringLiteral("%1 characters encoded of %2").arg(counted.characters()).arg(characters)));
    }

    // The library formats its message before it hands it over, inside a "%s": a custom word,
    // its phones or a path of the user's would be in it.
    void libraryMessagesKeepNumbersAndNoTexts()
    {
        QCOMPARE(withoutTexts("%s: \"%s\", line %ld: %s", "ERROR", "dict.c", 195L,
                              "Line 3: Phone [Q] is mis-spelled for SORBELIN\n"),
                 std::string("ERROR: \"dict.c\", line 195: …"));
        QCOMPARE(withoutTexts("%d words, %5.2f%% of %s, %c, %zu, %*d|%-4s|%.3s", 12, 3.14159, "sorbelin", 'x',
                              std::size_t(7), 3, 5, "ab", "sorbelin"),
                 std::string("12 words,  3.14% of …, …, 7,   5|…|…"));
        int written = 0;
        QCOMPARE(withoutTexts("%lld %hd %x%n %p %u end", 1LL << 40, short(3), 255, &written, &written, 9u),
                 std::string("1099511627776 3 ff  9 end"));
        QCOMPARE(written, 0);
        QCOMPARE(withoutTexts("%s: %s(%ld): %s", "INFO", "/home/anya/Sorbelin/dict.c", 7L, "x"),
                 std::string("INFO: …(7): …"));

        // Through the library itself, with its own framing of the message.
        ScopedLogCapture log;
        platform::linux_::routePocketSphinxLog();
        E_ERROR("Word %s has phones %s at %d\n", "Sorbelin", "S AO R B AH L IH N", 4);
        E_INFO("Loaded %s\n", "Sorbelin");
        QCOMPARE(log->lines().size(), 1);
        QVERIFY2(log->lines().first().startsWith("models/error: speech recognizer: ERROR: \"…\", line "),
                 qPrintable(log->lines().first()));
        QVERIFY(!log->mentions(QStringLiteral("Sorbelin")));
        QVERIFY(!log->mentions(QStringLiteral("AO R")));
    }
};

QTEST_GUILESS_MAIN(TestPocketSphinxPrompt)
#include "test_pocketsphinx_prompt.moc"
