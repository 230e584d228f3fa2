#include "speech/ReplacementExpression.h"
#include "speech/VocabularyStore.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Rules written as from, to, from, to, ...
QList<VocabularyReplacement> rulesOf(const QStringList& pairs)
{
    QList<VocabularyReplacement> rules;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        rules.append({QUuid::createUuid(), pairs[i], pairs[i + 1]});
    }
    return rules;
}

}  // namespace

class TestVocabularyReplacements : public QObject {
    Q_OBJECT

private slots:
    void applyReplacements_data()
    {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no rules keep the spacing") << QStringList() << "  a  b \n" << "  a  b \n";
        QTest::newRow("blank find texts are skipped") << QStringList({"", "x", " \t ", "y"}) << " a  b" << " a  b";
        QTest::newRow("phrase in the middle") << QStringList({"gonna", "going to"}) << "I'm gonna go"
                                              << "I'm going to go";
        QTest::newRow("inserted as stored, no capital without a removal")
            << QStringList({"gonna", "going to"}) << "Gonna try" << "going to try";
        QTest::newRow("whole words only") << QStringList({"cat", "dog"}) << "concat catalog cat5 cat's (cat)"
                                          << "concat catalog cat5 dog's (dog)";
        QTest::newRow("phrase across spaces and tabs, any case")
            << QStringList({"new york", "NYC"}) << "New York, new   york, NEW\tYORK"
            << "NYC, NYC, NYC";
        QTest::newRow("phrase not across a line break") << QStringList({"new york", "NYC"}) << "new\nyork"
                                                        << "new\nyork";
        QTest::newRow("longer rule first whatever its place")
            << QStringList({"new", "old", "new york", "NYC"}) << "New York and new ideas" << "NYC and old ideas";
        QTest::newRow("same key: the earlier rule wins") << QStringList({"Foo", "A", "foo", "B"}) << "foo FOO"
                                                         << "A A";
        QTest::newRow("stored find text with extra blanks still matches")
            << QStringList({"  new \t york ", "NYC"}) << "new york" << "NYC";

        QTest::newRow("removal with a following comma") << QStringList({"um", ""}) << "Um, I think so."
                                                        << "I think so.";
        QTest::newRow("removal between commas") << QStringList({"um", ""}) << "Well, um, okay." << "Well, okay.";
        QTest::newRow("removal takes the full stop and the blank before")
            << QStringList({"um", ""}) << "so um." << "so";
        QTest::newRow("removal restores the capital") << QStringList({"um", ""}) << "Um hello there"
                                                      << "Hello there";
        QTest::newRow("removal at the end") << QStringList({"um", ""}) << "hello um" << "hello";
        QTest::newRow("removal twice in a row") << QStringList({"um", ""}) << "um um hello" << "hello";
        QTest::newRow("removal before a line break keeps the break")
            << QStringList({"um", ""}) << "a um\nb" << "a\nb";
        QTest::newRow("removal tidies other double spaces and trims")
            << QStringList({"um", ""}) << "one  two um three\n" << "one two three";
        QTest::newRow("everything removed") << QStringList({"um", "", "uh", ""}) << "um, uh." << "";
        QTest::newRow("no capital restored for a lower-case start")
            << QStringList({"um", ""}) << "um okay" << "okay";

        // The user's text is literal in the pattern, whatever it holds.
        QTest::newRow("plus signs") << QStringList({"c++", "C++"}) << "I write c++ daily" << "I write C++ daily";
        QTest::newRow("a dot matches only a dot") << QStringList({"a.b", "X"}) << "a.b axb" << "X axb";
        QTest::newRow("backslash-E cannot end a quotation")
            << QStringList({"x\\E.*", "Y"}) << "x\\E.* and xE and x\\Eanything" << "Y and xE and x\\Eanything";
        QTest::newRow("backslash-Q and a bracket") << QStringList({"\\Q[a", "Z"}) << "\\Q[a [a" << "Z [a";
        QTest::newRow("group reference in the replacement is literal")
            << QStringList({"money", "$1 and \\0"}) << "money talks" << "$1 and \\0 talks";
        QTest::newRow("dollar in the find text") << QStringList({"$1", "one dollar"}) << "pay $1 now"
                                                 << "pay one dollar now";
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
        QTest::newRow("Greek words") << QStringList({"λόγος", "logos"}) << "ΛΌΓΟΣ λόγος" << "logos logos";
        QTest::newRow("Cyrillic removal restores a capital") << QStringList({"ну", ""}) << "Ну привет"
                                                             << "Привет";
        QTest::newRow("letters of another script are word characters")
            << QStringList({"ok", "fine"}) << "okжок ok" << "okжок fine";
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
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("text");
        QTest::newRow("sharp s against double s") << QStringList({"ss", "1", "strasse", "2", "ß", "3"})
                                                  << "ß SS Straße STRASSE ẞ";
        QTest::newRow("Kelvin sign and long s") << QStringList({"k", "1", "sun", "2"}) << "\u212a \u017fun K";
        QTest::newRow("ligatures") << QStringList({"fi", "1", "file", "2", "ﬁle", "3"}) << "ﬁle file ﬁ FI";
        QTest::newRow("dotted capital I") << QStringList({"i̇stanbul", "1", "istanbul", "2"})
                                          << "İstanbul ISTANBUL istanbul";
        QTest::newRow("iota subscript next to a word") << QStringList({"ab", "1", "a", "2"})
                                                       << "ab\u0345 \u0345ab a\u0345 ab";
        QTest::newRow("many rules of one first letter")
            << QStringList({"ma", "1", "mab", "2", "mabc", "3", "mb", "4", "m", "5", "m x", "6"})
            << "m ma mab mabc mb m x M\tX mq";
        QTest::newRow("rules of many first letters")
            << QStringList({"alpha", "1", "beta", "2", "gamma", "3", "delta", "4", "epsilon", "5", "zeta", "6",
                            "eta", "", "theta iota", "8", "kappa", "9"})
            << "Alpha beta GAMMA x delta, epsilon zeta eta. Theta\tiota kappa lambda";
        QTest::newRow("rules absent from the text") << QStringList({"zebra", "1", "yak", "2", "um", ""})
                                                    << "Um the text has none of them";
        QTest::newRow("removal overlapping a later match") << QStringList({"a", "", "b", "B"}) << "a, b a.b";
    }

    void dispatchedExpressionMatchesThePlainOne()
    {
        QFETCH(QStringList, rules);
        QFETCH(QString, text);
        const auto list = rulesOf(rules);
        QCOMPARE(applyReplacementsWith(text, list, ReplacementExpressionForm::dispatched),
                 applyReplacementsWith(text, list, ReplacementExpressionForm::plain));
    }

    void removalRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("spanStart");
        QTest::addColumn<int>("spanLength");
        QTest::newRow("following blank") << "um hi" << 0 << 2 << 0 << 0 << 3;
        QTest::newRow("comma then blank") << "um, hi" << 0 << 2 << 0 << 0 << 4;
        QTest::newRow("full stop at the end takes the blank before") << "so um." << 3 << 2 << 0 << 2 << 4;
        QTest::newRow("only one punctuation mark") << "um,, x" << 0 << 2 << 0 << 0 << 3;
        QTest::newRow("tab after") << "um\tx" << 0 << 2 << 0 << 0 << 3;
        QTest::newRow("blank before already copied stays") << "a um" << 2 << 2 << 2 << 2 << 2;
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
        QTest::newRow("after punctuation and digits") << "\"(3 apples" << false << "\"(3 Apples";
        QTest::newRow("capital after punctuation") << "¿Qué" << true << "¿Qué";
        QTest::newRow("no letters") << "123 ..." << false << "123 ...";
        QTest::newRow("uncased letter") << "日本" << false << "日本";
        QTest::newRow("sharp s grows") << "ßtraße" << false << "SStraße";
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
        QCOMPARE(VocabularyStore::applyReplacements(text, rules), QStringLiteral("I'm going to go"));

        rules[0].to = QStringLiteral("about to");
        QCOMPARE(VocabularyStore::applyReplacements(text, rules), QStringLiteral("I'm about to go"));
        rules.removeLast();
        QCOMPARE(VocabularyStore::applyReplacements(text, rules), QStringLiteral("Um I'm about to go"));

        const QList<VocabularyReplacement> other = rulesOf({"go", "leave"});
        QCOMPARE(VocabularyStore::applyReplacements(text, other), QStringLiteral("Um I'm gonna leave"));
        QCOMPARE(VocabularyStore::applyReplacements(text, rules), QStringLiteral("Um I'm about to go"));
    }

    // Takes may be replaced on several threads at once, each with its own list.
    void listsUsedOnSeveralThreadsAtOnce()
    {
        const QList<VocabularyReplacement> first = rulesOf({"cat", "dog"});
        const QList<VocabularyReplacement> second = rulesOf({"cat", "bird"});
        std::atomic<int> wrong{0};
        auto work = [&](const QList<VocabularyReplacement>& rules, const QString& expected) {
            for (int i = 0; i < 200; ++i) {
                if (VocabularyStore::applyReplacements(QStringLiteral("a cat"), rules) != expected) {
                    ++wrong;
                }
            }
        };
        std::thread a(work, std::cref(first), QStringLiteral("a dog"));
        std::thread b(work, std::cref(second), QStringLiteral("a bird"));
        a.join();
        b.join();
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestVocabularyReplacements)
#include "test_vocabulary_replacements.moc"
