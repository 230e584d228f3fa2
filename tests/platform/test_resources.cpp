/*
 * Checks which folder the program takes its resources from and whether the cue sounds keep to
 * their limits. The first test builds small folder trees and compares the folder that Resources
 * picks. The second reads the sound files of each cue from the source tree, decodes them from
 * memory and measures them. The tests share no state, but the second needs SORBELIN_SOURCE_DIR in
 * the environment.
 */
#include "hud/CueChoice.h"
#include "platform/linux/MemorySoundFile.h"
#include "platform/Resources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using platform::Resources;

class TestResources : public QObject {
    Q_OBJECT

private slots:
    void folderBesideTheProgramOrInstalled()
    {
        QTemporaryDir build;
        QVERIFY(QDir(build.path()).mkpath("with/resources"));
        QVERIFY(QDir(build.path()).mkpath("without"));
        // A plain file named resources must not pass for the folder, so this case expects the
        // installed path.
        QFile plain(build.path() + "/plain/resources");
        QVERIFY(QDir(build.path()).mkpath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        const QString installed = QStringLiteral("/usr/share/sorbelin");
        QCOMPARE(Resources::folderFor(build.path() + "/with", installed), build.path() + "/with/resources");
        QCOMPARE(Resources::folderFor(build.path() + "/without", installed), installed);
        QCOMPARE(Resources::folderFor(build.path() + "/plain", installed), installed);
        QCOMPARE(Resources::folderFor(QString(), installed), installed);
        QCOMPARE(Resources::filePath("/r", "chime-stop", "wav", "Sounds"), QStringLiteral("/r/Sounds/chime-stop.wav"));
        QCOMPARE(Resources::filePath("/r", "Acknowledgements", "md"), QStringLiteral("/r/Acknowledgements.md"));
    }

    // Each cue's two files are in the repository: short, quiet sounds that never clip.
    void everyCueSoundIsShortQuietAndUnclipped()
    {
        const QString folder = qEnvironmentVariable("SORBELIN_SOURCE_DIR") + QStringLiteral("/resources/Sounds");
        for (const KibCue cue : allKibCues()) {
            for (const bool finish : {false, true}) {
                const QString name = kibCueSoundFileName(cue, finish);
                QFile file(folder + "/" + name + ".wav");
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
                auto sound = platform::linux_::MemorySoundFile::open(file.readAll());
                QVERIFY2(sound, qPrintable(name));
                const std::vector<float> samples = sound->readAll();
                // The samples of all channels are counted together: 22050 samples in 2 channels at
                // 44100 Hz last 0.25 s.
                const double seconds = double(samples.size()) / sound->channels() / sound->sampleRate();
                QVERIFY2(seconds > 0.02 && seconds < 1.0, qPrintable(QStringLiteral("%1: %2 s").arg(name).arg(seconds)));
                float peak = 0;
                for (const float v : samples) {
                    peak = std::max(peak, std::abs(v));
                }
                QVERIFY2(peak > 0.1f && peak <= 0.5f, qPrintable(QStringLiteral("%1: peak %2").arg(name).arg(peak)));
                // The length check above has already failed for an empty sound, so front() and
                // back() have a sample to return.
                QVERIFY2(std::abs(samples.front()) < 0.02f && std::abs(samples.back()) < 0.02f,
                         qPrintable(name + ": starts or ends with a click"));
            }
        }
        // Catches files that no cue uses. A new cue with two sounds of its own raises the number
        // by 2.
        QCOMPARE(QDir(folder).entryList({"*.wav"}, QDir::Files).size(), 22);
    }
};

QTEST_GUILESS_MAIN(TestResources)
#include "test_resources.moc"
