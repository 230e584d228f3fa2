/*
 * Plays back a scripted audio file: open() notes the request, then either throws the scripted open
 * error or hands out a source that answers from the script. Repeated reads walk through the pieces
 * in order, then throw the read error or report the end.
 */
#include "ScriptedAudioFileReader.h"

namespace {

class ScriptedSource final : public platform::AudioFileSource {
public:
    explicit ScriptedSource(ScriptedAudioFileReader::Script script) : script_(std::move(script)) {}

    bool hasAudioTrack() const override { return script_.hasAudioTrack; }
    platform::AudioTrackFormat trackFormat() const override { return script_.trackFormat; }
    bool startConversion() override { return script_.conversionStarts; }
    platform::ConvertedFormat convertedFormat() const override { return script_.convertedFormat; }

    bool readPiece(std::vector<float>& samples) override
    {
        if (next_ < script_.pieces.size()) {
            const std::vector<float>& piece = script_.pieces[next_++];
            samples.insert(samples.end(), piece.begin(), piece.end());
            return true;
        }
        // Reached once next_ has passed the last piece: with two pieces, the third read fails.
        if (script_.readError) {
            throw platform::AudioFileError(*script_.readError);
        }
        return false;
    }

private:
    ScriptedAudioFileReader::Script script_;
    qsizetype next_ = 0;
};

}  // namespace

std::unique_ptr<platform::AudioFileSource> ScriptedAudioFileReader::open(const QString& path,
                                                                         platform::AudioFileKind kind)
{
    opened_.append({path, kind});
    if (script.openError) {
        throw platform::AudioFileError(*script.openError);
    }
    // The source gets its own copy, so changing script later affects only later opens.
    return std::make_unique<ScriptedSource>(script);
}
