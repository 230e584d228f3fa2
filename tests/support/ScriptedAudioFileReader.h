#pragma once

#include "platform/AudioFileReader.h"

#include <QList>

#include <optional>
#include <utility>

// A media-file reader whose files are scripted: whether opening fails, what track there is,
// whether conversion starts and in what format, the pieces it hands out and a read failure
// after some of them. Records every open.
class ScriptedAudioFileReader final : public platform::AudioFileReader {
public:
    struct Script {
        std::optional<QString> openError;
        bool hasAudioTrack = true;
        platform::AudioTrackFormat trackFormat{44100.0, 2, 44100};
        bool conversionStarts = true;
        platform::ConvertedFormat convertedFormat{16000.0, 1, true, 32};
        QList<std::vector<float>> pieces;
        // Thrown once the pieces are handed out.
        std::optional<QString> readError;
    };

    Script script;

    std::unique_ptr<platform::AudioFileSource> open(const QString& path, platform::AudioFileKind kind) override;

    QList<std::pair<QString, platform::AudioFileKind>> opened() const { return opened_; }

private:
    QList<std::pair<QString, platform::AudioFileKind>> opened_;
};
