#include "platform/linux/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace platform::linux_ {

void QtPasteboard::writeText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return;
    }
    // Setting the text replaces every earlier format, which is the clearing too.
    clipboard->setText(text, QClipboard::Clipboard);
}

}  // namespace platform::linux_
