#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QtTest>

// The line-edit window of the desktop tests, in a process of its own (another application, as
// far as the code under test is concerned); follows what it reports about its text.
class LineEditWindow {
public:
    // How the window publishes its accessibility tree: always (the tests read it), or only
    // while the desktop's accessibility support is on, as a stock application does.
    enum class Tree { alwaysPublished, asDesktopSays };

    explicit LineEditWindow(const QString& text, Tree tree = Tree::alwaysPublished)
    {
        const QString program = QCoreApplication::applicationDirPath() + "/sorbelin_lineedit_window";
        process_.setProgram(program);
        process_.setArguments(tree == Tree::asDesktopSays ? QStringList{text, QStringLiteral("--tree-as-desktop-says")}
                                                          : QStringList{text});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
        process_.start();
        text_ = text;
    }
    ~LineEditWindow()
    {
        process_.kill();
        process_.waitForFinished(2000);
    }
    bool waitReady() { return QTest::qWaitFor([this] { return ready_; }, 10000); }
    qint64 pid() const { return process_.processId(); }
    const QString& text() const { return text_; }

private:
    void read()
    {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (line == "ready") {
                ready_ = true;
            } else if (line.startsWith("text ")) {
                text_ = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
            }
        }
    }

    QProcess process_;
    bool ready_ = false;
    QString text_;
};
