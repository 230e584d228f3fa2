/*
 * Checks how the lists of vocabulary words and replacement rules are edited, encoded and stored.
 * The edit functions take a list and return a new one, so the tests compare whole lists, ids and
 * order included. Entries are told apart by a key that ignores case and extra blanks, which
 * decides whether an edit replaces an entry, drops one or appends. The later tests take the lists
 * through VocabularyDocument to JSON and back, and finally through a file in a temporary
 * directory.
 */
#include "speech/VocabularyStore.h"

#include <QtTest>

namespace {

const QUuid kA("{00000000-0000-0000-0000-00000000000a}");
const QUuid kB("{00000000-0000-0000-0000-00000000000b}");
const QUuid kC("{00000000-0000-0000-0000-00000000000c}");
// Passed as the id for a new entry. It shows up in a result only if something was really appended;
// where an existing entry was replaced, that entry's id stays.
const QUuid kNew("{00000000-0000-0000-0000-0000000000ff}");

// "New  York" is stored with two blanks, so a match with "new york" proves that keys are compared
// and not the stored texts.
QList<VocabularyWord> words()
{
    return {{kA, "Kubernetes"}, {kB, "New  York"}};
}

QList<VocabularyReplacement> rules()
{
    return {{kA, "gonna", "going to"}, {kB, "new york", "NYC"}};
}

// Both arguments are pasted in as they are, so each must be a complete JSON value; this is also
// what lets a row pass a malformed entry.
QByteArray documentWith(const char* replacements, const char* words)
{
    return QByteArray("{\"replacements\": ") + replacements + ", \"words\": " + words + "}";
}

}  // namespace

class TestVocabularyStore : public QObject {
    Q_OBJECT

private slots:
    void keys()
    {
        QCOMPARE(VocabularyStore::normalizedKey("  New \t York\n"), QString("New York"));
        // Blank text has no normalized key, which is a nullopt here, while key() reports the same
        // case as an empty string.
        QCOMPARE(VocabularyStore::normalizedKey(" \t\n"), std::nullopt);
        QCOMPARE(VocabularyStore::key("  New \t York\n"), QString("new york"));
        QCOMPARE(VocabularyStore::key("   "), QString());
        // Lower case is the same everywhere: no Turkish dotless i from a user's locale.
        QCOMPARE(VocabularyStore::key("ISTANBUL"), QString("istanbul"));
        // Canonically equivalent texts are the same entry.
        QCOMPARE(VocabularyStore::key("Cafe\u0301"), VocabularyStore::key("café"));
    }

    void addWord()
    {
        // Blank input adds nothing and hands the list back unchanged.
        QCOMPARE(VocabularyStore::addWord("  \n", kNew, words()), words());
        // The key "new york" belongs to the second word, so that word takes the new spelling,
        // trimmed, and keeps its id and place.
        const auto replaced = VocabularyStore::addWord(" new york ", kNew, words());
        QCOMPARE(replaced, QList<VocabularyWord>({{kA, "Kubernetes"}, {kB, "new york"}}));
        const auto appended = VocabularyStore::addWord(" Kafka ", kNew, words());
        QCOMPARE(appended, QList<VocabularyWord>({{kA, "Kubernetes"}, {kB, "New  York"}, {kNew, "Kafka"}}));
        // Stored composed: a letter and the mark typed after it are the one letter that holds both.
        QCOMPARE(VocabularyStore::addWord("Zoe\u0308 ", kNew, {}), QList<VocabularyWord>({{kNew, "Zo\u00EB"}}));
    }

    void updateWord()
    {
        // Two words share the id kA here, so the cases below show what an edit does when an id is
        // not unique.
        const QList<VocabularyWord> list{{kA, "alpha"}, {kB, "beta"}, {kA, "alpha again"}};
        // Blank text deletes, and it deletes both words with that id.
        QCOMPARE(VocabularyStore::updateWord(kA, " ", list), QList<VocabularyWord>({{kB, "beta"}}));
        // Taking another word's key drops that word; the edited one keeps its place.
        QCOMPARE(VocabularyStore::updateWord(kA, "BETA", list),
                 QList<VocabularyWord>({{kA, "BETA"}, {kA, "alpha again"}}));
        // An unknown id adds, or replaces the text of a word of the same key.
        const auto added = VocabularyStore::updateWord(kC, "gamma", list);
        QCOMPARE(added.size(), 4);
        QCOMPARE(added.last().text, QString("gamma"));
        // The added word gets an id of its own; the unknown one that was asked for is not reused.
        QVERIFY(added.last().id != kC);
        QCOMPARE(VocabularyStore::updateWord(kC, "Beta", list),
                 QList<VocabularyWord>({{kA, "alpha"}, {kB, "Beta"}, {kA, "alpha again"}}));
        // The edited text is composed like an added one: the "e" and its accent are stored as one
        // character.
        QCOMPARE(VocabularyStore::updateWord(kB, "Cafe\u0301", list),
                 QList<VocabularyWord>({{kA, "alpha"}, {kB, "Caf\u00E9"}, {kA, "alpha again"}}));
    }

    void addReplacement()
    {
        QCOMPARE(VocabularyStore::addReplacement(" \t", "x", kNew, rules()), rules());
        // The find text is found by its key and stored with single blanks but in the case as
        // typed. The inserted text is only trimmed at its ends.
        QCOMPARE(VocabularyStore::addReplacement("NEW \t  York", "  New York City ", kNew, rules()),
                 QList<VocabularyReplacement>({{kA, "gonna", "going to"}, {kB, "NEW York", "New York City"}}));
        // A blank replacement is valid, unlike a blank find text: it is stored as an empty string,
        // which makes the rule a removal.
        QCOMPARE(VocabularyStore::addReplacement(" um ", "   ", kNew, rules()).last(),
                 VocabularyReplacement({kNew, "um", ""}));
    }

    void updateReplacement()
    {
        QCOMPARE(VocabularyStore::updateReplacement(kA, "  ", "x", rules()),
                 QList<VocabularyReplacement>({{kB, "new york", "NYC"}}));
        // The first rule takes over the key of the second, so the second is dropped and one rule
        // remains.
        QCOMPARE(VocabularyStore::updateReplacement(kA, "New   York", "ny", rules()),
                 QList<VocabularyReplacement>({{kA, "New York", "ny"}}));
        const auto added = VocabularyStore::updateReplacement(kC, "wanna", " want to ", rules());
        QCOMPARE(added.size(), 3);
        QCOMPARE(added.last().from, QString("wanna"));
        QCOMPARE(added.last().to, QString("want to"));
        QVERIFY(added.last().id != kC);
        // The id is unknown but the key "gonna" is not, so the first rule is changed where it
        // stands, under its own id.
        QCOMPARE(VocabularyStore::updateReplacement(kC, "GONNA", "gon", rules()),
                 QList<VocabularyReplacement>({{kA, "GONNA", "gon"}, {kB, "new york", "NYC"}}));
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        const char* word = "[{\"id\": \"0000000a-0000-0000-0000-000000000000\", \"text\": \"x\"}]";
        // The id ends in an upper-case B while the word's id above is in lower case; both
        // spellings must decode.
        const char* rule = "[{\"from\": \"a\", \"id\": \"0000000b-0000-0000-0000-00000000000B\", \"to\": \"\"}]";
        QTest::newRow("both lists") << documentWith(rule, word) << true;
        QTest::newRow("empty lists") << documentWith("[]", "[]") << true;
        QTest::newRow("unknown keys ignored")
            << QByteArray("{\"replacements\": [], \"words\": [], \"extra\": 1}") << true;
        QTest::newRow("replacements missing") << QByteArray("{\"words\": []}") << false;
        QTest::newRow("word without text")
            << documentWith("[]", "[{\"id\": \"0000000a-0000-0000-0000-000000000000\"}]") << false;
        QTest::newRow("id not a UUID") << documentWith("[]", "[{\"id\": \"42\", \"text\": \"x\"}]") << false;
        // QUuid itself reads the form with braces, so rejecting it takes a check beyond parsing.
        QTest::newRow("id in braces")
            << documentWith("[]", "[{\"id\": \"{0000000a-0000-0000-0000-000000000000}\", \"text\": \"x\"}]")
            << false;
        QTest::newRow("to of the wrong type")
            << documentWith("[{\"from\": \"a\", \"id\": \"0000000b-0000-0000-0000-000000000000\", \"to\": 1}]", "[]")
            << false;
        QTest::newRow("top level array") << QByteArray("[]") << false;
        QTest::newRow("not JSON") << QByteArray("{\"words\": [") << false;
    }

    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        QCOMPARE(VocabularyDocument::decode(bytes).has_value(), decodes);
    }

    void encodedFormHasSortedKeysAndUpperCaseIds()
    {
        // The rule has an empty replacement, so the round trip below also proves that "to" is
        // written out and not left away.
        const VocabularyDocument document{{{kA, "w"}}, {{kB, "f", ""}}};
        const QByteArray bytes = document.encode();
        QVERIFY(bytes.indexOf("\"replacements\"") < bytes.indexOf("\"words\""));
        QVERIFY(bytes.indexOf("\"from\"") < bytes.indexOf("\"id\""));
        QVERIFY(bytes.contains("\"00000000-0000-0000-0000-00000000000B\""));
        QVERIFY(bytes.contains("\"to\": \"\""));
        QCOMPARE(VocabularyDocument::decode(bytes), document);
        // An empty document still names its lists, which decoding relies on: a missing list is
        // rejected.
        QVERIFY(VocabularyDocument::empty().encode().contains("\"words\": ["));
    }

    void loadKeepsDuplicatesAndUntrimmedText()
    {
        QTemporaryDir dir;
        const VocabularyStore store{dir.filePath("vocabulary.json")};
        // These two have the same key, which adding through the store's functions would merge.
        // Saving and loading must keep both, blanks included.
        const QList<VocabularyWord> duplicates{{kA, " Same "}, {kB, "same"}};
        // A rule without a find text matches nothing, yet it must survive the file too.
        const QList<VocabularyReplacement> odd{{kC, "", "x"}};
        store.save(duplicates, odd, QDateTime::currentDateTimeUtc());
        QCOMPARE(store.load(), VocabularyDocument({duplicates, odd}));
    }
};

QTEST_GUILESS_MAIN(TestVocabularyStore)
#include "test_vocabulary_store.moc"
