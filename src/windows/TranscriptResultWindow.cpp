/*
 * Shows a transcript in a window of its own. showTranscriptResult closes the former window, builds
 * a new one around a TranscriptResultView, gives it to window_ with a close handler, and then
 * takes a hold and brings it to the front. Done and Return reach closeTranscriptResult, which only
 * closes the window; giving up the hold is left to transcriptResultDidClose.
 */
#include "windows/TranscriptResultWindow.h"

#include "dictation/controller/ForegroundWindows.h"
#include "platform/Pasteboard.h"
#include "windows/SecondaryText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

TranscriptResultView::TranscriptResultView(QString text, platform::Pasteboard& pasteboard,
                                           std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), pasteboard_(pasteboard), onClose_(std::move(onClose))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);
    // The constructor writes nothing to the clipboard, so the caller has to have copied the text
    // already.
    layout->addWidget(secondaryLabel(QStringLiteral("Copied to the clipboard.")));

    // Reads the member, because the text parameter has been moved from.
    auto* transcript = new QPlainTextEdit(text_);
    transcript->setReadOnly(true);
    // Must follow setReadOnly, which sets interaction flags of its own and would replace these.
    transcript->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    transcript->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    transcript->setAccessibleName(QStringLiteral("Transcript"));
    layout->addWidget(transcript, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* copy = new QPushButton(QStringLiteral("Copy"));
    connect(copy, &QPushButton::clicked, this, &TranscriptResultView::copyText);
    buttons->addWidget(copy);
    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, [this] { onClose_(); });
    buttons->addWidget(done);
    layout->addLayout(buttons);

    // Return is the default action, wherever the keyboard is in the window.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt treats Return and the keypad's Enter as different keys, so each has its own shortcut.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, [this] { onClose_(); });
    }
}

void TranscriptResultView::copyText()
{
    pasteboard_.writeText(text_);
}

TranscriptResultWindow::TranscriptResultWindow(ForegroundWindows& foreground, platform::Pasteboard& pasteboard,
                                               platform::WindowSystem* windowSystem)
    : pasteboard_(pasteboard), window_(foreground, windowSystem)
{
}

TranscriptResultView* TranscriptResultWindow::view() const
{
    // Null while there is no window.
    return window() ? window()->findChild<TranscriptResultView*>() : nullptr;
}

void TranscriptResultWindow::showTranscriptResult(const QString& text)
{
    // Must come before adopt: afterwards window_ would refer to the new window, and this call
    // would close that one.
    closeTranscriptResult();

    // CustomizeWindowHint drops the default decorations, so only the listed ones are asked for and
    // there is no minimise button.
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                     Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint);
    window->setWindowTitle(QStringLiteral("Transcript"));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TranscriptResultView(text, pasteboard_, [this] { closeTranscriptResult(); }));
    window->resize(520, 320);
    window->setMinimumSize(360, 220);
    window_.adopt(std::move(window), [this] { transcriptResultDidClose(); });

    // Paired with the release in transcriptResultDidClose.
    window_.hold();
    window_.bringToFront();
}

void TranscriptResultWindow::closeTranscriptResult()
{
    if (QWidget* window = window_.window()) {
        window->close();
    }
}

void TranscriptResultWindow::transcriptResultDidClose()
{
    window_.release();
    // The window and the hook are in the middle of delivering the close; they go after it.
    window_.discardLater();
}
