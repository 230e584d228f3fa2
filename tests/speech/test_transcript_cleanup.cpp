/*
 * Feeds raw recognizer text to WhisperTranscriber::cleanTranscript and compares the result with
 * the expected transcript. The rows fall into four groups: model markers, known noise tags, other
 * bracketed groups and white space. Qt Test runs the data function first and then the test once
 * for each row, so a new case needs only a new row.
 */
#include "speech/WhisperTranscriber.h"

#include <QtTest>

class TestTranscriptCleanup : public QObject {
    Q_OBJECT

private slots:
    void cleansModelOutput_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");

        QTest::newRow("end-of-text tag between words") << "  Hello <|endoftext|>  world  " << "Hello world";
        QTest::newRow("marker run before the text")
            << "<|startoftranscript|><|en|><|transcribe|><|notimestamps|> Hello there.<|endoftext|>"
            << "Hello there.";
        // Both markers between the sentences go, and the blanks around them shrink to a single
        // one.
        QTest::newRow("timestamp markers") << "<|0.00|> One. <|2.40|><|2.40|> Two.<|5.00|>" << "One. Two.";
        QTest::newRow("tag alone") << "<|endoftext|>" << "";
        // A marker's inside may hold no further pipe, so this text passes through untouched.
        QTest::newRow("pipe inside angle brackets is no tag") << "a <|b|c|> d" << "a <|b|c|> d";

        QTest::newRow("blank audio, capitals and underscore") << "[BLANK_AUDIO]" << "";
        QTest::newRow("blank audio, space") << "[blank audio]" << "";
        QTest::newRow("blank audio, joined") << "(blankaudio)" << "";
        QTest::newRow("blank audio, run of blanks and underscores") << "[Blank _ _Audio]" << "";
        QTest::newRow("silence with inner spaces") << "[ silence ]" << "";
        QTest::newRow("music in parentheses") << "(Music)" << "";
        QTest::newRow("noise in capitals") << "[NOISE]" << "";
        // A known noise tag goes even in the middle of a sentence, unlike the unknown groups
        // further down.
        QTest::newRow("inaudible between words") << "I said [inaudible] again" << "I said again";
        QTest::newRow("noise tags around words") << "[MUSIC] Hello (silence) world [BLANK_AUDIO]" << "Hello world";
        QTest::newRow("mixed brackets are no tag") << "We [music) go" << "We [music) go";

        // An unknown group is dropped only when nothing but such groups makes up the text; next to
        // spoken words it may be part of what was said.
        QTest::newRow("unknown word alone") << "[Applause]" << "";
        QTest::newRow("several unknown groups") << "[Applause] (laughter)" << "";
        QTest::newRow("two words in a group alone") << "[musical interlude]" << "";
        QTest::newRow("group after a word stays") << "Thanks [musical interlude]" << "Thanks [musical interlude]";
        QTest::newRow("group next to words stays") << "Hello (laughs)" << "Hello (laughs)";
        QTest::newRow("known word with more inside stays") << "[music playing] Hello" << "[music playing] Hello";
        QTest::newRow("nested brackets stay") << "[a [b]]" << "[a [b]]";
        QTest::newRow("empty brackets stay") << "[]" << "[]";
        QTest::newRow("groups separated by a newline") << "[Applause]\n(cheering)" << "";

        QTest::newRow("tabs and newlines") << "one\ttwo\n\nthree\r\nfour" << "one two three four";
        // White space here means the Unicode kind, not only the ASCII blanks: U+00A0 counts
        // between words, U+000B and U+0085 at the ends.
        QTest::newRow("no-break space") << QString::fromUtf8("one\u00a0\u00a0two") << "one two";
        QTest::newRow("vertical tab and next line at the ends") << QString::fromUtf8("\u000bword\u0085") << "word";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only blanks") << " \t\n " << "";
        QTest::newRow("plain text unchanged") << "Ship it, Bob." << "Ship it, Bob.";
    }

    void cleansModelOutput()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        QCOMPARE(WhisperTranscriber::cleanTranscript(raw), expected);
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestTranscriptCleanup)
#include "test_transcript_cleanup.moc"
