#include "platform/linux/PocketSphinxPipeline.h"

#include "platform/linux/DictationTextForm.h"
#include "platform/linux/PocketSphinxModelLayout.h"

#include <QDir>
#include <QFileInfo>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace platform::linux_ {

namespace {

QString partPath(const QString& folder, const char* part, const char* name = nullptr)
{
    QString path = QDir(folder).filePath(QString::fromUtf8(part));
    if (name != nullptr) {
        path += QLatin1Char('/') + QString::fromUtf8(name);
    }
    return path;
}

void requireWholeFolder(const QString& folder)
{
    for (const PocketSphinxModelFile& file : pocketSphinxModelFiles) {
        if (!QFileInfo(partPath(folder, file.part, file.name)).isFile()) {
            throw SpeechPackageError(QStringLiteral("The speech model in “%1” is incomplete: “%2/%3” is missing.")
                                         .arg(QDir(folder).dirName(), QString::fromUtf8(file.part),
                                              QString::fromUtf8(file.name)));
        }
    }
}

// PocketSphinx takes 16-bit samples; floats from 16-bit sources come back exactly.
std::vector<std::int16_t> toPcm16(std::span<const float> samples)
{
    std::vector<std::int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), [](float value) {
        if (!std::isfinite(value)) {
            return std::int16_t{0};
        }
        const float scaled = std::clamp(value * 32768.0f, -32768.0f, 32767.0f);
        return static_cast<std::int16_t>(std::lrintf(scaled));
    });
    return pcm;
}

// The library's log is one stream for the whole process, and a decoder set up with a log file
// of its own closes the stream that other decoders may be writing to at that moment. So the
// log is switched off once, before the first decoder, and never switched again.
void silenceLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

}  // namespace

PocketSphinxPipeline::PocketSphinxPipeline(const QString& variantFolder)
{
    silenceLibraryLog();
    requireWholeFolder(variantFolder);
    const QByteArray acoustic = partPath(variantFolder, acousticPart).toUtf8();
    const QByteArray features = partPath(variantFolder, featuresPart, featuresFile).toUtf8();
    const QByteArray languageModel = partPath(variantFolder, languagePart, languageModelFile).toUtf8();
    const QByteArray dictionary = partPath(variantFolder, languagePart, dictionaryFile).toUtf8();

    // Every path is given, so nothing is looked up in the installed model folder. The search
    // keeps to its first (tree) pass: on the shipped recordings of read speech the flat
    // second pass and the lattice rescoring cost about a fifth of the time and made more
    // word errors, not fewer.
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), "-featparams",
                          features.constData(), "-lm", languageModel.constData(), "-dict", dictionary.constData(),
                          "-fwdflat", "no", "-bestpath", "no", nullptr);
    decoder_ = config_ != nullptr ? ps_init(config_) : nullptr;
    if (decoder_ == nullptr) {
        if (config_ != nullptr) {
            cmd_ln_free_r(config_);
        }
        throw SpeechPackageError(
            QStringLiteral("The speech model in “%1” could not be loaded.").arg(QDir(variantFolder).dirName()));
    }
}

PocketSphinxPipeline::~PocketSphinxPipeline()
{
    ps_free(decoder_);
    cmd_ln_free_r(config_);
}

std::vector<TranscriptionResult> PocketSphinxPipeline::transcribe(std::span<const float> samples,
                                                                  const DecodingOptions& /*options*/)
{
    if (samples.empty()) {
        return {TranscriptionResult{}};
    }
    const std::vector<std::int16_t> pcm = toPcm16(samples);

    const std::lock_guard lock(mutex_);
    // The whole window is one utterance, so the cepstral mean is taken over all of it.
    const bool decoded = ps_start_utt(decoder_) >= 0
        && ps_process_raw(decoder_, pcm.data(), pcm.size(), FALSE, TRUE) >= 0 && ps_end_utt(decoder_) >= 0;
    if (!decoded) {
        throw SpeechPackageError(QStringLiteral("The speech recognizer could not process the audio."));
    }
    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(decoder_, &score);
    const QString words = hypothesis != nullptr ? QString::fromUtf8(hypothesis) : QString();
    return {TranscriptionResult{DictationTextForm::shared().apply(words)}};
}

}  // namespace platform::linux_
