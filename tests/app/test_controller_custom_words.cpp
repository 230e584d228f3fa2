// A take on the real recognizer, from the toggle to the pasted text, with and without a custom
// word it says that the recognizer's dictionary lacks.

#include "../dictation/DictationHarness.h"

#include "SpeechRecordings.h"

#include "platform/linux/PocketSphinxSpeechPackage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One take from the toggle to the pasted text.
QString dictate(DictationHarness& h, const std::vector<float>& spoken)
{
    h.pressToggle();
    h.hear(spoken);
    h.controller->handleTogglePress();
    // Decoded on real threads while virtual time barely moves, so that no watchdog is reached.
    const auto ended = [&] {
        const KibStatus& status = h.controller->status();
        return !status.is(KibStatus::Kind::transcribing) && !status.is(KibStatus::Kind::listening);
    };
    for (int step = 0; step < 4000 && !h.clock.runUntil(ended, 0.05); ++step) {
        h.clock.advance(0.001);
    }
    return h.settle() ? h.pasteboard.text() : QString();
}

// Starts the controller with this vocabulary document on the real recognizer; the first launch
// copies the model and loads it, on real threads.
bool startOnTheRecognizer(DictationHarness& h, platform::SpeechPackage& package, const QByteArray& vocabulary)
{
    QFile file(h.folder.filePath(QStringLiteral("vocabulary.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(vocabulary) != vocabulary.size()) {
        return false;
    }
    file.close();
    DictationControllerServices services = h.services();
    services.makeTranscriber = [package = &package, clock = &h.clock,
                                models = h.folder.filePath(QStringLiteral("models"))] {
        return std::make_unique<WhisperTranscriber>(*package, *clock, models);
    };
    if (!h.startWith(std::move(services), false) ||
        !h.clock.runUntil([&] { return h.controller->modelReady(); }, 600.0)) {
        return false;
    }
    h.clock.runPending();
    return true;
}

}  // namespace

class TestControllerCustomWords : public QObject {
    Q_OBJECT

private slots:
    void aTakeWritesTheCustomWordItSays_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("written");
        QTest::newRow("no custom words") << R"([])" << false;
        QTest::newRow("the word") << R"([{"id":"6F1E5B2C-1D3A-4C55-9A77-5A0B9E0C1D12","text":"Sorbelin"}])" << true;
        QTest::newRow("the word among others")
            << R"([{"id":"6F1E5B2C-1D3A-4C55-9A77-5A0B9E0C1D13","text":"Grafana"},)"
               R"({"id":"6F1E5B2C-1D3A-4C55-9A77-5A0B9E0C1D12","text":"Sorbelin"}])"
            << true;
    }

    void aTakeWritesTheCustomWordItSays()
    {
        QFETCH(QString, words);
        QFETCH(bool, written);
        QTemporaryDir spokenFolder;
        const auto spoken = spokenByFlite(QStringLiteral("Sorbelin types what you say into any window."), spokenFolder.path());
        if (!spoken || !QFileInfo::exists(platform::linux_::PocketSphinxSpeechPackage::defaultInstalledModel())) {
            QSKIP("flite and pocketsphinx-en-us are needed");
        }
        platform::linux_::PocketSphinxSpeechPackage package;
        DictationHarness h;
        QVERIFY(startOnTheRecognizer(h, package, QStringLiteral(R"({"replacements":[],"words":%1})").arg(words).toUtf8()));

        const QString text = dictate(h, *spoken);
        QVERIFY2(text.contains(QStringLiteral("types")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Sorbelin")) == written, qPrintable(text));
    }

    // The prompt of a long vocabulary is worked out while the take is recorded: the first take
    // after the start and the first after an edit get the words all the same, in every window.
    void theFirstTakesAfterTheStartAndAfterAnEditKeepTheirWords()
    {
        QTemporaryDir spokenFolder;
        const auto spoken = spokenByFlite(QStringLiteral("Sorbelin types what you say into any window."), spokenFolder.path());
        if (!spoken || !QFileInfo::exists(platform::linux_::PocketSphinxSpeechPackage::defaultInstalledModel())) {
            QSKIP("flite and pocketsphinx-en-us are needed");
        }
        platform::linux_::PocketSphinxSpeechPackage package;
        DictationHarness h;
        QJsonArray words;
        const auto add = [&](const QString& text) {
            words.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                     {"text", text}});
        };
        add(QStringLiteral("Sorbelin"));
        add(QString(200'000, u'q'));
        const char* syllables[] = {"zor", "bel", "kin", "tra", "vex", "mun", "dal", "qui", "ros", "fen"};
        for (int i = 0; i < 2000; ++i) {
            add(QString::fromUtf8(syllables[i % 10]) + QString::fromUtf8(syllables[(i / 10) % 10]) +
                QString::fromUtf8(syllables[(i / 100) % 10]) + QString::fromUtf8(syllables[(i / 1000) % 10]));
        }
        QVERIFY(startOnTheRecognizer(
            h, package, QJsonDocument(QJsonObject{{"replacements", QJsonArray{}}, {"words", words}}).toJson()));
        QCOMPARE(h.controller->vocabularyWords().size(), qsizetype(2002));

        const QString first = dictate(h, *spoken);
        QVERIFY2(first.contains(QStringLiteral("Sorbelin")), qPrintable(first));
        QCOMPARE(dictate(h, *spoken), first);

        h.controller->addVocabularyWord(QStringLiteral("Grafana"));
        const QString afterTheEdit = dictate(h, *spoken);
        QVERIFY2(afterTheEdit.contains(QStringLiteral("Sorbelin")), qPrintable(afterTheEdit));
        QCOMPARE(dictate(h, *spoken), afterTheEdit);
    }
};

QTEST_GUILESS_MAIN(TestControllerCustomWords)
#include "test_controller_custom_words.moc"
