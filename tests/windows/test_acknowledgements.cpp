/*
 * Checks the acknowledgements text twice over: as a lookup in a folder and as the window that
 * shows it. The lookup rows put a file of a chosen kind at each of two places and expect the first
 * that holds readable, non-empty UTF-8. The window test shows, replaces, closes and reopens the
 * window, watching the foreground count after each of these but the last. The final test reads the
 * text of the source tree, so it needs SORBELIN_SOURCE_DIR in the environment.
 */
#include "WindowsHarness.h"

#include "windows/AcknowledgementsWindow.h"

#include <QTextBrowser>

namespace {

// Makes the parent folders first, since QFile does not create them and Resources/ is not there in
// a fresh temporary folder. A failed QVERIFY returns from this helper alone; the calling test is
// marked failed but runs on.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Needs an open window: window() is null after a close, and this dereferences it.
QString shownText(const AcknowledgementsWindow& acknowledgements)
{
    return acknowledgements.window()->findChild<QTextBrowser*>()->toPlainText();
}

}  // namespace

class TestAcknowledgements : public QObject {
    Q_OBJECT

private slots:
    // "R" is Resources/Acknowledgements.md, "T" the one at the top; "" none, "empty", a
    // folder in its place ("folder", which cannot be read), or bytes that are not UTF-8
    // ("latin1": the credits in ISO 8859-1, "cut": UTF-8 cut inside a character).
    void lookup_data()
    {
        QTest::addColumn<QString>("inResources");
        QTest::addColumn<QString>("atTop");
        QTest::addColumn<QString>("found");  // "-" for none
        QTest::newRow("in Resources") << "R" << "" << "R";
        QTest::newRow("both: Resources first") << "R" << "T" << "R";
        QTest::newRow("only at the top") << "" << "T" << "T";
        QTest::newRow("empty in Resources") << "empty" << "T" << "T";
        QTest::newRow("unreadable in Resources") << "folder" << "T" << "T";
        QTest::newRow("not UTF-8 in Resources") << "latin1" << "T" << "T";
        QTest::newRow("cut UTF-8 in Resources") << "cut" << "T" << "T";
        QTest::newRow("not UTF-8 anywhere") << "latin1" << "cut" << "-";
        QTest::newRow("neither") << "" << "" << "-";
        QTest::newRow("both empty") << "empty" << "empty" << "-";
    }
    void lookup()
    {
        QFETCH(QString, inResources);
        QFETCH(QString, atTop);
        QFETCH(QString, found);
        QTemporaryDir folder;
        const QDir root(folder.path());
        const auto place = [&](const QString& kind, const QString& path) {
            if (kind == "folder") {
                // A folder under the file's own name exists but cannot be opened as a file, so
                // this tests a failed read and not a missing file.
                root.mkpath(path);
            } else if (kind == "empty") {
                write(root.filePath(path), QByteArray());
            } else if (kind == "latin1") {
                // The literals are split because c is a hex digit: "\xe9crit" would be read as one
                // longer escape. In UTF-8, 0xe9 must be followed by continuation bytes, so the c
                // after it makes the text invalid.
                write(root.filePath(path), "Sorbelin \xe9" "crit \xe0 l'\xe9" "cran \x96 credits");
            } else if (kind == "cut") {
                // These are the first two bytes of a three-byte character such as the dash E2 80
                // 93, so the text ends before the character does.
                write(root.filePath(path), "Sorbelin \xe2\x80");
            } else if (!kind.isEmpty()) {
                // The kind itself starts the text, which tells the two files apart: "R – credits"
                // can only have come from Resources. The dash is not ASCII, so a wrong decoding
                // fails the comparison too.
                write(root.filePath(path), kind.toUtf8() + " – credits");
            }
        };
        place(inResources, QStringLiteral("Resources/Acknowledgements.md"));
        place(atTop, QStringLiteral("Acknowledgements.md"));
        const std::optional<QString> text = loadAcknowledgementsText(folder.path());
        if (found == "-") {
            QVERIFY(!text);
        } else {
            QCOMPARE(text, found + QStringLiteral(" – credits"));
        }
    }

    void oneWindowAtATimeReadAfreshEachTime()
    {
        WindowsHarness w;
        QTemporaryDir folder;
        const QString file = QDir(folder.path()).filePath(QStringLiteral("Acknowledgements.md"));
        write(file, "# Credits\n\n**PocketSphinx** by Carnegie Mellon University.\n");
        // The folder comes from a callback, not a fixed path, and must stay alive as long as the
        // window can be shown again.
        AcknowledgementsWindow acknowledgements(w.foreground, [&] { return folder.path(); }, nullptr);

        acknowledgements.showAcknowledgementsWindow();
        // A QPointer turns null when its widget is destroyed, which is how the test tells a
        // deleted window from a hidden one.
        QPointer<QWidget> first = acknowledgements.window();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->windowTitle(), QStringLiteral("Acknowledgements"));
        QCOMPARE(first->size(), QSize(560, 480));
        QCOMPARE(first->minimumSize(), QSize(420, 320));
        // Rendered: the Markdown marks are gone, the words stay.
        QCOMPARE(shownText(acknowledgements), QStringLiteral("Credits\nPocketSphinx by Carnegie Mellon University."));
        QCOMPARE(w.count(), 1);

        acknowledgements.showAcknowledgementsWindow();
        // Waits with the event loop running, since the old window may be deleted later than the
        // call that replaces it. The count must still be 1: the new window adds one and the old
        // one gives its own back.
        QTRY_VERIFY(!first);
        QVERIFY(acknowledgements.window()->isVisible());
        QCOMPARE(w.count(), 1);

        QPointer<QWidget> second = acknowledgements.window();
        QVERIFY(second->close());
        QTRY_VERIFY(!second);
        QVERIFY(!acknowledgements.window());
        QCOMPARE(w.count(), 0);

        // With the file gone, text kept from the first showing would still appear; the fallback
        // message proves that the file is read again.
        QVERIFY(QFile::remove(file));
        acknowledgements.showAcknowledgementsWindow();
        QCOMPARE(shownText(acknowledgements), QStringLiteral("Acknowledgements could not be loaded."));
    }

    void theShippedTextIsFound()
    {
        // The program's resources in the source tree are what the build copies beside it.
        const QString resources = qEnvironmentVariable("SORBELIN_SOURCE_DIR") + QStringLiteral("/resources");
        const std::optional<QString> text = loadAcknowledgementsText(resources);
        QVERIFY(text);
        for (const char* credit : {"PocketSphinx", "Qt 6", "QCoro", "ICU", "FFmpeg", "PulseAudio", "pill"}) {
            QVERIFY2(text->contains(QString::fromUtf8(credit)), credit);
        }
    }
};

QTEST_MAIN(TestAcknowledgements)
#include "test_acknowledgements.moc"
