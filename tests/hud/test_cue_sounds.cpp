/*
 * Exercises CueSoundLibrary from a stored choice to the bytes and volume handed to the player,
 * with files, settings and player all held in memory. A choice is turned into candidate paths, the
 * file found is read through FakeFiles, its bytes are kept, and FakePlayer notes what it was asked
 * to play. Tests compare those notes, and also the read counts where caching or refused names
 * matter. Each test that plays a sound builds its own Fixture, so nothing kept in one library
 * reaches the next test.
 */
#include "hud/CueChoice.h"
#include "hud/CueSoundLibrary.h"
#include "platform/FileSystem.h"
#include "platform/SoundPlayer.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QtTest>

namespace {

const QString kResources = QStringLiteral("/app/resources");
const QString kSystem = QStringLiteral("/sys/sounds");

// Files by path; a file whose content is "unreadable" exists but fails to read.
class FakeFiles final : public platform::FileSystem {
public:
    bool isFile(const QString& path) const override { return files.contains(path); }
    std::optional<QByteArray> readFile(const QString& path) const override
    {
        // Counted before the lookup, so failed and missing reads count too. The counter is mutable
        // because the interface makes this method const. isFile leaves it alone, so looking for a
        // file costs no read.
        ++reads[path];
        const auto it = files.constFind(path);
        if (it == files.constEnd() || *it == "unreadable") {
            return std::nullopt;
        }
        return *it;
    }
    std::optional<QStringList> folderEntries(const QString& folder) const override
    {
        // Only the system sounds folder can be listed; nullopt stands for a folder that cannot be
        // read, which differs from an empty list.
        if (folder != kSystem || !systemFolderReadable) {
            return std::nullopt;
        }
        return systemEntries;
    }

    QHash<QString, QByteArray> files;
    QStringList systemEntries;
    bool systemFolderReadable = true;
    mutable QHash<QString, int> reads;
};

// Takes every sound except bytes that begin with "garbage"; records "bytes@volume".
class FakePlayer final : public platform::SoundPlayer {
public:
    bool play(const QByteArray& bytes, float volume) override
    {
        // Returning false plays the part of bytes the player cannot decode. Nothing is recorded
        // then, so a refused sound does not show up in played.
        if (bytes.startsWith("garbage")) {
            return false;
        }
        // QString::number gives six significant digits, which hides float rounding: 0.62f is
        // written as 0.62, and full volume as 1.
        played.append(QStringLiteral("%1@%2").arg(QString::fromUtf8(bytes), QString::number(volume)));
        return true;
    }
    QStringList played;
};

// The library is declared last because it is built from the members above it; they exist before it
// and outlive it. Tests change files and defaults afterwards, and the library sees the change.
struct Fixture {
    platform::MemoryUserDefaults defaults;
    FakeFiles files;
    FakePlayer player;
    CueSoundLibrary cues{{defaults, files, player, kResources, kSystem}};

    void addSound(const QString& relative, const QByteArray& bytes) { files.files.insert(relative, bytes); }
};

QString soundsPath(const QString& file)
{
    return kResources + QStringLiteral("/Sounds/") + file + QStringLiteral(".wav");
}

QString rootPath(const QString& file)
{
    return kResources + QLatin1Char('/') + file + QStringLiteral(".wav");
}

// The caller supplies the extension, since the search over extensions is part of what is tested:
// systemPath("bell.oga") is /sys/sounds/bell.oga.
QString systemPath(const QString& file)
{
    return kSystem + QLatin1Char('/') + file;
}

using FileTable = QHash<QString, QByteArray>;

}  // namespace

// The alias is needed for this macro: the comma inside QHash<QString, QByteArray> would split it
// into two arguments.
Q_DECLARE_METATYPE(FileTable)

class TestCueSounds : public QObject {
    Q_OBJECT

private slots:
    void titlesAndPickerChoices()
    {
        const QList<CueChoice> choices = cueChoices();
        QCOMPARE(choices.size(), 12);
        QCOMPARE(choices.first(), CueChoice::kib(KibCue::whoosh));
        QCOMPARE(choices[9].title(), QStringLiteral("Soft Chime"));
        QCOMPARE(choices[10], CueChoice::kib(KibCue::classic));
        QCOMPARE(choices.last(), CueChoice::none());
        QCOMPARE(choices.last().title(), QStringLiteral("None"));
        QCOMPARE(CueChoice::system(QStringLiteral("bell")).title(), QStringLiteral("bell"));
        QSet<CueChoice> tags(choices.begin(), choices.end());
        // Eleven cues and none. The set has to keep all twelve, so no two choices compare equal.
        QCOMPARE(tags.size(), 12);
    }

    // Every cue's files and volumes, with the files in the "Sounds" folder.
    void ownCuePlaysItsFileAtItsVolume_data()
    {
        QTest::addColumn<KibCue>("cue");
        QTest::addColumn<bool>("finish");
        QTest::addColumn<QString>("file");
        QTest::addColumn<float>("volume");
        // The classic cue's files are named listen-start and listen-stop, and it is the one row
        // whose start and stop volumes differ.
        const struct {
            KibCue cue;
            const char* stem;
            float start;
            float stop;
        } table[] = {
            {KibCue::whoosh, "whoosh", 0.65f, 0.65f}, {KibCue::breath, "breath", 0.58f, 0.58f},
            {KibCue::pop, "pop", 0.62f, 0.62f},       {KibCue::droplet, "droplet", 0.62f, 0.62f},
            {KibCue::marimba, "marimba", 0.62f, 0.62f}, {KibCue::glass, "glass", 0.62f, 0.62f},
            {KibCue::tick, "tick", 0.5f, 0.5f},       {KibCue::pulse, "pulse", 0.58f, 0.58f},
            {KibCue::deep, "deep", 0.7f, 0.7f},       {KibCue::chime, "chime", 0.7f, 0.7f},
            {KibCue::classic, "listen", 0.75f, 0.7f},
        };
        for (const auto& row : table) {
            for (const bool finish : {false, true}) {
                const QString file = QString::fromLatin1(row.stem) + (finish ? "-stop" : "-start");
                QTest::newRow(qPrintable(file)) << row.cue << finish << file << (finish ? row.stop : row.start);
            }
        }
    }

    void ownCuePlaysItsFileAtItsVolume()
    {
        QFETCH(KibCue, cue);
        QFETCH(bool, finish);
        QFETCH(QString, file);
        QFETCH(float, volume);
        Fixture f;
        f.addSound(soundsPath(file), file.toUtf8());
        f.cues.playCue(CueChoice::kib(cue), finish);
        QCOMPARE(f.player.played, QStringList{QStringLiteral("%1@%2").arg(file, QString::number(volume))});
    }

    // Where a choice's sound is looked for, and what plays when it is missing or unusable.
    void lookup_data()
    {
        QTest::addColumn<FileTable>("files");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("finish");
        QTest::addColumn<QStringList>("played");
        QTest::newRow("Sounds folder before the top")
            << FileTable{{soundsPath("pop-start"), "sub"}, {rootPath("pop-start"), "top"}} << "kib:pop" << false
            << QStringList{"sub@0.62"};
        QTest::newRow("top of the resources") << FileTable{{rootPath("pop-stop"), "top"}} << "kib:pop" << true
                                              << QStringList{"top@0.62"};
        // The Tink file is there on purpose: it shows that a missing own cue stays silent and does
        // not borrow it.
        QTest::newRow("own cue missing") << FileTable{{systemPath("Tink.aiff"), "tink"}} << "kib:whoosh" << false
                                         << QStringList{};
        QTest::newRow("own cue undecodable")
            << FileTable{{soundsPath("whoosh-start"), "garbage"}, {systemPath("Tink.aiff"), "tink"}}
            << "kib:whoosh" << false << QStringList{};
        // Unlike whoosh, classic falls back to a system sound: Tink for the start, Pop for the
        // stop, both at full volume instead of the 0.8 that a chosen system sound gets.
        QTest::newRow("classic missing: Tink at its own volume")
            << FileTable{{systemPath("Tink.aiff"), "tink"}, {systemPath("Pop.aiff"), "pop"}} << "kib:classic"
            << false << QStringList{"tink@1"};
        QTest::newRow("classic stop missing: Pop")
            << FileTable{{systemPath("Tink.aiff"), "tink"}, {systemPath("Pop.aiff"), "pop"}} << "kib:classic"
            << true << QStringList{"pop@1"};
        // The fallback also covers a file that was read but refused by the player, and it finds
        // Tink under another extension here.
        QTest::newRow("classic undecodable: Tink")
            << FileTable{{soundsPath("listen-start"), "garbage"}, {systemPath("Tink.oga"), "tink"}}
            << "kib:classic" << false << QStringList{"tink@1"};
        QTest::newRow("classic and no Tink: silence") << FileTable{} << "kib:classic" << false << QStringList{};
        QTest::newRow("system sound at 0.8") << FileTable{{systemPath("bell.oga"), "bell"}} << "system:bell" << false
                                             << QStringList{"bell@0.8"};
        QTest::newRow("extension order: aif before wav and Ogg")
            << FileTable{{systemPath("bell.ogg"), "ogg"}, {systemPath("bell.wav"), "wav"}, {systemPath("bell.aif"), "aif"}}
            << "system:bell" << true << QStringList{"aif@0.8"};
        QTest::newRow("oga before ogg")
            << FileTable{{systemPath("bell.ogg"), "ogg"}, {systemPath("bell.oga"), "oga"}} << "system:bell" << true
            << QStringList{"oga@0.8"};
        QTest::newRow("other extensions are no sound") << FileTable{{systemPath("bell.mp3"), "mp3"}}
                                                       << "system:bell" << false << QStringList{};
        QTest::newRow("system sound undecodable") << FileTable{{systemPath("bell.wav"), "garbage"}} << "system:bell"
                                                  << false << QStringList{};
        QTest::newRow("system sound missing") << FileTable{} << "system:bell" << false << QStringList{};
        QTest::newRow("none") << FileTable{{soundsPath("whoosh-start"), "w"}} << "none" << false << QStringList{};
        // A stored name must not reach outside the sounds folder.
        QTest::newRow("name climbing out") << FileTable{{kSystem + "/../../x.wav", "secret"}} << "system:../../x"
                                           << false << QStringList{};
        QTest::newRow("name with a slash") << FileTable{{kSystem + "/a/b.wav", "secret"}} << "system:a/b" << false
                                           << QStringList{};
        QTest::newRow("hidden name") << FileTable{{kSystem + "/.b.wav", "secret"}} << "system:.b" << false
                                     << QStringList{};
    }

    void lookup()
    {
        QFETCH(FileTable, files);
        QFETCH(QString, choice);
        QFETCH(bool, finish);
        QFETCH(QStringList, played);
        Fixture f;
        f.files.files = files;
        // Dereferencing is valid only while each row's text parses. The climbing names do parse,
        // so it is the library that has to refuse them, not the parser.
        f.cues.playCue(*CueChoice::parse(choice), finish);
        QCOMPARE(f.player.played, played);
    }

    void unsafeNamesAreNeverRead()
    {
        Fixture f;
        f.addSound(kSystem + "/../../x.wav", "secret");
        f.cues.playCue(CueChoice::system("../../x"), false);
        QVERIFY(!f.cues.playSystemSound("../../x", 1.0));
        // Silence alone would not prove the refusal, because a file could be read and then
        // dropped; no read at all does.
        QVERIFY(f.files.reads.isEmpty());
    }

    void failedReadIsRetriedAndSuccessKept()
    {
        Fixture f;
        f.addSound(soundsPath("tick-start"), "unreadable");
        f.cues.preloadCues();
        f.cues.playCue(CueChoice::kib(KibCue::tick), false);
        QVERIFY(f.player.played.isEmpty());
        // One read in the preload and one in playCue: a failure is not remembered, so a file that
        // becomes readable later is picked up without a restart.
        QCOMPARE(f.files.reads[soundsPath("tick-start")], 2);

        f.addSound(soundsPath("tick-start"), "first");
        f.cues.playCue(CueChoice::kib(KibCue::tick), false);
        // Once read, the bytes stay: a changed or deleted file changes nothing.
        f.addSound(soundsPath("tick-start"), "second");
        f.cues.playCue(CueChoice::kib(KibCue::tick), false);
        f.files.files.clear();
        f.cues.playCue(CueChoice::kib(KibCue::tick), false);
        QCOMPARE(f.player.played, (QStringList{"first@0.5", "first@0.5", "first@0.5"}));
        // Two failures plus one success. The first of the three plays did the good read, and the
        // other two used its bytes.
        QCOMPARE(f.files.reads[soundsPath("tick-start")], 3);
    }

    void preloadReadsEveryFileOnceAndTheStoredSystemSound()
    {
        Fixture f;
        for (const KibCue cue : allKibCues()) {
            for (const bool finish : {false, true}) {
                f.addSound(soundsPath(kibCueSoundFileName(cue, finish)), "x");
            }
        }
        f.addSound(systemPath("bell.oga"), "bell");
        f.defaults.setString("kib.cueFinish", "system:bell");
        f.cues.preloadCues();
        f.cues.preloadCues();
        f.cues.playStartCue();
        f.cues.playFinishCue();
        // 11 cues with 2 files each are 22, and bell.oga makes 23. A read of bell.aiff or another
        // absent candidate would raise the count, so candidates must be checked with isFile first.
        QCOMPARE(f.files.reads.size(), 23);
        for (auto it = f.files.reads.cbegin(); it != f.files.reads.cend(); ++it) {
            QVERIFY2(it.value() == 1, qPrintable(it.key()));
        }
        QCOMPARE(f.player.played, (QStringList{"x@0.65", "bell@0.8"}));
    }

    void switchingSoundsOffAndOnGivesWhoosh()
    {
        Fixture f;
        f.addSound(soundsPath("whoosh-start"), "whoosh");
        f.addSound(soundsPath("deep-start"), "deep");
        f.defaults.setString("kib.cueStart", "kib:deep");
        f.cues.playStartCue();
        setCueSoundsEnabled(false, f.defaults);
        // Silent, so this call adds nothing to played. Switching off has also overwritten
        // kib:deep, which is why the last call gives whoosh and not deep.
        f.cues.playStartCue();
        setCueSoundsEnabled(true, f.defaults);
        f.cues.playStartCue();
        QCOMPARE(f.player.played, (QStringList{"deep@0.7", "whoosh@0.65"}));
    }

    void systemSoundNamesSortedWithoutRegardToCase()
    {
        Fixture f;
        // Three of the eleven entries drop out: notes.txt and folder have no sound extension, and
        // .hidden.oga starts with a dot. Only the last extension is cut, so a.b.wav becomes a.b,
        // and .AIFF counts in capitals too.
        f.files.systemEntries = {"Sosumi.aiff", "basso.AIFF", "Glass.wav", "notes.txt", "alarm.oga", "x.ogg",
                                 ".hidden.oga", "Funk.caf", "a.b.wav", "folder", "Zoo.aif"};
        QCOMPARE(f.cues.systemSoundNames(),
                 (QStringList{"a.b", "alarm", "basso", "Funk", "Glass", "Sosumi", "x", "Zoo"}));
        f.files.systemFolderReadable = false;
        QVERIFY(f.cues.systemSoundNames().isEmpty());
    }

    void namedSystemSoundForTheBusyPress()
    {
        Fixture f;
        QVERIFY(!f.cues.playSystemSound("Tink", 0.35));
        // The earlier miss must not be remembered, or the sound added now would stay silent. The
        // volume given by the caller is used as it is.
        f.addSound(systemPath("Tink.caf"), "tink");
        QVERIFY(f.cues.playSystemSound("Tink", 0.35));
        QCOMPARE(f.player.played, QStringList{"tink@0.35"});
    }
};

QTEST_GUILESS_MAIN(TestCueSounds)
#include "test_cue_sounds.moc"
