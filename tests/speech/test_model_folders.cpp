/*
 * Checks how WhisperTranscriber finds a model on disk: which folder names it tries, which
 * tokenizer repository belongs to a model, when a folder counts as complete, and which of several
 * matching folders wins. The data-driven tests build small folder trees in a temporary base with
 * makeFolder() and compare the result with the row. Completeness feeds the lookup, because an
 * incomplete folder is passed over in favour of a later match. No real model is needed, as only
 * the names of the parts matter.
 */
#include "speech/WhisperTranscriber.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes a variant folder inside the repository folder. parts: item names made as folders;
// a name ending in "=file" is made as an empty file instead.
void makeFolder(const QString& base, const QString& name, const QStringList& parts)
{
    const QString folder = QDir(WhisperTranscriber::repositoryFolder(base)).filePath(name);
    // Made even when there are no parts, so the "empty folder" row tests a folder that exists.
    QVERIFY(QDir().mkpath(folder));
    for (const QString& part : parts) {
        if (part.endsWith(QLatin1String("=file"))) {
            // chopped(5) cuts off the five characters of "=file", so "config.json=file" becomes
            // config.json. Opening for writing is enough to create the empty file.
            QFile file(QDir(folder).filePath(part.chopped(5)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir(folder).mkpath(part));
        }
    }
}

const QStringList complete = {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc", "TextDecoder.mlmodelc"};
// The usual incomplete folder of these tests: one missing part is enough to disqualify it.
const QStringList withoutDecoder = {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"};

}  // namespace

class TestModelFolders : public QObject {
    Q_OBJECT

private slots:
    // The order of the candidates is also their priority in the lookup, so the prefixed name has
    // to stay first.
    void folderCandidatesAndLayout()
    {
        QCOMPARE(WhisperTranscriber::modelFolderCandidates("base.en"),
                 (QStringList{"openai_whisper-base.en", "base.en"}));
        const QString base = "/data/huggingface";
        const QString repository = "/data/huggingface/models/" + WhisperTranscriber::modelRepository;
        QCOMPARE(WhisperTranscriber::repositoryFolder(base), repository);
        QCOMPARE(WhisperTranscriber::hubCacheFolder(base), repository + "/.cache/huggingface/download");
        // Exactly one slash, an owner and a name, so the repository lies two levels below models/.
        QCOMPARE(WhisperTranscriber::modelRepository.count(u'/'), 1);
        // Only the end is compared, since the front of the path depends on the machine and user.
        QVERIFY(WhisperTranscriber::defaultModelsBaseFolder().endsWith("/huggingface"));
    }

    // Large models share tokenizers. Names that begin with large-v3 or large-v2 map to that
    // version whatever follows, whether the rest starts with a dash or an underscore; large-v1-foo
    // falls back to plain large. Other names are kept whole behind the prefix, and "largest" shows
    // that the letters alone do not make a large model.
    void tokenizerRepository_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("repository");
        QTest::newRow("large v3 build") << "large-v3-v20240930_626MB" << "openai/whisper-large-v3";
        QTest::newRow("large v3 turbo") << "large-v3-turbo" << "openai/whisper-large-v3";
        QTest::newRow("large v2") << "large-v2" << "openai/whisper-large-v2";
        QTest::newRow("large v2 build") << "large-v2_949MB" << "openai/whisper-large-v2";
        QTest::newRow("large") << "large" << "openai/whisper-large";
        QTest::newRow("large v1 build") << "large-v1-foo" << "openai/whisper-large";
        QTest::newRow("largest is no large") << "largest" << "openai/whisper-largest";
        QTest::newRow("base english") << "base.en" << "openai/whisper-base.en";
        QTest::newRow("tiny") << "tiny" << "openai/whisper-tiny";
    }

    void tokenizerRepository()
    {
        QFETCH(QString, model);
        QFETCH(QString, repository);
        QCOMPARE(WhisperTranscriber::tokenizerRepo(model), repository);
    }

    // Each of the three parts must be a direct child of the folder, as .mlmodelc or .mlpackage, in
    // any mixture. Presence by name is all that counts: an empty file passes, so a true result
    // says nothing about the contents.
    void completeness_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<bool>("isComplete");
        QTest::newRow("three compiled parts") << complete << true;
        QTest::newRow("packages and compiled parts mixed")
            << QStringList{"MelSpectrogram.mlpackage", "AudioEncoder.mlmodelc", "TextDecoder.mlmodelc"} << true;
        QTest::newRow("all packages")
            << QStringList{"MelSpectrogram.mlpackage", "AudioEncoder.mlpackage", "TextDecoder.mlpackage"} << true;
        QTest::newRow("an empty file counts as a part")
            << QStringList{"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc=file", "TextDecoder.mlmodelc"} << true;
        QTest::newRow("other files are ignored") << (complete + QStringList{"config.json=file"}) << true;
        QTest::newRow("decoder missing") << withoutDecoder << false;
        QTest::newRow("decoder with another extension")
            << (withoutDecoder + QStringList{"TextDecoder.mlmodel"}) << false;
        // Without these rows' sub/ prefix the same three names would be complete, so only the
        // depth decides.
        QTest::newRow("parts one level too deep")
            << QStringList{"sub/MelSpectrogram.mlmodelc", "sub/AudioEncoder.mlmodelc", "sub/TextDecoder.mlmodelc"}
            << false;
        QTest::newRow("empty folder") << QStringList{} << false;
    }

    void completeness()
    {
        QFETCH(QStringList, parts);
        QFETCH(bool, isComplete);
        QTemporaryDir base;
        makeFolder(base.path(), "variant", parts);
        const QString folder = QDir(WhisperTranscriber::repositoryFolder(base.path())).filePath("variant");
        QCOMPARE(WhisperTranscriber::isCompleteModelFolder(folder), isComplete);
    }

    // The lookup first tries the model's own folders, prefixed and then bare. After that it lists
    // the repository for visible names that contain the model name, with those beginning with
    // openai ahead of the rest. At each step only complete folders count.
    void lookup_data()
    {
        QTest::addColumn<QStringList>("completeFolders");
        QTest::addColumn<QStringList>("incompleteFolders");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("found");  // empty: nothing

        QTest::newRow("prefixed folder") << QStringList{"openai_whisper-base.en"} << QStringList{} << "base.en"
                                         << "openai_whisper-base.en";
        QTest::newRow("bare folder") << QStringList{"base.en"} << QStringList{} << "base.en" << "base.en";
        QTest::newRow("prefixed folder before bare folder")
            << QStringList{"base.en", "openai_whisper-base.en"} << QStringList{} << "base.en"
            << "openai_whisper-base.en";
        // The second folder begins with openai and would lead the listing, yet the bare folder
        // wins because own names are tried before any listing.
        QTest::newRow("own folder before listed matches")
            << QStringList{"base.en", "openai-base.en-x"} << QStringList{} << "base.en" << "base.en";
        QTest::newRow("listing matches a longer name") << QStringList{"openai_whisper-base.en-v2"} << QStringList{}
                                                       << "base.en" << "openai_whisper-base.en-v2";
        // The text may stand anywhere in the folder name, so asking for "base" can return the
        // base.en variant.
        QTest::newRow("match is not anchored") << QStringList{"openai_whisper-base.en"} << QStringList{} << "base"
                                               << "openai_whisper-base.en";
        // Alphabetical order alone would put custom-base.en first, so this row shows that the
        // openai prefix takes precedence.
        QTest::newRow("names beginning with openai first")
            << QStringList{"custom-base.en", "openai-base.en-x"} << QStringList{} << "base.en" << "openai-base.en-x";
        QTest::newRow("incomplete own folder is passed over")
            << QStringList{"my-small.en"} << QStringList{"openai_whisper-small.en"} << "small.en" << "my-small.en";
        QTest::newRow("only an incomplete folder")
            << QStringList{} << QStringList{"openai_whisper-small.en"} << "small.en" << "";
        // The folder is complete and contains the model name; the leading dot is the only thing
        // that rules it out.
        QTest::newRow("hidden entries are never matched")
            << QStringList{".openai_whisper-base.en-old"} << QStringList{} << "base.en" << "";
        QTest::newRow("match is case-sensitive") << QStringList{"openai_whisper-BASE.EN"} << QStringList{} << "base.en"
                                                 << "";
        QTest::newRow("other variants only") << QStringList{"openai_whisper-tiny.en"} << QStringList{} << "base.en"
                                             << "";
        // makeFolder() is never called for this row, so the repository folder itself does not
        // exist and the lookup has to cope with that.
        QTest::newRow("no repository folder") << QStringList{} << QStringList{} << "base.en" << "";
    }

    void lookup()
    {
        QFETCH(QStringList, completeFolders);
        QFETCH(QStringList, incompleteFolders);
        QFETCH(QString, model);
        QFETCH(QString, found);
        QTemporaryDir base;
        for (const QString& name : completeFolders) {
            makeFolder(base.path(), name, complete);
        }
        // These lack the decoder only, so their names match as well as any complete folder would.
        for (const QString& name : incompleteFolders) {
            makeFolder(base.path(), name, withoutDecoder);
        }
        const QString expected =
            found.isEmpty() ? QString() : QDir(WhisperTranscriber::repositoryFolder(base.path())).filePath(found);
        // An empty optional becomes an empty string, which lets the rows that expect nothing share
        // one comparison with the others.
        QCOMPARE(WhisperTranscriber::findLocalModelFolder(base.path(), model).value_or(QString()), expected);
    }

    // The file carries the model's preferred folder name, so it matches both as an own name and in
    // the listing. Neither way may return it, because a model has to be a folder.
    void lookupSkipsAMatchingFile()
    {
        QTemporaryDir base;
        QVERIFY(QDir().mkpath(WhisperTranscriber::repositoryFolder(base.path())));
        QFile file(QDir(WhisperTranscriber::repositoryFolder(base.path())).filePath("openai_whisper-base.en"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(!WhisperTranscriber::findLocalModelFolder(base.path(), "base.en"));
    }
};

// Runs the slots under a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestModelFolders)
#include "test_model_folders.moc"
