/*
 * Puts the default models folder, huggingface, inside the application support folder.
 */
#include "speech/WhisperTranscriber.h"

#include "core/ApplicationSupport.h"

#include <QDir>

QString WhisperTranscriber::defaultModelsBaseFolder()
{
    return QDir(applicationSupportFolder(false)).filePath(QStringLiteral("huggingface"));
}
