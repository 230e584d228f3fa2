#pragma once

#include "platform/SpeechPackage.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <set>

namespace platform::linux_ {

// The speech package over PocketSphinx and the US-English model that Debian installs.
//
// The hub is this machine: downloading a variant copies the installed model into the variant
// folder, the feature settings into "MelSpectrogram.mlmodelc", the acoustic model into
// "AudioEncoder.mlmodelc", the dictionary and language model into "TextDecoder.mlmodelc". Each
// part is written under a temporary name and renamed once whole, so an interrupted copy never
// looks complete. Every variant name is served by the same model.
//
// A pipeline loads only what its variant folder holds, so deleting the folder really removes
// the model. Its tokenizer's tokens are words (PocketSphinxVocabulary): the prompt tokens of a
// transcription bias the decoders towards their words, which come out spelled as given.
//
// Each download records every file it wrote, with its size and SHA-256
// (PocketSphinxModelRecord). A folder whose files differ from the record in size is not intact,
// and one whose files differ in content is refused before the recognizer reads it, which would
// end the process on some damaged files; a download then copies again what differs, and logs
// the repair with the first file that did not match. Anything but a folder where the variant
// folder belongs is damage too: a download puts a folder in its place.
//
// Accepted and ignored, because PocketSphinx has nothing they could steer:
// - every field of DecodingOptions but promptTokens: the recognizer has one decoding mode (US
//   English, transcription only, best path of one pass), no sampling temperatures or
//   fallbacks, no prefix tokens, no token suppression, no timestamps, no compression,
//   probability or no-speech thresholds, no window seeking or clipping, no chunking of its own
//   and no worker count; prompt tokens its tokenizer never gave are ignored;
// - of DownloadRequest: useBackgroundSession, accessToken and endpoint (nothing is fetched
//   over a network);
// - of PipelineConfiguration: model, downloadBase, tokenizerFolder, modelRepository,
//   modelToken, modelEndpoint, verbose, logLevel, prewarm, download and
//   useBackgroundDownloadSession; load is taken as true (the model is always loaded).
//   PocketSphinx's own messages go to our log at its error and fatal levels whatever the
//   level asked for: they are one stream for the whole process, set once before the first
//   decoder and never switched while another pipeline decodes. Failures reach the caller as
//   errors as well.
class PocketSphinxSpeechPackage : public SpeechPackage {
public:
    // installedModel: the folder of the installed US-English model.
    explicit PocketSphinxSpeechPackage(QString installedModel = defaultInstalledModel());

    QString download(const DownloadRequest& request, const DownloadProgressCallback& progress,
                     const CancelFlag& cancel) override;
    std::shared_ptr<SpeechPipeline> createPipeline(const PipelineConfiguration& configuration) override;
    bool isIntactVariantFolder(const QString& folder) const override;

    static QString defaultInstalledModel();
    // The folder name a variant is downloaded to.
    static QString variantFolderName(const QString& variant);

private:
    // Holds the right to write one variant folder while it lives.
    class FolderClaim;

    QString installedModel_;
    std::mutex mutex_;
    std::condition_variable released_;
    std::set<QString> foldersInUse_;
};

}  // namespace platform::linux_
