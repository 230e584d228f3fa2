// A take on the real recognizer, from the toggle to the pasted text, with and without a custom
// word it says that the recognizer's dictionary lacks.

#include "../dictation/DictationHarness.h"

#include "SpeechRecordings.h"

#include "platform/linux/PocketSphinxSpeechPackage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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
        QFile file(h.folder.filePath(QStringLiteral("vocabulary.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"replacements":[],"words":%1})").arg(words).toUtf8());
        file.close();

        DictationControllerServices services = h.services();
        services.makeTranscriber = [&] {
            return std::make_unique<WhisperTranscriber>(package, h.clock, h.folder.filePath(QStringLiteral("models")));
        };
        QVERIFY(h.startWith(std::move(services), false));
        // The first launch copies the model and loads it, on real threads.
        QVERIFY(h.clock.runUntil([&] { return h.controller->modelReady(); }, 600.0));
        h.clock.runPending();

        h.pressToggle();
        h.hear(*spoken);
        h.controller->handleTogglePress();
        // Decoded on real threads while virtual time barely moves, so that no watchdog is reached.
        const auto ended = [&] {
            const KibStatus& status = h.controller->status();
            return !status.is(KibStatus::Kind::transcribing) && !status.is(KibStatus::Kind::listening);
        };
        for (int step = 0; step < 4000 && !h.clock.runUntil(ended, 0.05); ++step) {
            h.clock.advance(0.001);
        }
        QVERIFY(h.settle());

        const QString text = h.pasteboard.text();
        QVERIFY2(text.contains(QStringLiteral("types")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Sorbelin")) == written, qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestControllerCustomWords)
#include "test_controller_custom_words.moc"
