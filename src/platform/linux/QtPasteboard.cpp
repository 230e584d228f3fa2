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
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

}  // namespace platform::linux_
