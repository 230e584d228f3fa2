/*
 * Pins down the wording that users and logs see for a dictation state, an error and a model load
 * phase, and the equality rules of the first two. Table rows go through menuTextAndLogName, while
 * the other slots build their values in place. The values need no window and share no state
 * between slots, so the slots can run in any order.
 */
#include "core/KibError.h"
#include "core/ModelLoadPhase.h"
#include "dictation/controller/KibStatus.h"

#include <QCoreApplication>
#include <QtTest>

class TestStatusTypes : public QObject {
    Q_OBJECT

private slots:
    void menuTextAndLogName_data()
    {
        QTest::addColumn<KibStatus>("status");
        QTest::addColumn<QString>("menuText");
        QTest::addColumn<QString>("logName");
        // The text is the one modelLoadPhaseStatusText gives for the loading phase and base.en, so
        // the menu reads Loading twice: once from the prefix "Loading: " and once from the
        // payload.
        QTest::newRow("loading") << KibStatus::loading("Loading base.en…") << "Loading: Loading base.en…" << "loading";
        QTest::newRow("loading empty keeps the blank") << KibStatus::loading("") << "Loading: " << "loading";
        QTest::newRow("transcribing") << KibStatus::transcribing("Transcribing…") << "Transcribing…" << "transcribing";
        QTest::newRow("error") << KibStatus::error("boom") << "Error: boom" << "error";
        // An empty detail still gets its prefix, so the result is "Error: " with the blank at the
        // end, not a bare "Error".
        QTest::newRow("error empty") << KibStatus::error("") << "Error: " << "error";
        QTest::newRow("notice") << KibStatus::notice("Copied") << "Copied" << "notice";
        QTest::newRow("idle") << KibStatus::idle() << "Idle" << "idle";
        QTest::newRow("listening") << KibStatus::listening() << "Listening…" << "listening";
    }

    void menuTextAndLogName()
    {
        QFETCH(KibStatus, status);
        QFETCH(QString, menuText);
        QFETCH(QString, logName);
        QCOMPARE(status.menuText(), menuText);
        QCOMPARE(status.logName(), logName);
    }

    void statusEquality()
    {
        QVERIFY(KibStatus::notice("Copied") == KibStatus::notice("Copied"));
        // Same text, different kind: equality has to look at both, or a notice could pass for an
        // error.
        QVERIFY(!(KibStatus::notice("Copied") == KibStatus::error("Copied")));
        QVERIFY(!(KibStatus::notice("Copied") == KibStatus::notice("Pasted")));
        QVERIFY(!(KibStatus::idle() == KibStatus::listening()));
        QVERIFY(KibStatus() == KibStatus::idle());
    }

    void errorDescriptions()
    {
        const std::vector<std::pair<KibError, QString>> table = {
            {KibError::captureFailed("x"), "Could not record audio: x"},
            {KibError::transcriptionFailed(""), "Transcription failed: "},
            {KibError::microphoneDenied(),
             "Microphone access denied. Linux asks no permission: in the sound settings, check that a microphone is "
             "there and not muted."},
            {KibError::noInputDevice(), "No microphone input is available."},
            {KibError::modelNotReady(), "The speech model is still downloading or failed to load."},
            {KibError::modelLoadTimedOut(),
             "The speech model did not become ready in time. If the files are already on this computer, choose "
             "Reload current model. Otherwise check the network and try again."},
            {KibError::emptyTranscript(), "No speech detected."},
        };
        for (const auto& [error, text] : table) {
            QCOMPARE(error.errorDescription(), text);
            // what() carries the same text as UTF-8 bytes, so a handler that knows only
            // std::exception still gets the full description.
            QCOMPARE(QString::fromUtf8(error.what()), text);
        }
    }

    void errorEqualityAndThrowing()
    {
        QVERIFY(KibError::captureFailed("a") == KibError::captureFailed("a"));
        QVERIFY(!(KibError::captureFailed("a") == KibError::captureFailed("b")));
        QVERIFY(!(KibError::captureFailed("a") == KibError::transcriptionFailed("a")));
        QVERIFY(KibError::noInputDevice() == KibError::noInputDevice());
        try {
            throw KibError::captureFailed("device gone");
        } catch (const std::exception& e) {
            // The catch by std::exception works only because KibError derives from it;
            // describeError then has to find the KibError text through the base reference.
            QCOMPARE(describeError(e), QStringLiteral("Could not record audio: device gone"));
        }
        // The overload for an exception_ptr: a foreign exception inside it gives its what()
        // unchanged.
        QCOMPARE(describeError(std::make_exception_ptr(std::runtime_error("plain"))), QStringLiteral("plain"));
    }

    void phaseStatusTexts()
    {
        QCOMPARE(modelLoadPhaseStatusText(ModelLoadPhase::downloading, "small.en"), QStringLiteral("Downloading small.en…"));
        QCOMPARE(modelLoadPhaseStatusText(ModelLoadPhase::loading, "base.en"), QStringLiteral("Loading base.en…"));
        QCOMPARE(modelLoadPhaseStatusText(ModelLoadPhase::warmingUp, "base.en"), QStringLiteral("Warming up base.en…"));
    }
};

QTEST_GUILESS_MAIN(TestStatusTypes)
#include "test_status_types.moc"
