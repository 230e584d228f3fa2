/*
 * Checks the model list, the size texts and the deletion of model files against real folders in
 * temporary directories. The helpers lay out files under a base folder using the path functions of
 * WhisperTranscriber, so catalog and tests agree on where variants, download metadata and
 * tokenizers live. ModelCatalog is then called with the same base, and its answers or the files
 * left on disk are compared. Deletion gets the closest look: everything that belongs to one model
 * goes, while neighbours, link targets and folders outside stay.
 */
#include "speech/ModelCatalog.h"
#include "speech/WhisperTranscriber.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Makes missing parent folders too. The checks need a void function, and a failed one leaves only
// this helper: the failure is recorded, but the calling test runs on.
void writeFile(const QString& path, qint64 bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bytes may still be buffered here; the QFile destructor flushes and closes, so the size
    // on disk is right once the helper returns.
    QCOMPARE(file.write(QByteArray(int(bytes), 'x')), bytes);
}

QString inRepository(const QString& base, const QString& relative)
{
    return QDir(WhisperTranscriber::repositoryFolder(base)).filePath(relative);
}

QString inHubCache(const QString& base, const QString& relative)
{
    return QDir(WhisperTranscriber::hubCacheFolder(base)).filePath(relative);
}

// For paths beside the variant repository, such as the tokenizer folders, which sit directly under
// models/.
QString inModels(const QString& base, const QString& relative)
{
    return QDir(base).filePath("models/" + relative);
}

// A complete variant folder whose three parts hold 100, 200 and 300 bytes.
void writeCompleteVariant(const QString& base, const QString& folderName)
{
    const QString folder = inRepository(base, folderName);
    writeFile(folder + "/MelSpectrogram.mlmodelc/weights.bin", 100);
    writeFile(folder + "/AudioEncoder.mlmodelc/weights.bin", 200);
    writeFile(folder + "/TextDecoder.mlmodelc/nested/weights.bin", 300);
}

}  // namespace

class TestModelCatalog : public QObject {
    Q_OBJECT

private slots:
    // Both the names and their order are fixed here, and the default has to be one of them.
    void offeredModels()
    {
        QCOMPARE(ModelCatalog::offeredNames(),
                 (QStringList{"tiny.en", "base.en", "small.en", "large-v3-v20240930_626MB"}));
        QCOMPARE(ModelCatalog::defaultModelName(), QString("base.en"));
    }

    // tiny.en shows 100 + 200 + 300 = 600 bytes, which includes a file in a nested folder. base.en
    // has 100 bytes on disk but lacks a decoder, so it reports 0. The name "medium" is not among
    // those offered and so serves as its own title.
    void itemsShowWhatIsOnDisk()
    {
        QTemporaryDir base;
        writeCompleteVariant(base.path(), "openai_whisper-tiny.en");
        // Incomplete: its files are on disk but it is neither downloaded nor counted.
        writeFile(inRepository(base.path(), "openai_whisper-base.en/MelSpectrogram.mlmodelc/w.bin"), 50);
        writeFile(inRepository(base.path(), "openai_whisper-base.en/AudioEncoder.mlmodelc/w.bin"), 50);

        const QList<ModelCatalog::Item> items =
            ModelCatalog::items(ModelCatalog::offeredNames() + QStringList{"medium"}, base.path());
        const QList<ModelCatalog::Item> expected = {
            {"tiny.en", "Tiny", true, 600},
            {"base.en", "Base", false, 0},
            {"small.en", "Small", false, 0},
            {"large-v3-v20240930_626MB", "Large", false, 0},
            {"medium", "medium", false, 0},
        };
        QCOMPARE(items, expected);
        QVERIFY(ModelCatalog::items({}, base.path()).isEmpty());
    }

    // The visible files add up to 10 + 20 = 30. Hidden entries hold 1000 bytes each and the linked
    // file 5000, so a wrongly counted one stands out in the total. A missing folder has size 0 and
    // is no error.
    void folderSizeCountsOnlyVisibleRegularFiles()
    {
        QTemporaryDir base;
        const QString folder = base.filePath("variant");
        writeFile(folder + "/a.bin", 10);
        writeFile(folder + "/sub/deeper/b.bin", 20);
        writeFile(folder + "/.hidden-file", 1000);
        writeFile(folder + "/.hidden-folder/c.bin", 1000);
        writeFile(base.filePath("outside/big.bin"), 5000);
        QVERIFY(QFile::link(base.filePath("outside/big.bin"), folder + "/link-to-file"));
        QVERIFY(QFile::link(base.filePath("outside"), folder + "/link-to-folder"));
        QCOMPARE(ModelCatalog::folderSize(folder), qint64(30));
        QCOMPARE(ModelCatalog::folderSize(base.filePath("missing")), qint64(0));
    }

    // The unit and the number of decimals are chosen before rounding. 1048575 bytes are still
    // below a megabyte and print as 1024 KB; 10485759 bytes are just under ten megabytes, so they
    // keep one decimal and print as 10.0 MB, while one byte more gives 10 MB. Megabytes are the
    // largest unit.
    void byteCountText_data()
    {
        QTest::addColumn<qint64>("bytes");
        // Qt Test stores a string literal streamed into a row as a QString, so the column has to
        // be declared with that type.
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-5) << "-5 B";
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("largest byte count") << qint64(1023) << "1023 B";
        QTest::newRow("one kilobyte") << qint64(1024) << "1 KB";
        QTest::newRow("kilobytes are rounded") << qint64(1024 * 10 + 700) << "11 KB";
        QTest::newRow("just below a megabyte") << qint64(1048575) << "1024 KB";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.0 MB";
        QTest::newRow("small megabytes") << qint64(3565158) << "3.4 MB";
        QTest::newRow("quotient still below ten") << qint64(10485759) << "10.0 MB";
        QTest::newRow("ten megabytes") << qint64(10485760) << "10 MB";
        QTest::newRow("large model") << qint64(656408576) << "626 MB";
        // The cast comes first so that the product, 5242880000, is computed in 64 bits; it would
        // overflow an int.
        QTest::newRow("no digit grouping") << qint64(5000) * 1048576 << "5000 MB";
    }

    void byteCountText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ModelCatalog::byteCountText(bytes), text);
    }

    // A model owns its prefixed and its bare folder name, the same names with .metadata added,
    // their entries in the download cache, and its tokenizer folder.
    void deleteRemovesTheVariantAndLeavesTheRest()
    {
        QTemporaryDir base;
        writeCompleteVariant(base.path(), "openai_whisper-base.en");
        writeCompleteVariant(base.path(), "base.en");
        // Shares the beginning of the name but is another variant, so a plain prefix match would
        // delete too much.
        writeCompleteVariant(base.path(), "openai_whisper-base.en-v2");
        writeCompleteVariant(base.path(), "openai_whisper-tiny.en");
        writeFile(inHubCache(base.path(), "openai_whisper-base.en.metadata"), 10);
        writeFile(inHubCache(base.path(), "base.en/file.metadata"), 10);
        writeFile(inHubCache(base.path(), "openai_whisper-tiny.en.metadata"), 10);
        writeFile(inModels(base.path(), "openai/whisper-base.en/tokenizer.json"), 10);
        writeFile(inModels(base.path(), "openai/whisper-tiny.en/tokenizer.json"), 10);
        // A link among the variant's names goes, but not what it points to.
        writeFile(base.filePath("elsewhere/keep.bin"), 10);
        QVERIFY(QFile::link(base.filePath("elsewhere"), inRepository(base.path(), "base.en.metadata")));

        ModelCatalog::deleteModel("base.en", base.path());

        for (const QString& gone : {inRepository(base.path(), "openai_whisper-base.en"),
                                    inRepository(base.path(), "base.en"),
                                    inRepository(base.path(), "base.en.metadata"),
                                    inHubCache(base.path(), "openai_whisper-base.en.metadata"),
                                    inHubCache(base.path(), "base.en"), inModels(base.path(), "openai/whisper-base.en")}) {
            // exists() follows links and says false for a dangling one, so a link left behind
            // needs the second test.
            QVERIFY2(!QFileInfo(gone).exists() && !QFileInfo(gone).isSymLink(), qPrintable(gone));
        }
        for (const QString& kept : {inRepository(base.path(), "openai_whisper-base.en-v2"),
                                    inRepository(base.path(), "openai_whisper-tiny.en"),
                                    inHubCache(base.path(), "openai_whisper-tiny.en.metadata"),
                                    inModels(base.path(), "openai/whisper-tiny.en/tokenizer.json"),
                                    base.filePath("elsewhere/keep.bin")}) {
            QVERIFY2(QFileInfo::exists(kept), qPrintable(kept));
        }
    }

    // Neither call may throw, first with no repository folder at all and then with a missing
    // folder passed directly.
    void deleteOfMissingFoldersIsNoError()
    {
        QTemporaryDir base;
        ModelCatalog::deleteModel("small.en", base.path());
        ModelCatalog::removeMatchingEntries(base.filePath("missing"), {"small.en"});
    }

    void deleteRefusesNamesThatLeaveTheModelsFolder_data()
    {
        QTest::addColumn<QString>("name");
        // Behind the tokenizer prefix this reads models/openai/whisper-x/../../../victim. The
        // three steps up pass openai and models and reach the base folder, so the path ends at the
        // victim folder there.
        QTest::newRow("climbs out through the tokenizer folder") << "x/../../../victim";
        // Used as a bare folder name, this resolves to the folder above the repository, which
        // contains every variant.
        QTest::newRow("parent folder") << "..";
    }

    void deleteRefusesNamesThatLeaveTheModelsFolder()
    {
        QFETCH(QString, name);
        QTemporaryDir base;
        writeFile(base.filePath("victim/precious.bin"), 10);
        writeFile(inModels(base.path(), "openai/victim/tokenizer.json"), 10);
        // The folder that the name climbs out of must exist for the climb to resolve.
        QVERIFY(QDir().mkpath(inModels(base.path(), "openai/whisper-x")));
        writeCompleteVariant(base.path(), "openai_whisper-tiny.en");
        // The refusal has to come before anything is removed, since the checks below expect all
        // files still in place.
        QVERIFY_THROWS_EXCEPTION(ModelCatalog::FilesError, ModelCatalog::deleteModel(name, base.path()));
        QVERIFY(QFileInfo::exists(base.filePath("victim/precious.bin")));
        QVERIFY(QFileInfo::exists(inModels(base.path(), "openai/victim/tokenizer.json")));
        // tiny.en is reported as downloaded only while all three of its parts exist, so this also
        // catches a partial deletion.
        QVERIFY(ModelCatalog::items({"tiny.en"}, base.path()).first().downloaded);
    }
};

QTEST_GUILESS_MAIN(TestModelCatalog)
#include "test_model_catalog.moc"
