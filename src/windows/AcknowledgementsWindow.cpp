/*
 * Loads the acknowledgements as Markdown and shows them in a read-only window. Each showing closes
 * a window that is still open, reads the text again and hands a newly built window to window_.
 * Closing runs the callback given at that point, which undoes the hold taken for showing and
 * discards the window.
 */
#include "windows/AcknowledgementsWindow.h"

#include "dictation/controller/ForegroundWindows.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QVBoxLayout>

std::optional<QString> loadAcknowledgementsText(const QString& resourceFolder)
{
    const QDir folder(resourceFolder);
    // Tried in this order; a file that cannot be read, is not valid UTF-8 or is empty passes the
    // turn to the next.
    for (const QString& place : {QStringLiteral("Resources/Acknowledgements.md"), QStringLiteral("Acknowledgements.md")}) {
        QFile file(folder.filePath(place));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        // readAll returns whatever it got before a failure, so only the error state tells a
        // partial text from a whole one.
        if (file.error() != QFileDevice::NoError) {
            continue;
        }
        // Text that is not UTF-8 would show as replacement marks: no better than no file.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (!decoder.hasError() && !text.isEmpty()) {
            return text;
        }
    }
    return std::nullopt;
}

AcknowledgementsView::AcknowledgementsView(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* browser = new QTextBrowser;
    // With the selection-only flags below, this keeps a click on a link from replacing the text.
    browser->setOpenLinks(false);
    browser->setMarkdown(text_);
    browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    browser->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    browser->setAccessibleName(QStringLiteral("Acknowledgements"));
    layout->addWidget(browser);
}

AcknowledgementsWindow::AcknowledgementsWindow(ForegroundWindows& foreground, std::function<QString()> resourceFolder,
                                               platform::WindowSystem* windowSystem)
    : resourceFolder_(std::move(resourceFolder)), window_(foreground, windowSystem)
{
}

AcknowledgementsView* AcknowledgementsWindow::view() const
{
    // Looked up among the window's children, so no pointer is kept that could outlive the window.
    return window() ? window()->findChild<AcknowledgementsView*>() : nullptr;
}

void AcknowledgementsWindow::showAcknowledgementsWindow()
{
    if (QWidget* window = window_.window()) {
        window->close();
    }
    // Calling an unset std::function would throw, hence the test. A failed load still opens the
    // window, with a message in place of the text.
    const std::optional<QString> text = loadAcknowledgementsText(resourceFolder_ ? resourceFolder_() : QString());

    // CustomizeWindowHint drops the default decorations, leaving just the ones listed: there is no
    // minimize button.
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                     Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint);
    window->setWindowTitle(QStringLiteral("Acknowledgements"));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AcknowledgementsView(text.value_or(QStringLiteral("Acknowledgements could not be loaded."))));
    window->resize(560, 480);
    window->setMinimumSize(420, 320);
    // The callback captures this, so this object must still exist when the window closes.
    window_.adopt(std::move(window), [this] { acknowledgementsWindowDidClose(); });

    window_.hold();
    window_.bringToFront();
}

void AcknowledgementsWindow::acknowledgementsWindowDidClose()
{
    // Balances the hold taken in showAcknowledgementsWindow.
    window_.release();
    // The window and the hook are in the middle of delivering the close; they go after it.
    window_.discardLater();
}
