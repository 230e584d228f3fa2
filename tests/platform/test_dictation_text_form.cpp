// The recognizer's lower-case words in the form of dictated text: a capital at the start, "I"
// and its contractions, names from the casing word list, a full stop at the end.

#include "platform/linux/DictationTextForm.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using platform::linux_::DictationTextForm;

class TestDictationTextForm : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    QString wordList_;

private slots:
    void initTestCase()
    {
        // A small list in the shape of Debian's: one word a line, names capitalised, some words
        // in both cases, possessives, and a name spelt two ways.
        wordList_ = folder_.filePath(QStringLiteral("words"));
        QFile file(wordList_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Bill\nBill's\nBoston\nBoston's\nI\nI'm\nMacDonald\nMacdonald\nMay\nNASA\nbill\ngo\ni\nmay\n"
                   "ten\n\n");
    }

    void formOfTheWords_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("text");
        QTest::newRow("a sentence") << "go forward ten meters" << "Go forward ten meters.";
        QTest::newRow("one word") << "go" << "Go.";
        QTest::newRow("nothing") << "" << "";
        QTest::newRow("only spaces") << "  \t " << "";
        QTest::newRow("spaces around and between") << "  go   on " << "Go on.";
        QTest::newRow("I and its contractions") << "so i think i'm sure i'll see i've i'd"
                                                << "So I think I'm sure I'll see I've I'd.";
        QTest::newRow("a name the list has only capitalised") << "we flew to boston" << "We flew to Boston.";
        QTest::newRow("a possessive") << "boston's harbor" << "Boston's harbor.";
        QTest::newRow("the list's own spelling") << "ask nasa" << "Ask NASA.";
        QTest::newRow("the first of two spellings") << "call macdonald" << "Call MacDonald.";
        QTest::newRow("a word in both cases stays small") << "pay the bill in may" << "Pay the bill in may.";
        QTest::newRow("a word not in the list") << "zorblat said hi" << "Zorblat said hi.";
        QTest::newRow("the first word is capitalised anyway") << "may i" << "May I.";
    }
    void formOfTheWords()
    {
        QFETCH(QString, words);
        QFETCH(QString, text);
        const DictationTextForm form(wordList_);
        QCOMPARE(form.apply(words), text);
    }

    void withoutAWordListOnlyTheSentenceAndIAreFormed()
    {
        const DictationTextForm form(folder_.filePath(QStringLiteral("absent")));
        QCOMPARE(form.apply(QStringLiteral("i flew to boston")), QStringLiteral("I flew to boston."));
    }

    // The list Debian's wamerican installs, as the package uses it.
    void installedWordList()
    {
        QVERIFY2(QFile::exists(DictationTextForm::defaultWordList()), "wamerican is not installed");
        QCOMPARE(DictationTextForm::shared().apply(QStringLiteral("i met james in texas on monday in may")),
                 QStringLiteral("I met James in Texas on Monday in may."));
    }
};

QTEST_GUILESS_MAIN(TestDictationTextForm)
#include "test_dictation_text_form.moc"
