/*
 * Runs a modal Qt dialog that yields one existing file, or nullopt when it is cancelled. The
 * request's audio and video flags become the single name filter it offers. With the test variable
 * set, the same dialog selects that file and accepts itself.
 */
#include "platform/linux/QtOpenPanel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMetaObject>

namespace platform::linux_ {

namespace {
const char* const audioPatterns = "*.wav *.mp3 *.m4a *.aac *.flac *.ogg *.oga *.opus *.aif *.aiff *.wma *.caf *.raw";
const char* const videoPatterns = "*.mp4 *.m4v *.mov *.mkv *.webm *.avi *.mpg *.mpeg *.3gp *.wmv";
}  // namespace

QStringList QtOpenPanel::nameFilters(const Request& request)
{
    QString patterns;
    if (request.audio) {
        patterns += QString::fromLatin1(audioPatterns);
    }
    if (request.video) {
        // The space goes in only after audio patterns, so video alone starts with "*.mp4".
        patterns += (patterns.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromLatin1(videoPatterns);
    }
    return {QStringLiteral("Audio and video (%1)").arg(patterns)};
}

std::optional<QString> QtOpenPanel::chooseFile(const Request& request)
{
    QFileDialog dialog(nullptr, request.title);
    // The widget dialog has a layout that can take the message label below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(nameFilters(request));
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (auto* layout = dialog.layout()) {
        auto* message = new QLabel(request.message, &dialog);
        message->setWordWrap(true);
        layout->addWidget(message);
    }

    const QString chosenByTest = qEnvironmentVariable("SORBELIN_TEST_OPEN_PANEL_FILE");
    if (!chosenByTest.isEmpty()) {
        dialog.setDirectory(QFileInfo(chosenByTest).absolutePath());
        dialog.selectFile(chosenByTest);
        // Queued so that it runs inside exec(); a direct call would come before the dialog is
        // shown, and exec() would then wait for a user.
        QMetaObject::invokeMethod(&dialog, &QDialog::accept, Qt::QueuedConnection);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.first();
}

}  // namespace platform::linux_
