/*
 * Drives the controller of an ActionHarness through the work of a model library: listing,
 * switching, downloading and deleting models. A test starts the harness, normally with base.en
 * loaded, scripts how the next download or pipeline behaves, asks the controller for something,
 * and runs the harness until the pending switch or download name is gone. Where a test must act in
 * the middle of that work, a TestGate in the script holds the download until it is opened.
 * Outcomes are read from the controller, the stored defaults and the models on disk.
 */
#include "ActionHarness.h"

#include "speech/ModelCatalog.h"


namespace {

QStringList downloadedNames(const QList<ModelCatalog::Item>& items)
{
    QStringList names;
    for (const auto& item : items) {
        if (item.downloaded) {
            names << item.name;
        }
    }
    return names;
}


}  // namespace

class TestModelLibrary : public QObject {
    Q_OBJECT

private slots:
    void launchListsTheOfferedModelsAndTheLoadedOneOnDisk()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        QStringList names;
        for (const auto& item : h.controller->modelLibrary()) {
            names << item.name;
        }
        // Compared as lists, so the library must show the offered models in the catalog's order,
        // with none added or left out.
        QCOMPARE(names, ModelCatalog::offeredNames());
        QCOMPARE(downloadedNames(h.controller->modelLibrary()), QStringList{QStringLiteral("base.en")});
        QCOMPARE(h.controller->status(), KibStatus::idle());
    }

    void switchIsRefused_data()
    {
        QTest::addColumn<QString>("situation");
        // This value is used as the model name itself; the values in the other rows name a state
        // that the test sets up first.
        QTest::newRow("name not offered") << "large-v9";
        QTest::newRow("the selected model") << "selected";
        QTest::newRow("while listening") << "listening";
        QTest::newRow("while a library download runs") << "download";
        QTest::newRow("while the selected model still loads") << "loading";
        QTest::newRow("while another switch runs") << "switch";
    }
    void switchIsRefused()
    {
        QFETCH(QString, situation);
        ActionHarness h;
        // An offered model that is neither loaded nor on disk, so in the rows that keep this name
        // a refusal can only come from the situation.
        QString name = QStringLiteral("small.en");
        auto gate = std::make_shared<TestGate>();
        if (situation == QStringLiteral("loading")) {
            // The gate has to be in place before the start, because the start is what sets off the
            // load being held. A phase with a value then confirms that the load is still going on.
            h.package.setDownloadScript({.gate = gate});
            QVERIFY(h.startWithActions(false));
            h.clock.runPending();
            QVERIFY(h.controller->modelPhase().has_value());
        } else {
            QVERIFY(h.startWithActions());
        }
        if (situation == QStringLiteral("large-v9")) {
            name = situation;
        } else if (situation == QStringLiteral("selected")) {
            name = QStringLiteral("base.en");
        } else if (situation == QStringLiteral("listening")) {
            h.pressToggle();
            QCOMPARE(h.controller->status(), KibStatus::listening());
        } else if (situation == QStringLiteral("download")) {
            h.package.setDownloadScript({.gate = gate});
            // Uses tiny.en, so that the small.en asked for later is a different model from the one
            // in progress.
            h.controller->downloadModel(QStringLiteral("tiny.en"));
            QCOMPARE(h.controller->libraryDownloadName(), std::optional<QString>(QStringLiteral("tiny.en")));
        } else if (situation == QStringLiteral("switch")) {
            h.package.setDownloadScript({.gate = gate});
            h.controller->selectModel(QStringLiteral("tiny.en"));
            QCOMPARE(h.controller->modelSwitchName(), std::optional<QString>(QStringLiteral("tiny.en")));
        }
        // Holds tiny.en in the row with a running switch and nullopt in the others. A refused
        // request must neither begin a switch nor replace the one under way, so the value must be
        // the same afterwards.
        const std::optional<QString> switching = h.controller->modelSwitchName();
        const int pipelines = h.package.pipelineConfigurations().size();
        h.controller->selectModel(name);
        QCOMPARE(h.controller->modelSwitchName(), switching);
        // Gives scheduled work a chance to run before the pipelines are counted; without it, a
        // request wrongly accepted could go unnoticed.
        h.clock.runPending();
        QCOMPARE(h.package.pipelineConfigurations().size(), pipelines);
        // Has to be checked before the gate opens, since the held switch to tiny.en may then
        // finish and change the name.
        QCOMPARE(h.controller->modelName(), QStringLiteral("base.en"));
        // Winds down whatever the row left running: the gate frees a held download, cancelTake
        // ends listening, and the harness must be quiet before it is destroyed.
        gate->open();
        h.controller->cancelTake();
        QVERIFY(h.runUntil([&] { return h.quiet(); }));
    }

    void switchToAModelOnTheHubDownloadsItAndMakesItTheSelectedOne()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        // The first two steps are a tenth of a percent apart, small enough to be lost if progress
        // were rounded to whole percents.
        h.package.setDownloadScript({.progress = {0.001, 0.002, 0.5}});
        QList<std::optional<double>> fractions;
        connect(h.controller.get(), &DictationController::modelDownloadFractionChanged, h.controller.get(),
                [&] { fractions << h.controller->modelDownloadFraction(); });

        h.controller->selectModel(QStringLiteral("small.en"));
        QCOMPARE(h.controller->modelSwitchName(), std::optional<QString>(QStringLiteral("small.en")));
        // Read before the harness runs again: selectModel sets the name and a fraction of 0
        // itself, without waiting for a first report.
        QCOMPARE(h.controller->modelDownloadFraction(), std::optional<double>(0.0));
        QVERIFY(h.runUntil([&] { return !h.controller->modelSwitchName(); }));

        QCOMPARE(h.controller->modelName(), QStringLiteral("small.en"));
        QVERIFY(h.controller->modelReady());
        // The choice is stored once the switch has succeeded; the tests of a failed and an
        // overtaken switch expect this key to be absent.
        QCOMPARE(h.defaults.stringValue(QStringLiteral("kib.model")), std::optional<QString>(QStringLiteral("small.en")));
        QCOMPARE(h.controller->modelDownloadFraction(), std::nullopt);
        QCOMPARE(h.controller->modelLibraryNotice(), std::nullopt);
        // Every report of a switch is shown, however small the step.
        QVERIFY(fractions.contains(std::optional<double>(0.001)));
        QVERIFY(fractions.contains(std::optional<double>(0.002)));
        QCOMPARE(downloadedNames(h.controller->modelLibrary()),
                 (QStringList{QStringLiteral("base.en"), QStringLiteral("small.en")}));
        // The switch leaves the status alone.
        QCOMPARE(h.controller->status(), KibStatus::idle());
    }

    void failedSwitchKeepsThePreviousModel()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        // The error is in the pipeline script, not the download script, so the switch fails when
        // the model is being loaded rather than fetched.
        h.package.setPipelineScript({.error = QStringLiteral("the model files are damaged")});
        h.controller->selectModel(QStringLiteral("small.en"));
        QVERIFY(h.runUntil([&] { return !h.controller->modelSwitchName(); }));
        QCOMPARE(h.controller->modelName(), QStringLiteral("base.en"));
        QVERIFY(h.controller->modelReady());
        // The user learns of the failure through the notice, which must carry the underlying
        // reason, while base.en stays loaded and ready.
        QVERIFY(h.controller->modelLibraryNotice().has_value());
        QVERIFY(h.controller->modelLibraryNotice()->contains(QStringLiteral("the model files are damaged")));
        // Nothing was stored before the test, so the failed choice must not leave a key that a
        // later launch would pick up.
        QVERIFY(!h.defaults.contains(QStringLiteral("kib.model")));
        QCOMPARE(h.controller->modelDownloadFraction(), std::nullopt);
    }

    void reloadDuringASwitchDecidesAndTheSwitchLeavesNoMessage()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        auto gate = std::make_shared<TestGate>();
        h.package.setDownloadScript({.progress = {0.3}, .gate = gate});
        h.controller->selectModel(QStringLiteral("small.en"));
        // Without this wait the reload might come before the download had begun, and the test
        // would not cover an overlap.
        QVERIFY(gate->waitUntilReached());

        // "Reload current model" while the switch still downloads.
        (void)h.controller->loadSelectedModel();
        // The reload has to finish while the gate still holds the switch, so the switch is certain
        // to end after it.
        QVERIFY(h.runUntil([&] { return h.controller->status() == KibStatus::idle() && h.controller->modelReady(); }));
        // Kept for comparison: when the overtaken switch ends, it must not touch the fraction that
        // the reload left behind.
        const auto fractionAfterReload = h.controller->modelDownloadFraction();
        gate->open();
        QVERIFY(h.runUntil([&] { return !h.controller->modelSwitchName(); }));

        // The late switch loses on all counts: the model, the notice, the status and the stored
        // name stay as the reload left them.
        QCOMPARE(h.controller->modelName(), QStringLiteral("base.en"));
        QVERIFY(h.controller->modelReady());
        QCOMPARE(h.controller->modelLibraryNotice(), std::nullopt);
        QCOMPARE(h.controller->modelDownloadFraction(), fractionAfterReload);
        QCOMPARE(h.controller->status(), KibStatus::idle());
        QVERIFY(!h.defaults.contains(QStringLiteral("kib.model")));
    }

    void libraryDownloadFetchesWithoutSwitching()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        h.package.setDownloadScript({.progress = {0.25, 0.75}});
        QList<std::optional<double>> fractions;
        connect(h.controller.get(), &DictationController::libraryDownloadFractionChanged, h.controller.get(),
                [&] { fractions << h.controller->libraryDownloadFraction(); });
        h.controller->downloadModel(QStringLiteral("tiny.en"));
        QCOMPARE(h.controller->libraryDownloadName(), std::optional<QString>(QStringLiteral("tiny.en")));
        QVERIFY(h.runUntil([&] { return !h.controller->libraryDownloadName(); }));
        // The full sequence is fixed: 0 at the request, one change for each scripted report, and
        // nullopt at the end, by which a view can tell that the download is over.
        QCOMPARE(fractions, (QList<std::optional<double>>{0.0, 0.25, 0.75, std::nullopt}));
        // The new model is on disk, but the loaded one is unchanged; only selectModel switches.
        QCOMPARE(h.controller->modelName(), QStringLiteral("base.en"));
        QCOMPARE(downloadedNames(h.controller->modelLibrary()),
                 (QStringList{QStringLiteral("tiny.en"), QStringLiteral("base.en")}));
        QCOMPARE(h.controller->modelLibraryNotice(), std::nullopt);
    }

    void failedLibraryDownloadLeavesItsMessage()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        h.package.setDownloadScript({.error = QStringLiteral("no space left")});
        h.controller->downloadModel(QStringLiteral("tiny.en"));
        QVERIFY(h.runUntil([&] { return !h.controller->libraryDownloadName(); }));
        // A failure ends the download as success does, with name and fraction cleared. What
        // remains is the notice, and tiny.en is not listed as downloaded.
        QCOMPARE(h.controller->libraryDownloadFraction(), std::nullopt);
        QVERIFY(h.controller->modelLibraryNotice() &&
                h.controller->modelLibraryNotice()->contains(QStringLiteral("no space left")));
        QCOMPARE(downloadedNames(h.controller->modelLibrary()), QStringList{QStringLiteral("base.en")});
    }

    void downloadOfTheSelectedModelReloadsIt()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        h.controller->downloadModel(QStringLiteral("base.en"));
        h.clock.runPending();
        // Asking to download the loaded model is handled as a reload, so it never appears as a
        // library download; the Loading status is the sign that it was taken up.
        QCOMPARE(h.controller->libraryDownloadName(), std::nullopt);
        QVERIFY(h.statuses.contains(QStringLiteral("Loading: Loading base.en…")));
        QVERIFY(h.runUntil([&] { return h.controller->modelReady(); }));
        QCOMPARE(h.controller->status(), KibStatus::idle());
    }

    // A stored model name that is no longer offered still names the loaded model: deleting it is
    // refused with the reason, not ignored.
    void deleteOfASelectedModelThatIsNotOfferedIsRefused()
    {
        ActionHarness h;
        // Stored before the start, because the start reads the selected name from this key.
        h.defaults.setString(QStringLiteral("kib.model"), QStringLiteral("medium.en"));
        QVERIFY(h.startWithActions());
        QCOMPARE(h.controller->modelName(), QStringLiteral("medium.en"));
        // An unknown name that is not loaded gets no notice (see the row for "other" below), so
        // the test for the loaded model has to come before the test for offered names.
        h.controller->deleteModel(QStringLiteral("medium.en"));
        QCOMPARE(h.controller->modelLibraryNotice(),
                 std::optional<QString>(QStringLiteral("Delete is unavailable for the model that is loaded.")));
    }

    // There are three answers: a refusal with the reason for the loaded model, a silent refusal
    // while the controller is busy or the name is unknown, and a deletion. An empty notice stands
    // for none, and the last column says whether tiny.en is gone, whichever name was asked for.
    void deleteAnswers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("deleted");
        const QString loaded = QStringLiteral("Delete is unavailable for the model that is loaded.");
        QTest::newRow("the selected model") << "base.en" << "" << loaded << false;
        // Both grounds for refusal apply here, and the one with a message wins over the silent one
        // for listening.
        QTest::newRow("the selected model while listening") << "base.en" << "listening" << loaded << false;
        // The target of a running switch counts as loaded although its download is still held.
        QTest::newRow("the model being switched to") << "small.en" << "switch" << loaded << false;
        QTest::newRow("another model while listening") << "tiny.en" << "listening" << "" << false;
        QTest::newRow("another model while a download runs") << "tiny.en" << "download" << "" << false;
        QTest::newRow("a name not offered") << "other" << "" << "" << false;
        QTest::newRow("another model") << "tiny.en" << "" << "" << true;
    }
    void deleteAnswers()
    {
        QFETCH(QString, name);
        QFETCH(QString, situation);
        QFETCH(QString, notice);
        QFETCH(bool, deleted);
        ActionHarness h;
        QVERIFY(h.startWithActions());
        // Every row starts with tiny.en on disk beside base.en, so there is a model that may be
        // deleted, and its survival can be checked where deletion is refused.
        h.controller->downloadModel(QStringLiteral("tiny.en"));
        QVERIFY(h.runUntil([&] { return !h.controller->libraryDownloadName(); }));
        auto gate = std::make_shared<TestGate>();
        if (situation == QStringLiteral("listening")) {
            h.pressToggle();
        } else if (situation == QStringLiteral("switch")) {
            h.package.setDownloadScript({.gate = gate});
            h.controller->selectModel(QStringLiteral("small.en"));
        } else if (situation == QStringLiteral("download")) {
            h.package.setDownloadScript({.gate = gate});
            h.controller->downloadModel(QStringLiteral("small.en"));
        }
        // The answer is checked straight after the call, without running the harness, so
        // deleteModel must finish its work before it returns.
        h.controller->deleteModel(name);
        QCOMPARE(h.controller->modelLibraryNotice().value_or(QString()), notice);
        // Reads the models folder afresh, apart from the controller's own list; the two must agree
        // on whether tiny.en is still there.
        const QStringList onDisk = downloadedNames(ModelCatalog::items(ModelCatalog::offeredNames(), h.modelsFolder()));
        QCOMPARE(!onDisk.contains(QStringLiteral("tiny.en")), deleted);
        QCOMPARE(!downloadedNames(h.controller->modelLibrary()).contains(QStringLiteral("tiny.en")), deleted);
        QVERIFY(onDisk.contains(QStringLiteral("base.en")));
        // As in switchIsRefused, held work is let go and listening ended before the harness goes
        // away.
        gate->open();
        h.controller->cancelTake();
        QVERIFY(h.runUntil([&] { return h.quiet(); }));
    }
};

QTEST_MAIN(TestModelLibrary)
#include "test_model_library.moc"
