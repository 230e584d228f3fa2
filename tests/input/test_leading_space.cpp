/*
 * Table-driven checks of the functions that fit a piece of text to what stands before the caret:
 * whether it needs a space in front, whether the context starts a sentence, whether a word begins
 * with the pronoun I, and how the first letter's case changes. Qt Test pairs a slot with the slot
 * of the same name plus _data, calls the data slot first to fill the table, then runs the test
 * slot once per row, where QFETCH reads the columns by name. The functions get their whole input
 * as arguments, so rows share no state.
 */
#include "input/LeadingSpace.h"

#include <QtTest>

namespace {
// The context column is a plain QString and cannot hold an absent optional. The empty string is
// already taken, since it means a context that was read and starts a sentence, so a text that no
// row uses as real context marks the absent case; caseToContext() turns it into std::nullopt.
const QString none = QStringLiteral("<none>");  // stands for an unreadable context
}

class TestLeadingSpace : public QObject {
    Q_OBJECT

private slots:
    void leadingSpace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<bool>("checkOpeners");
        QTest::addColumn<QString>("result");
        QTest::newRow("after a letter") << "this" << "d" << true << " this";
        QTest::newRow("after a digit") << "this" << "7" << true << " this";
        QTest::newRow("after a period") << "This" << "." << true << " This";
        QTest::newRow("after a space") << "this" << " " << true << "this";
        QTest::newRow("after a tab") << "this" << "\t" << true << "this";
        QTest::newRow("after a newline") << "this" << "\n" << true << "this";
        QTest::newRow("after CR LF") << "this" << "\r\n" << true << "this";
        QTest::newRow("after a no-break space") << "this" << "\u00A0" << true << "this";
        // Empty text must stay empty, or inserting nothing would leave a stray space.
        QTest::newRow("empty text") << "" << "d" << true << "";
        QTest::newRow("text starts with a space") << " this" << "d" << true << " this";
        QTest::newRow("text starts with a newline") << "\nthis" << "d" << true << "\nthis";
        QTest::newRow("text starts with a comma") << ", then" << "d" << true << ", then";
        QTest::newRow("text starts with a period") << "." << "d" << true << ".";
        QTest::newRow("text starts with a closing parenthesis") << ") so" << "d" << true << ") so";
        QTest::newRow("text starts with a question mark") << "?" << "d" << true << "?";
        QTest::newRow("text starts with an opening parenthesis") << "(so" << "d" << true << " (so";
        QTest::newRow("after an opening parenthesis at the caret") << "so" << "(" << true << "so";
        QTest::newRow("after a quotation mark at the caret") << "so" << "\"" << true << "so";
        QTest::newRow("after a left double quotation mark") << "so" << "\u201C" << true << "so";
        QTest::newRow("after a corner bracket") << "so" << "\u300C" << true << "so";
        QTest::newRow("after a guillemet") << "so" << "\u00AB" << true << "so";
        QTest::newRow("after a backtick") << "so" << "`" << true << "so";
        // With checkOpeners false the previous character is the end of an earlier paste, not the
        // one at the caret. An opener then no longer suppresses the space: "(" gives "so" in the
        // row above with true, but " so" here. White space still suppresses it, as the next row
        // shows.
        QTest::newRow("opener from the previous paste") << "so" << "(" << false << " so";
        QTest::newRow("space from the previous paste") << "so" << " " << false << "so";
        QTest::newRow("after a closing bracket") << "so" << "]" << true << " so";
        QTest::newRow("after an emoji") << "so" << "😀" << true << " so";
        // Every member of the two sets, and neighbours that are not members.
        QTest::newRow("text starts with a semicolon") << "; so" << "d" << true << "; so";
        QTest::newRow("text starts with a colon") << ": so" << "d" << true << ": so";
        QTest::newRow("text starts with an exclamation mark") << "!" << "d" << true << "!";
        // Unlike ")", the closing bracket is not in the set of marks that go without a space, so
        // it gets one.
        QTest::newRow("text starts with a closing bracket") << "] so" << "d" << true << " ] so";
        // The set is compared with the whole first character. A period with U+0301 forms one
        // character that differs from a plain period, so the space is added.
        QTest::newRow("text starts with a period and a combining mark") << ".\u0301" << "d" << true << " .\u0301";
        QTest::newRow("after a bracket") << "so" << "[" << true << "so";
        QTest::newRow("after a brace") << "so" << "{" << true << "so";
        QTest::newRow("after a less-than sign") << "so" << "<" << true << "so";
        QTest::newRow("after an apostrophe") << "so" << "'" << true << "so";
        QTest::newRow("after a left single quotation mark") << "so" << "\u2018" << true << "so";
        QTest::newRow("after a single guillemet") << "so" << "\u2039" << true << "so";
        QTest::newRow("after a white corner bracket") << "so" << "\u300E" << true << "so";
        QTest::newRow("after a right double quotation mark") << "so" << "\u201D" << true << " so";
        QTest::newRow("after a closing guillemet") << "so" << "\u00BB" << true << " so";
        QTest::newRow("after a line separator") << "so" << "\u2028" << true << "so";
        QTest::newRow("after an ideographic space") << "so" << "\u3000" << true << "so";
    }

    void leadingSpace()
    {
        QFETCH(QString, text);
        QFETCH(QString, previous);
        QFETCH(bool, checkOpeners);
        QFETCH(QString, result);
        QCOMPARE(LeadingSpace::apply(text, previous, checkOpeners), result);
    }

    // Trailing white space is skipped first, and a line break found in it is enough for a start.
    // Then closing quotes and brackets are skipped, and what is left must be empty or end in a
    // mark such as a period. The row with “this.” loses its space, then the parenthesis, then the
    // right quote, and ends in a period: true.
    void sentenceStart_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<bool>("starts");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("only white space") << "   \t" << true;
        QTest::newRow("newline") << "Hello\n" << true;
        QTest::newRow("newline then spaces") << "Hello\n  " << true;
        QTest::newRow("line separator") << "Hello\u2028" << true;
        QTest::newRow("CR LF") << "Hello\r\n" << true;
        QTest::newRow("period") << "Hello." << true;
        QTest::newRow("period and space") << "Hello world. " << true;
        QTest::newRow("ellipsis") << "Wait…" << true;
        QTest::newRow("question mark and spaces") << "Why?  " << true;
        QTest::newRow("period, closing quote, space") << "He said \"go.\" " << true;
        QTest::newRow("period, right quote, parenthesis") << "(See “this.”) " << true;
        QTest::newRow("word") << "Hello world" << false;
        QTest::newRow("word and space") << "Hello " << false;
        QTest::newRow("comma and space") << "Hello, " << false;
        QTest::newRow("word, closing parenthesis, space") << "(like this) " << false;
        // White space is not skipped a second time: behind the trailing space and the quote comes
        // another space, not the period, so the answer is false.
        QTest::newRow("period, space, closing quote, space") << "Done. \" " << false;
        QTest::newRow("closing mark only") << "\"" << true;
        QTest::newRow("digit") << "Chapter 3" << false;
        QTest::newRow("opening parenthesis") << "Hello (" << false;
        QTest::newRow("next line") << "Hello\u0085" << true;
        QTest::newRow("line tabulation") << "Hello\u000B" << true;
        QTest::newRow("form feed") << "Hello\u000C" << true;
        QTest::newRow("paragraph separator") << "Hello\u2029" << true;
        QTest::newRow("period, right single quote, space") << "He said \u2018go.\u2019 " << true;
        QTest::newRow("period, apostrophe") << "'go.'" << true;
        QTest::newRow("period, bracket, brace") << "[x {y.}] " << true;
        QTest::newRow("period, closing guillemet") << "\u00ABFin.\u00BB " << true;
        QTest::newRow("ellipsis, closing guillemet") << "\u2026\u00BB" << true;
        QTest::newRow("period with a combining mark") << "Hello.\u0301 " << false;
        QTest::newRow("ideographic full stop") << "\u3002 " << false;
        QTest::newRow("no-break space after a period") << "Hi.\u00A0" << true;
        QTest::newRow("emoji") << "Done \U0001F600 " << false;
    }

    void sentenceStart()
    {
        QFETCH(QString, context);
        QFETCH(bool, starts);
        QCOMPARE(contextStartsSentence(context), starts);
    }

    void pronounI_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("pronoun");
        QTest::newRow("I") << "I" << true;
        QTest::newRow("I'm") << "I'm" << true;
        QTest::newRow("I’ll") << "I’ll" << true;
        QTest::newRow("I’d") << "I’d" << true;
        QTest::newRow("It") << "It" << false;
        QTest::newRow("If") << "If" << false;
        QTest::newRow("In") << "In" << false;
        QTest::newRow("lower i") << "i" << false;
        QTest::newRow("empty") << "" << false;
    }

    void pronounI()
    {
        QFETCH(QString, word);
        QFETCH(bool, pronoun);
        QCOMPARE(beginsWithPronounI(word), pronoun);
    }

    void caseToContext_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("result");
        // Sentence start.
        QTest::newRow("start: lowercase becomes uppercase") << "this works" << "" << "This works";
        QTest::newRow("start after period and space") << "this works" << "Hello world. " << "This works";
        QTest::newRow("start after newline") << "ok" << "Hello\n" << "Ok";
        QTest::newRow("start after white space only") << "ok" << "  " << "Ok";
        QTest::newRow("start: uppercase stays") << "This" << "" << "This";
        QTest::newRow("start: iPhone becomes IPhone") << "iPhone is here" << "" << "IPhone is here";
        // The full case mapping is used, so one letter may become two and the result can be longer
        // than the input. The ligature row below likewise gives "FI" plus "ne".
        QTest::newRow("start: ß becomes SS") << "ßtraße" << "" << "SStraße";
        QTest::newRow("start: caseless letter") << "東京" << "" << "東京";
        // Mid-sentence.
        QTest::newRow("mid: Hello becomes hello") << "Hello there" << "I said " << "hello there";
        QTest::newRow("mid: A becomes a") << "A cat" << "I saw " << "a cat";
        QTest::newRow("mid: It becomes it") << "It works" << "and " << "it works";
        QTest::newRow("mid: I stays") << "I think" << "and " << "I think";
        QTest::newRow("mid: I'm stays") << "I'm here" << "and " << "I'm here";
        QTest::newRow("mid: I’ll stays") << "I’ll go" << "and " << "I’ll go";
        QTest::newRow("mid: IBM stays") << "IBM called" << "then " << "IBM called";
        // The apostrophe does not end the word, so the capital B is found and the O stays. In
        // "Don't" the letters after the D are lowercase and the D is lowered.
        QTest::newRow("mid: O'Brien stays") << "O'Brien came" << "then " << "O'Brien came";
        QTest::newRow("mid: iPhone stays") << "iPhone" << "my " << "iPhone";
        QTest::newRow("mid: lowercase stays") << "hello" << "say " << "hello";
        QTest::newRow("mid: apostrophe word lowercased") << "Don't go" << "so " << "don't go";
        QTest::newRow("mid: letter then apostrophe only stays") << "A' b" << "so " << "A' b";
        QTest::newRow("mid: word with caseless letter stays") << "A東 b" << "so " << "A東 b";
        QTest::newRow("mid: Éclair becomes éclair") << "Éclair" << "an " << "éclair";
        QTest::newRow("mid after closing parenthesis") << "Then" << "(like this) " << "then";
        // Digits and hyphens end the word: "Route66" is judged as "Route", and "A-side" as the
        // single letter "A", which is lowered.
        QTest::newRow("mid: word ends at a digit") << "Route66" << "take " << "route66";
        QTest::newRow("mid: word ends at a hyphen") << "A-side" << "the " << "a-side";
        QTest::newRow("mid: Σ becomes σ") << "\u03A3 is" << "so " << "\u03C3 is";
        QTest::newRow("mid: decomposed É") << "E\u0301cole" << "an " << "e\u0301cole";
        QTest::newRow("start: decomposed é") << "e\u0301cole" << "" << "E\u0301cole";
        // Both letters are surrogate pairs in UTF-16, so the case change must work on code points:
        // U+10400 becomes U+10428, and U+1042F is lowercase already.
        QTest::newRow("mid: letter outside the basic plane")
            << "\U00010400\U0001042F x" << "so " << "\U00010428\U0001042F x";
        QTest::newRow("start: ligature becomes two letters") << "\uFB01ne" << "" << "FIne";
        // U+01C5 is a titlecase letter, neither upper nor lower case, and is kept in both
        // directions.
        QTest::newRow("mid: titlecase letter stays") << "\u01C5emal" << "so " << "\u01C5emal";
        QTest::newRow("start: titlecase letter stays") << "\u01C5emal" << "" << "\u01C5emal";
        // Never changed.
        QTest::newRow("no context") << "hello" << none << "hello";
        QTest::newRow("no context, capital") << "Hello" << none << "Hello";
        QTest::newRow("empty text") << "" << "" << "";
        // Only the first character is considered. No search is made for a later letter, so "3
        // cats" does not become "3 Cats".
        QTest::newRow("digit first") << "3 cats" << "" << "3 cats";
        QTest::newRow("quotation mark first") << "\"hi\"" << "" << "\"hi\"";
        QTest::newRow("emoji first") << "😀 hi" << "" << "😀 hi";
        QTest::newRow("emoji first mid-sentence") << "😀 Hi" << "so " << "😀 Hi";
    }

    void caseToContext()
    {
        QFETCH(QString, text);
        QFETCH(QString, context);
        QFETCH(QString, result);
        const auto ctx = context == none ? std::nullopt : std::optional<QString>(context);
        QCOMPARE(matchCaseToContext(text, ctx), result);
    }

    void characters()
    {
        // The thumb and its skin tone are two code points and four UTF-16 units, yet one
        // character; taking a single QChar would cut a surrogate pair in half.
        QCOMPARE(firstCharacter(QStringLiteral("👍🏽 ok")), QStringLiteral("👍🏽"));
        QCOMPARE(lastCharacter(QStringLiteral("ok e\u0301")), QStringLiteral("e\u0301"));
        QCOMPARE(lastCharacter(QStringLiteral("line\r\n")), QStringLiteral("\r\n"));
        QCOMPARE(lastCharacter(QString()), QString());
    }
};

// A QCoreApplication is enough here, so no display is needed. The .moc include that follows is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLeadingSpace)
#include "test_leading_space.moc"
