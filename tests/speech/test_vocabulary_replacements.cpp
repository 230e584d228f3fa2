/*
 * Checks how a transcript is rewritten by a list of find-and-replace rules. Three kinds of check
 * build on each other: tables with a written expected text, tables where the dispatched expression
 * must give the same text as the plain one, and tables plus 1500 generated cases where
 * VocabularyStore::applyReplacements must agree with that plain expression. The string pairs of a
 * row become rules through rulesOf; generatedCase builds its own. The remaining tests call the
 * steps around a removal directly, then edit a rule list between calls and run two lists on two
 * threads.
 */
#include "speech/ReplacementExpression.h"
#include "speech/VocabularyStore.h"

#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Rules written as from, to, from, to, ...
QList<VocabularyReplacement> rulesOf(const QStringList& pairs)
{
    QList<VocabularyReplacement> rules;
    // Requiring a partner at i + 1 drops a last string that has none: {"a", "1", "b"} gives one
    // rule. An empty list gives none, as 0 + 1 < 0 is false.
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        // Ids are made anew on each call, so two lists built from the same pairs are equal in
        // their texts but not in their ids.
        rules.append({QUuid::createUuid(), pairs[i], pairs[i + 1]});
    }
    return rules;
}

// Characters where matching without regard to case is easy to get wrong: foldings that grow
// (sharp s, ligatures, dotted capital I, Greek with iota subscript), foldings from other
// letters (Kelvin sign, long s, final sigma), a combining iota that counts as a letter on the
// boundary, other combining marks, numbers that are not digits, cased symbols that are not
// letters, characters outside the basic plane, and the blanks and breaks between words.
const QStringList kRuleCharacters = {
    "a", "b", "A", "s", "S", "ss", "ß", "ẞ", "k", "K", "\u212a", "\u017f", "f", "i", "I", "fi", "ﬁ", "İ", "ı",
    "i\u0307", "\u0345", "ι", "Ι", "ᾈ", "ᾀ", "ἀ", "é", "e\u0301", "1", "Ⅰ", "ⅰ", ".", "'", "-", "(", "$", "\\",
    "Ⓐ", "ⓐ", "ǅ", "Ǆ", "ǆ", "Σ", "σ", "ς", "𐐀", "𐐨", "😀", "ΰ", "\u0390", "ŉ", "\u02bcn", "日"};
// The single blank is listed three times and so is drawn 3 times in 13. Without it the pieces of a
// generated text would mostly run together, and rules that match whole words only would seldom
// apply.
const QStringList kTextOnlyCharacters = {" ", " ", " ", "  ", "\t", "\n", "\u00a0", ",", ".", "x", "Z", "\u0301", "2"};

// Draws one entry with equal chance. The list must not be empty, since there would be no index to
// draw; the callers pass the constant lists above or an alphabet of at least three entries.
QString pick(QRandomGenerator& random, const QStringList& from)
{
    return from[random.bounded(int(from.size()))];
}

// Joins one to three picks. A pick can itself be several characters, such as "ss" or "fi", so a
// word may be longer than three.
QString wordOf(QRandomGenerator& random, const QStringList& alphabet)
{
    QString word;
    for (int length = 1 + random.bounded(3); length > 0; --length) {
        word += pick(random, alphabet);
    }
    return word;
}

// The find text as a speaker's transcript might have it: any case, any blanks between words.
QString spokenAs(QRandomGenerator& random, const QString& from)
{
    QString spoken;
    // Splitting at the blank and dropping empty parts lets the case and the separator be chosen
    // anew for each word, so one phrase can come out as "AB \tab".
    for (const QString& word : from.split(u' ', Qt::SkipEmptyParts)) {
        if (!spoken.isEmpty()) {
            // The line break is among the separators on purpose: a phrase does not match across
            // one, so a generated text also holds phrases that look right and must stay as they
            // are.
            spoken += QStringList({" ", "\t", "  ", " \t", "\n"})[random.bounded(5)];
        }
        // Changing the case can change the length: upper-casing "ß" gives "SS". The text then
        // differs from its rule in more than case, which is where two ways of matching are most
        // likely to part.
        switch (random.bounded(4)) {
        case 0: spoken += word.toUpper(); break;
        case 1: spoken += word.toLower(); break;
        case 2: spoken += word.toCaseFolded(); break;
        default: spoken += word; break;
        }
    }
    return spoken;
}

// One input for both passes. The order of the rules is part of the case, because among equals the
// earlier rule wins.
struct GeneratedCase {
    QList<VocabularyReplacement> rules;
    QString text;
};

// Rules that share words and beginnings, now and then twice the same find text, and a text
// made of their find texts, parts of them and characters around them.
GeneratedCase generatedCase(QRandomGenerator& random)
{
    GeneratedCase generated;
    // A few characters per case, so that rules often share beginnings and meet in the text.
    QStringList alphabet;
    // Three to six picks, which may repeat, so the alphabet can hold fewer different entries than
    // it has places.
    for (int count = 3 + random.bounded(4); count > 0; --count) {
        alphabet.append(pick(random, kRuleCharacters));
    }
    QStringList words;
    for (int count = 2 + random.bounded(5); count > 0; --count) {
        words.append(wordOf(random, alphabet));
    }
    // At least one rule is made, and the text below depends on that: it draws an index into the
    // rules, which an empty list could not supply.
    for (int count = 1 + random.bounded(7); count > 0; --count) {
        QString from;
        for (int length = 1 + random.bounded(3); length > 0; --length) {
            // A blank goes before each word but the first, so the find text has one to three words
            // with single blanks between them.
            from += (from.isEmpty() ? QString() : QStringLiteral(" ")) + words[random.bounded(int(words.size()))];
        }
        // One rule in four repeats an earlier find text to exercise the order among rules of the
        // same key. The first rule has nothing to repeat, hence the check for an empty list.
        if (random.bounded(4) == 0 && !generated.rules.isEmpty()) {
            from = generated.rules[random.bounded(int(generated.rules.size()))].from;
        }
        // About a third of the rules are removals. The others insert their own place in the list,
        // so the third rule gives "<2>" and a failing case shows by its output which rule was
        // applied.
        const QString to = random.bounded(3) == 0 ? QString() : QStringLiteral("<%1>").arg(generated.rules.size());
        generated.rules.append({QUuid::createUuid(), from, to});
    }
    // Zero to eight pieces; zero leaves the text empty, which is a case of its own.
    for (int pieces = random.bounded(9); pieces > 0; --pieces) {
        // Two of the four numbers lead to a find text, so about half of the pieces are things a
        // rule may match. The rest supply neighbours that bind or bound a match.
        switch (random.bounded(4)) {
        case 0:
        case 1: generated.text += spokenAs(random, generated.rules[random.bounded(int(generated.rules.size()))].from); break;
        case 2: generated.text += pick(random, alphabet); break;
        default: generated.text += pick(random, kTextOnlyCharacters); break;
        }
    }
    return generated;
}

QString described(const GeneratedCase& generated)
{
    QStringList rules;
    for (const VocabularyReplacement& rule : generated.rules) {
        // Both texts go into one call of arg, which fills the two places in a single pass. With
        // chained calls, a place marker inside a find text would be filled as well.
        rules.append(QStringLiteral("'%1' -> '%2'").arg(rule.from, rule.to));
    }
    return QStringLiteral("rules %1, text '%2'").arg(rules.join(u", "), generated.text);
}

}  // namespace

// Qt Test runs a slot once for each row of the slot with the same name and _data at its end. A
// column's name and type must match the QFETCH that reads it.
class TestVocabularyReplacements : public QObject {
    Q_OBJECT

private slots:
    void applyReplacements_data()
    {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // Without a removal nothing is tidied: leading, double and trailing blanks all come back.
        // Compare the row on tidying further down, where one removal changes that.
        QTest::newRow("no rules keep the spacing") << QStringList() << "  a  b \n" << "  a  b \n";
        // Both find texts are blank and so have no key. Were they used, an empty pattern would
        // match between characters.
        QTest::newRow("blank find texts are skipped") << QStringList({"", "x", " \t ", "y"}) << " a  b" << " a  b";
        QTest::newRow("phrase in the middle") << QStringList({"gonna", "going to"}) << "I'm gonna go"
                                              << "I'm going to go";
        QTest::newRow("inserted as stored, no capital without a removal")
            << QStringList({"gonna", "going to"}) << "Gonna try" << "going to try";
        // The "5" of "cat5" binds like a letter, while the apostrophe and the parentheses do not,
        // so "cat's" and "(cat)" change.
        QTest::newRow("whole words only") << QStringList({"cat", "dog"}) << "concat catalog cat5 cat's (cat)"
                                          << "concat catalog cat5 dog's (dog)";
        QTest::newRow("phrase across spaces and tabs, any case")
            << QStringList({"new york", "NYC"}) << "New York, new   york, NEW\tYORK"
            << "NYC, NYC, NYC";
        QTest::newRow("phrase not across a line break") << QStringList({"new york", "NYC"}) << "new\nyork"
                                                        << "new\nyork";
        // At "New York" both rules fit and the longer is taken, though it is listed second. At
        // "new ideas" only the shorter one fits.
        QTest::newRow("longer rule first whatever its place")
            << QStringList({"new", "old", "new york", "NYC"}) << "New York and new ideas" << "NYC and old ideas";
        // "Foo" and "foo" have the same key, so the second rule never applies, not even where the
        // text is spelled exactly like it.
        QTest::newRow("same key: the earlier rule wins") << QStringList({"Foo", "A", "foo", "B"}) << "foo FOO"
                                                         << "A A";
        QTest::newRow("stored find text with extra blanks still matches")
            << QStringList({"  new \t york ", "NYC"}) << "new york" << "NYC";

        QTest::newRow("removal with a following comma") << QStringList({"um", ""}) << "Um, I think so."
                                                        << "I think so.";
        // The removed stretch is "um, " at 6, four characters long. The comma after "Well" stays
        // and now stands before "okay".
        QTest::newRow("removal between commas") << QStringList({"um", ""}) << "Well, um, okay." << "Well, okay.";
        QTest::newRow("removal takes the full stop and the blank before")
            << QStringList({"um", ""}) << "so um." << "so";
        // The text began with a capital and the removal took it away, so the first letter of what
        // is left is raised. The row "no capital restored" shows the other side: "um okay" began
        // in lower case and stays so.
        QTest::newRow("removal restores the capital") << QStringList({"um", ""}) << "Um hello there"
                                                      << "Hello there";
        QTest::newRow("removal at the end") << QStringList({"um", ""}) << "hello um" << "hello";
        QTest::newRow("removal twice in a row") << QStringList({"um", ""}) << "um um hello" << "hello";
        QTest::newRow("removal before a line break keeps the break")
            << QStringList({"um", ""}) << "a um\nb" << "a\nb";
        // One removal is enough to collapse the unrelated double blank after "one" and to trim the
        // final line break.
        QTest::newRow("removal tidies other double spaces and trims")
            << QStringList({"um", ""}) << "one  two um three\n" << "one two three";
        // "um, " goes first and then "uh.", so nothing is left over, neither punctuation nor a
        // blank.
        QTest::newRow("everything removed") << QStringList({"um", "", "uh", ""}) << "um, uh." << "";
        QTest::newRow("no capital restored for a lower-case start")
            << QStringList({"um", ""}) << "um okay" << "okay";

        // The user's text is literal in the pattern, whatever it holds.
        QTest::newRow("plus signs") << QStringList({"c++", "C++"}) << "I write c++ daily" << "I write C++ daily";
        QTest::newRow("a dot matches only a dot") << QStringList({"a.b", "X"}) << "a.b axb" << "X axb";
        // In a pattern quoted from backslash-Q to backslash-E, the find text's own backslash-E
        // would end the quotation and leave ".*" active. The last words of the text would then be
        // swallowed, so they are there to show it.
        QTest::newRow("backslash-E cannot end a quotation")
            << QStringList({"x\\E.*", "Y"}) << "x\\E.* and xE and x\\Eanything" << "Y and xE and x\\Eanything";
        QTest::newRow("backslash-Q and a bracket") << QStringList({"\\Q[a", "Z"}) << "\\Q[a [a" << "Z [a";
        QTest::newRow("group reference in the replacement is literal")
            << QStringList({"money", "$1 and \\0"}) << "money talks" << "$1 and \\0 talks";
        QTest::newRow("dollar in the find text") << QStringList({"$1", "one dollar"}) << "pay $1 now"
                                                 << "pay one dollar now";
        // As alternatives, "a" and "b" would match alone; as a group, "(x)" would match a bare
        // "x". The single letters in the text must therefore stay.
        QTest::newRow("alternation bar and parentheses") << QStringList({"a|b", "c", "(x)", "y"})
                                                         << "a|b a b (x) x" << "c a b y x";

        QTest::newRow("accented word, any case") << QStringList({"café", "coffee"}) << "Un CAFÉ, un café."
                                                 << "Un coffee, un coffee.";
        // Only letters and numbers bind a match; a combining mark is neither.
        QTest::newRow("combining mark after a match is a boundary")
            << QStringList({"cafe", "X"}) << "cafe\u0301 cafe" << "X\u0301 X";
        // The engine folds "SS" and "ß" together, lower-casing does not: such a match has no
        // rule of its key and stays as it was.
        QTest::newRow("sharp s matched by folding stays") << QStringList({"straße", "street"})
                                                          << "STRASSE Straße" << "STRASSE street";
        // Capital sigma is the upper case of both the middle and the final form. The find text
        // ends in the final form, so the match has to bring both to one letter.
        QTest::newRow("Greek words") << QStringList({"λόγος", "logos"}) << "ΛΌΓΟΣ λόγος" << "logos logos";
        QTest::newRow("Cyrillic removal restores a capital") << QStringList({"ну", ""}) << "Ну привет"
                                                             << "Привет";
        QTest::newRow("letters of another script are word characters")
            << QStringList({"ok", "fine"}) << "okжок ok" << "okжок fine";
        // In "v22" a digit follows the match and in "2v2" one stands before it; either is enough
        // to prevent a replacement.
        QTest::newRow("digits are word characters") << QStringList({"v2", "version two"}) << "v2 v22 2v2"
                                                    << "version two v22 2v2";
    }

    void applyReplacements()
    {
        QFETCH(QStringList, rules);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(VocabularyStore::applyReplacements(text, rulesOf(rules)), expected);
    }

    // The expression the engine runs is written for speed; it must find what the plain
    // expression finds, also where case folding changes the length of a character.
    void dispatchedExpressionMatchesThePlainOne_data()
    {
        // There is no column for an expected text: the plain form's result takes its place, so a
        // row needs only rules and a text worth comparing.
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("text");
        QTest::newRow("sharp s against double s") << QStringList({"ss", "1", "strasse", "2", "ß", "3"})
                                                  << "ß SS Straße STRASSE ẞ";
        QTest::newRow("Kelvin sign and long s") << QStringList({"k", "1", "sun", "2"}) << "\u212a \u017fun K";
        QTest::newRow("ligatures") << QStringList({"fi", "1", "file", "2", "ﬁle", "3"}) << "ﬁle file ﬁ FI";
        QTest::newRow("dotted capital I") << QStringList({"i̇stanbul", "1", "istanbul", "2"})
                                          << "İstanbul ISTANBUL istanbul";
        // U+0345 folds to the letter iota, unlike the acute accent in the "cafe" row above, so the
        // rows place it on both sides of a word.
        QTest::newRow("iota subscript next to a word") << QStringList({"ab", "1", "a", "2"})
                                                       << "ab\u0345 \u0345ab a\u0345 ab";
        // The rules are beginnings of one another, so picking the branch by the first letter is
        // not enough. "mq" enters that branch and fits none of them.
        QTest::newRow("many rules of one first letter")
            << QStringList({"ma", "1", "mab", "2", "mabc", "3", "mb", "4", "m", "5", "m x", "6"})
            << "m ma mab mabc mb m x M\tX mq";
        // "eta" is also the end of "beta", "zeta" and the middle of "theta", but may be removed
        // only where it stands alone.
        QTest::newRow("rules of many first letters")
            << QStringList({"alpha", "1", "beta", "2", "gamma", "3", "delta", "4", "epsilon", "5", "zeta", "6",
                            "eta", "", "theta iota", "8", "kappa", "9"})
            << "Alpha beta GAMMA x delta, epsilon zeta eta. Theta\tiota kappa lambda";
        QTest::newRow("rules absent from the text") << QStringList({"zebra", "1", "yak", "2", "um", ""})
                                                    << "Um the text has none of them";
        // Removing the first "a" also takes the comma and the blank, positions 0 to 2, so the next
        // match, "b" at 3, begins exactly where the removed stretch ends.
        QTest::newRow("removal overlapping a later match") << QStringList({"a", "", "b", "B"}) << "a, b a.b";
    }

    void dispatchedExpressionMatchesThePlainOne()
    {
        QFETCH(QStringList, rules);
        QFETCH(QString, text);
        const auto list = rulesOf(rules);
        // The same list goes to both calls, so the form of the expression is the only difference
        // between them.
        QCOMPARE(applyReplacementsWith(text, list, ReplacementExpressionForm::dispatched),
                 applyReplacementsWith(text, list, ReplacementExpressionForm::plain));
    }

    // The pass runs on a table of the rules' words; the engine's expression, as the rules
    // describe it, is the reference it must agree with.
    void wordTableFindsWhatTheExpressionFinds_data()
    {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("text");
        QTest::newRow("sharp s against double s") << QStringList({"ss", "1", "strasse", "2", "ß", "3"})
                                                  << "ß SS Straße STRASSE ẞ";
        // "ß" folds to "ss", so one character of the text answers for two of the rule. As the last
        // character it has to do so with no text left after it.
        QTest::newRow("growing folding as the last character")
            << QStringList({"ss", "1", "fi", "2", "aß", "3", "ß", "4", "ﬁ", "5"}) << "a ß ß";
        QTest::newRow("growing folding last, after a blank") << QStringList({"s s", "1", "ss", "2", "s ß", "3"})
                                                             << "s ß";
        // Folded, "ß" begins with "s" and "ﬁ" with "f". The rules ask for that first half only, so
        // this shows whether half a character is treated alike by both.
        QTest::newRow("growing folding last, first code point only") << QStringList({"s", "1", "f", "2"})
                                                                     << "ß ﬁ";
        QTest::newRow("Kelvin sign and long s") << QStringList({"k", "1", "sun", "2"}) << "\u212a \u017fun K";
        QTest::newRow("ligatures") << QStringList({"fi", "1", "file", "2", "ﬁle", "3", "f", "4"})
                                   << "ﬁle file ﬁ FI f";
        QTest::newRow("dotted capital I") << QStringList({"i̇stanbul", "1", "istanbul", "2", "i", "3"})
                                          << "İstanbul ISTANBUL istanbul İ i";
        QTest::newRow("iota subscript next to a word") << QStringList({"ab", "1", "a", "2"})
                                                       << "ab\u0345 \u0345ab a\u0345 ab";
        // "ᾀ" and "ᾈ" both fold to "ἀι", so the first two rules meet on the same folded text
        // though one is a single character and the other two.
        QTest::newRow("Greek with iota subscript") << QStringList({"ᾀ", "1", "ἀι", "2", "ἀ", "3"}) << "ᾈ ᾀ ἀΙ ἀ ᾈx";
        // These characters take two QChars each. In "😀😀" the neighbour of a match is half of such
        // a pair, which must be read as the whole character to judge the boundary.
        QTest::newRow("outside the basic plane") << QStringList({"𐐀", "1", "😀", "2", "a😀", "3"})
                                                 << "𐐨 😀😀 a😀 𐐨a x𐐀";
        // Circled letters are symbols and Roman numerals are numbers in Unicode, though both have
        // upper and lower case. The text puts "x" next to each kind.
        QTest::newRow("cased symbols are boundaries") << QStringList({"x", "1"}) << "ⓐxⒶ Ⅰx xⅰ";
        QTest::newRow("rules of one beginning") << QStringList({"ma", "1", "mab", "2", "mabc", "3", "mb", "4", "m", "5",
                                                                "m x", "6"})
                                                << "m ma mab mabc mb m x M\tX mq m  \t x";
        // "new york city" fits the first words but "s" follows, so "new york" is used instead. In
        // "new yorker" that one fails too, at the "e", and "new" is left: "3 cityscape 2 yorker".
        QTest::newRow("a longer rule that fails falls back to a shorter one")
            << QStringList({"new york city", "1", "new", "2", "new york", "3"}) << "new york cityscape new yorker";
        QTest::newRow("punctuation at both ends") << QStringList({"(x)", "1", "a.b", "2", "-", "3", "'", "4"})
                                                  << "(x) (x)y a.b.c - -- x-y 'a' a'b";
        QTest::newRow("removal overlapping a later match") << QStringList({"a", "", "b", "B"}) << "a, b a.b";
        // Of two rules of one length, the earlier wins at a place, even where the later would
        // match more of the text.
        QTest::newRow("equal length, the shorter match listed first")
            << QStringList({"ss", "1", "ß.", "2", "a b", "3", "a.b", "4"}) << "ß. ss. a.b a   b";
        // The same four rules with each pair swapped and their numbers kept, so a result that
        // followed the length of the match instead of the list order would fail in one of the two
        // rows.
        QTest::newRow("equal length, the longer match listed first")
            << QStringList({"ß.", "2", "ss", "1", "a.b", "4", "a b", "3"}) << "ß. ss. a.b a   b";
        QTest::newRow("removals and capitals") << QStringList({"um", "", "uh", ""}) << "Um, uh. UH um\nUm";
        QTest::newRow("no match") << QStringList({"zebra", "1"}) << "  nothing  here \n";
    }

    void wordTableFindsWhatTheExpressionFinds()
    {
        QFETCH(QStringList, rules);
        QFETCH(QString, text);
        const auto list = rulesOf(rules);
        QCOMPARE(VocabularyStore::applyReplacements(text, list),
                 applyReplacementsWith(text, list, ReplacementExpressionForm::plain));
    }

    void wordTableFindsWhatTheExpressionFindsOnGeneratedRules()
    {
        // The seed is fixed, so each run goes through the same cases and a failure can be
        // repeated.
        QRandomGenerator random(20261219);
        for (int round = 0; round < 1500; ++round) {
            const GeneratedCase generated = generatedCase(random);
            const QString expected = applyReplacementsWith(generated.text, generated.rules,
                                                           ReplacementExpressionForm::plain);
            const QString actual = VocabularyStore::applyReplacements(generated.text, generated.rules);
            // The first difference ends the test, and its message holds the rules and the text,
            // enough to write the case down as a row of its own.
            QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1: '%2' instead of '%3'")
                                                        .arg(described(generated), actual, expected)));
        }
    }

    void removalRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        // position is where the text not yet copied to the result begins; a removal cannot reach
        // back before it.
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("spanStart");
        QTest::addColumn<int>("spanLength");
        QTest::newRow("following blank") << "um hi" << 0 << 2 << 0 << 0 << 3;
        QTest::newRow("comma then blank") << "um, hi" << 0 << 2 << 0 << 0 << 4;
        // The match is at 3 and takes the full stop at 5. No blank follows, so the one at 2 goes
        // instead: 1 + 2 + 1 = 4 characters from 2.
        QTest::newRow("full stop at the end takes the blank before") << "so um." << 3 << 2 << 0 << 2 << 4;
        QTest::newRow("only one punctuation mark") << "um,, x" << 0 << 2 << 0 << 0 << 3;
        QTest::newRow("tab after") << "um\tx" << 0 << 2 << 0 << 0 << 3;
        // The blank at 1 lies before position 2 and is already in the result, so only the match
        // itself remains to be removed.
        QTest::newRow("blank before already copied stays") << "a um" << 2 << 2 << 2 << 2 << 2;
        // With position 0 the blank at 1 is still free and is taken, giving 3 characters from 1.
        // The line break stays, as it separates lines and not words.
        QTest::newRow("line break after is not a blank") << "a um\nb" << 2 << 2 << 0 << 1 << 3;
    }

    void removalRange()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(int, position);
        QFETCH(int, spanStart);
        QFETCH(int, spanLength);
        const VocabularyStore::Span expected{spanStart, spanLength};
        QCOMPARE(VocabularyStore::removalRange(text, start, length, position), expected);
    }

    void leadingCapital_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("uppercase");
        QTest::addColumn<QString>("uppercased");
        QTest::newRow("capital") << "Hello" << true << "Hello";
        // Quotation mark, parenthesis, digit and blank are passed over; the "a" is the first
        // letter and decides both results.
        QTest::newRow("after punctuation and digits") << "\"(3 apples" << false << "\"(3 Apples";
        QTest::newRow("capital after punctuation") << "¿Qué" << true << "¿Qué";
        QTest::newRow("no letters") << "123 ..." << false << "123 ...";
        QTest::newRow("uncased letter") << "日本" << false << "日本";
        // Upper-casing can lengthen the text by a character, so the letter cannot be overwritten
        // in place.
        QTest::newRow("sharp s grows") << "ßtraße" << false << "SStraße";
        // This one character has three forms. The title-case form does not count as a capital, and
        // upper-casing turns it into the third.
        QTest::newRow("title-case digraph is not upper case") << "ǅemal" << false << "Ǆemal";
    }

    void leadingCapital()
    {
        QFETCH(QString, text);
        QFETCH(bool, uppercase);
        QFETCH(QString, uppercased);
        QCOMPARE(VocabularyStore::startsWithUppercaseLetter(text), uppercase);
        QCOMPARE(VocabularyStore::uppercasingFirstLetter(text), uppercased);
    }

    // The prepared rules are kept from one take to the next: an edited list, in place or as a
    // new list of equal rules, must take effect on the very next take.
    void anEditedRuleListTakesEffectAtOnce()
    {
        QList<VocabularyReplacement> rules = rulesOf({"gonna", "going to", "um", ""});
        const QString text = QStringLiteral("Um I'm gonna go");
        QCOMPARE(VocabularyStore::applyReplacements(text, rules), QStringLiteral("I'm going to go"));
        // The same call again, so that the second answer can come from the rules prepared by the
        // first.
        QCOMPARE(VocabularyStore::applyReplacements(text, rules), QStringLiteral("I'm going to go"));

        // Only a replacement text changes here. The number of rules, their ids and their find
        // texts stay as they were, so a comparison of those alone would miss the edit.
        rules[0].to = QStringLiteral("about to");
        QCOMPARE(VocabularyStore::applyReplacements(text, rules), QStringLiteral("I'm about to go"));
        // The last rule is the removal of "um", so "Um" appears in the result again.
        rules.removeLast();
        QCOMPARE(VocabularyStore::applyReplacements(text, rules), QStringLiteral("Um I'm about to go"));

        const QList<VocabularyReplacement> other = rulesOf({"go", "leave"});
        QCOMPARE(VocabularyStore::applyReplacements(text, other), QStringLiteral("Um I'm gonna leave"));
        // Going back to the earlier list checks the change in the other direction as well: the
        // rules of "other" must not linger.
        QCOMPARE(VocabularyStore::applyReplacements(text, rules), QStringLiteral("Um I'm about to go"));
    }

    // Takes may be replaced on several threads at once, each with its own list.
    void listsUsedOnSeveralThreadsAtOnce()
    {
        // Both lists find the same word but insert different ones, so rules prepared for one
        // thread and used on the other would show up as the wrong animal.
        const QList<VocabularyReplacement> first = rulesOf({"cat", "dog"});
        const QList<VocabularyReplacement> second = rulesOf({"cat", "bird"});
        std::atomic<int> wrong{0};
        auto work = [&](const QList<VocabularyReplacement>& rules, const QString& expected) {
            for (int i = 0; i < 200; ++i) {
                // The threads only count; the comparison that can fail the test is left to the
                // test's own thread.
                if (VocabularyStore::applyReplacements(QStringLiteral("a cat"), rules) != expected) {
                    ++wrong;
                }
            }
        };
        // std::thread copies its arguments, so cref is needed to hand over the list itself. Both
        // lists outlive the threads because of the joins below.
        std::thread a(work, std::cref(first), QStringLiteral("a dog"));
        std::thread b(work, std::cref(second), QStringLiteral("a bird"));
        // Both joins must come before the count is read and before the locals captured by
        // reference go out of scope.
        a.join();
        b.join();
        QCOMPARE(wrong.load(), 0);
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code that a Q_OBJECT class in a .cpp file requires.
QTEST_GUILESS_MAIN(TestVocabularyReplacements)
#include "test_vocabulary_replacements.moc"
