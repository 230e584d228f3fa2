#include "platform/linux/MadePronunciations.h"
#include "platform/linux/PocketSphinxVocabulary.h"
#include "speech/WhisperTranscriber.h"

#include "CapturingLogSink.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using platform::linux_::PocketSphinxVocabulary;
using platform::linux_::phonesFromIpa;

namespace {

// The phones of Debian's US-English acoustic model.
const QSet<QString> modelPhones{
    "AA", "AE", "AH", "AO", "AW", "AY", "B", "CH", "D",  "DH", "EH", "ER", "EY", "F", "G", "HH", "IH", "IY", "JH", "K",
    "L",  "M",  "N",  "NG", "OW", "OY", "P", "R",  "S", "SH", "T",  "TH", "UH", "UW", "V", "W", "Y",  "Z",  "ZH"};

QByteArray lastLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArrayList lines = file.readAll().trimmed().split('\n');
    return lines.last();
}

}  // namespace

class TestCustomWords : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        dictionary_ = folder_.filePath(QStringLiteral("words.dict"));
        QFile file(dictionary_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("boston B AO S T AH N\ndon't D OW N T\nread R EH D\nread(2) R IY D\n");
    }

    void wordsMapToTheDictionaryOrAMadePronunciation_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("dictionaryWord");  // empty: left out
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("phones");  // empty: any of the model's
        QTest::newRow("in the dictionary") << "Boston" << "boston" << false << "";
        QTest::newRow("a second pronunciation's word") << "read" << "read" << false << "";
        QTest::newRow("typographic apostrophe") << "Don’t" << "don't" << false << "";
        QTest::newRow("punctuation around it") << "(Boston)." << "boston" << false << "";
        QTest::newRow("missing") << "Kubernetes" << "kubernetes" << true << "K Y UW B ER N IY T S";
        QTest::newRow("with digits") << "R2D2" << "r2d2" << true << "AA R T UW D IY T UW";
        QTest::newRow("apostrophe, missing") << "O'Brien" << "o'brien" << true << "";
        QTest::newRow("hyphen") << "Jean-Luc" << "jean-luc" << true << "";
        QTest::newRow("accented Latin") << "Zoë" << "zoë" << true << "";
        QTest::newRow("Cyrillic") << "Москва" << "" << false << "";
        QTest::newRow("Chinese") << "東京" << "" << false << "";
        QTest::newRow("Latin and Greek") << "alphaβ" << "" << false << "";
        QTest::newRow("empty") << "" << "" << false << "";
        QTest::newRow("blank") << "  \n " << "" << false << "";
        QTest::newRow("punctuation only") << "--" << "" << false << "";
        QTest::newRow("inner bracket") << "f(x)y" << "" << false << "";
    }

    void wordsMapToTheDictionaryOrAMadePronunciation()
    {
        QFETCH(QString, custom);
        QFETCH(QString, dictionaryWord);
        QFETCH(bool, added);
        QFETCH(QString, phones);
        const PocketSphinxVocabulary vocabulary(dictionary_);
        const std::vector<int> tokens = vocabulary.encode(u' ' + custom);
        if (dictionaryWord.isEmpty()) {
            QVERIFY(tokens.empty());
            QVERIFY(!vocabulary.biasFor(tokens));
            return;
        }
        QCOMPARE(tokens.size(), std::size_t{1});
        const auto bias = vocabulary.biasFor(tokens);
        QVERIFY(bias);
        // The recognizer's word comes out as the user wrote it.
        QCOMPARE(bias->spelled(dictionaryWord), PocketSphinxVocabulary::wordsOf(custom).value(0));
        QCOMPARE(!bias->dictionaryPath.isEmpty(), added);
        if (!added) {
            return;
        }
        const QList<QByteArray> entry = lastLine(bias->dictionaryPath).split(' ');
        QCOMPARE(QString::fromUtf8(entry.first()), dictionaryWord);
        QStringList made;
        for (qsizetype i = 1; i < entry.size(); ++i) {
            made << QString::fromUtf8(entry[i]);
            QVERIFY2(modelPhones.contains(made.last()), entry.join(' ').constData());
        }
        QVERIFY(!made.isEmpty());
        if (!phones.isEmpty()) {
            QCOMPARE(made.join(u' '), phones);
        }
        // The model's own entries stay as they were, before the added one.
        QFile file(bias->dictionaryPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("boston B AO S T AH N\ndon't D OW N T\nread R EH D\nread(2) R IY D\n"));
    }

    void phonesFromIpaNames_data()
    {
        QTest::addColumn<QString>("ipa");
        QTest::addColumn<QString>("phones");  // empty: none
        QTest::newRow("stress marks dropped") << "k_j_ˈuː_b_ɚ_n_ˌiː_t_s" << "K Y UW B ER N IY T S";
        QTest::newRow("flap") << "b_ˈʌ_ɾ_ɚ" << "B AH T ER";
        QTest::newRow("glottal stop, syllabic n") << "k_ˈɪ_ʔ_n̩" << "K IH T AH N";
        QTest::newRow("r-coloured vowel") << "k_ˈɑːɹ" << "K AA R";
        QTest::newRow("words") << "ˈɑːɹ t_ˈuː" << "AA R T UW";
        QTest::newRow("affricates") << "tʃ_ˈɜː_tʃ dʒ_ˈʌ_dʒ" << "CH ER CH JH AH JH";
        QTest::newRow("empty names") << "b_ˈɔː_t__" << "B AO T";
        QTest::newRow("nothing") << "" << "";
        QTest::newRow("stress only") << "ˈ" << "";
        QTest::newRow("a sound the model lacks") << "ʘ_ɑː" << "";
    }

    void phonesFromIpaNames()
    {
        QFETCH(QString, ipa);
        QFETCH(QString, phones);
        const std::optional<std::string> made = phonesFromIpa(ipa.toStdString());
        QCOMPARE(made ? QString::fromStdString(*made) : QString(), phones);
    }

    // A vocabulary of a hundred thousand words that are left out wrote as many lines at every
    // start: each prompt says in one line how many were left out, and why, and names none.
    void wordsLeftOutAreOneLineAPrompt()
    {
        ScopedLogCapture log;
        const PocketSphinxVocabulary vocabulary(dictionary_);
        QStringList words{QStringLiteral("Boston"), QString(101, u'q') + QStringLiteral(" Read"),
                          QStringLiteral("Mos\u00ADcow"), QStringLiteral("Kie\u00ADv"), QStringLiteral("Москва"),
                          QStringList(230, QStringLiteral("read")).join(u' ')};
        // 110 more entries of a token each fill the prompt to 223 tokens; the two after them
        // are past its length, as is the entry of 230 words.
        words += QStringList(110, QStringLiteral("boston")) + QStringList{QStringLiteral("Read"), QStringLiteral(" ")} +
                 QStringList{QStringLiteral("Kubernetes")};
        const QString line = QStringLiteral(
            "take/default: custom words left out of the prompt: 1 too long to be a name, 2 cannot be written in the "
            "recognizer's dictionary, 1 with no pronunciation made, 3 past the prompt's length");
        for (int prompt = 1; prompt <= 2; ++prompt) {
            const auto tokens = WhisperTranscriber::promptTokens(vocabulary, words);
            QVERIFY(tokens);
            QCOMPARE(tokens->size(), std::size_t(223));
            QCOMPARE(log->lines(), QStringList(prompt, line));
        }
        for (const char* word : {"qqq", "Mos", "Kie", "Москва", "Kubernetes"}) {
            QVERIFY2(!log->mentions(QString::fromUtf8(word)), word);
        }
    }

    // The same vocabulary gives the same tokens and the same bias for the pipeline's life; a later
    // vocabulary that needs more words leaves a bias still in use intact.
    void biasIsKeptWhileTheVocabularyStays()
    {
        const PocketSphinxVocabulary vocabulary(dictionary_);
        const std::vector<int> first = vocabulary.encode(QStringLiteral(" Kubernetes, Boston"));
        QCOMPARE(vocabulary.encode(QStringLiteral(" Kubernetes, Boston")), first);
        const auto bias = vocabulary.biasFor(first);
        QCOMPARE(vocabulary.biasFor(first), bias);

        const std::vector<int> second = vocabulary.encode(QStringLiteral(" Grafana"));
        const auto later = vocabulary.biasFor(second);
        QVERIFY(later != bias);
        QCOMPARE(later->spelled(QStringLiteral("kubernetes")), QStringLiteral("kubernetes"));
        QVERIFY(later->dictionaryExtent >= 2);
        QVERIFY(QFile::exists(bias->languageModelPath));
        QCOMPARE(lastLine(bias->dictionaryPath).split(' ').first(), QByteArray("kubernetes"));

        // "kubernetes" after "Kubernetes": another spelling of the same dictionary word.
        const std::vector<int> lower = vocabulary.encode(QStringLiteral(" kubernetes"));
        QVERIFY(lower != std::vector<int>{first.front()});
        QCOMPARE(vocabulary.biasFor(lower)->spelled(QStringLiteral("kubernetes")), QStringLiteral("kubernetes"));
    }

    void theRecognizersWordsAreWrittenAsTheEntriesAre_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("written");
        QTest::newRow("a word") << " Boston" << "to boston and back" << "to Boston and back";
        QTest::newRow("an entry of two words, and one of its words alone")
            << " Boston Read, Kubernetes" << "read boston read on kubernetes" << "read Boston Read on Kubernetes";
        QTest::newRow("the longer of two entries") << " Boston, Boston Read" << "boston read boston"
                                                    << "Boston Read Boston";
        QTest::newRow("nothing of the vocabulary") << " Kubernetes" << "go forward" << "go forward";
        QTest::newRow("no words") << " Kubernetes" << "" << "";
    }

    void theRecognizersWordsAreWrittenAsTheEntriesAre()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, words);
        QFETCH(QString, written);
        const PocketSphinxVocabulary vocabulary(dictionary_);
        const auto bias = vocabulary.biasFor(vocabulary.encode(prompt));
        QVERIFY(bias);
        QCOMPARE(bias->spelled(words), written);
    }

private:
    QTemporaryDir folder_;
    QString dictionary_;
};

QTEST_GUILESS_MAIN(TestCustomWords)
#include "test_custom_words.moc"
