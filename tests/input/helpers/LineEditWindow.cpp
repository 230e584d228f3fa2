// A window with one line edit for the desktop tests: it starts with the text of its first
// argument, the caret at the end, takes the focus, prints "ready" and then "text <base64>" at
// every change, so a test can read back what was pasted into it. A second argument
// "--tree-as-desktop-says" leaves its accessibility tree to the desktop's accessibility switch.

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // The accessibility tree must exist from the start, whatever the bus said then, unless the
    // window is to behave as a stock application: publish its tree only when the desktop says so.
    const bool asDesktopSays = argc > 2 && qstrcmp(argv[2], "--tree-as-desktop-says") == 0;
    if (!asDesktopSays) {
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setText(argc > 1 ? QString::fromUtf8(argv[1]) : QString());
    edit.resize(400, 40);
    QObject::connect(&edit, &QLineEdit::textChanged,
                     [](const QString& text) { say("text " + text.toUtf8().toBase64()); });
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    edit.end(false);
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (edit.isActiveWindow() && edit.hasFocus()) {
            poll->stop();
            say("ready");
        }
    });
    poll->start(20);
    return app.exec();
}
