/*
 * Opens a local media file and delivers its first audio track as 16 kHz mono float samples. open()
 * restricts what the library may read, probes the file, picks the track and hands the demuxer to a
 * source object. There, startConversion() has to succeed before readPiece() yields anything; each
 * readPiece() call then pulls packets through the decoder and the resampler and appends to the
 * caller's vector. The source is read once, front to back. Failures while opening or reading are
 * thrown as AudioFileError, while startConversion() reports its own by returning false.
 */
#include "platform/linux/ffmpeg/FfmpegAudioFileReader.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <mutex>

namespace platform::linux_ {

namespace {

constexpr int targetRate = 16000;

// The library's free functions take the address of a pointer so that they can null it. Here that
// is the deleter's own copy, which is enough because unique_ptr forgets its pointer anyway.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

QString describeLibraryError(int code)
{
    if (code == AVERROR(ENOENT)) {
        return QStringLiteral("That file could not be found.");
    }
    if (code == AVERROR(EACCES) || code == AVERROR(EPERM)) {
        return QStringLiteral("You don’t have permission to open that file.");
    }
    // EINVAL belongs here because libavformat returns it for a demuxer that is not on the
    // whitelist.
    if (code == AVERROR_INVALIDDATA || code == AVERROR(EINVAL) || code == AVERROR_DEMUXER_NOT_FOUND) {
        return QStringLiteral("This media format is not supported.");
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

[[noreturn]] void fail(int code)
{
    throw AudioFileError(describeLibraryError(code));
}

int firstAudioTrack(const AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            return static_cast<int>(i);
        }
    }
    // The source keeps this -1 and reads it as "no audio track".
    return -1;
}

// Cover art appears as a video stream flagged as an attached picture. Leaving it out lets a song
// with artwork pass as an audio file.
bool isVideoTrack(const AVStream* stream)
{
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
        && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

// The channel layout of a frame or codec; files that leave it unspecified get the usual
// layout for their channel count.
AVChannelLayout layoutOf(const AVChannelLayout& given)
{
    // The result is an independent copy that the caller must release with
    // av_channel_layout_uninit(), since a custom layout owns heap memory. Without a usable layout,
    // 2 channels become stereo, and a count of 0 is taken as mono.
    AVChannelLayout layout{};
    if (given.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&given)) {
        av_channel_layout_copy(&layout, &given);
    } else {
        av_channel_layout_default(&layout, given.nb_channels > 0 ? given.nb_channels : 1);
    }
    return layout;
}

// The input side of one resampler, to notice streams that change format midway.
struct InputShape {
    // The struct has no destructor and a plain copy would share the layout's memory, so its users
    // copy and release the layout by hand.
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int rate = 0;
    AVChannelLayout layout{};

    bool operator==(const InputShape& other) const
    {
        // The comparison gives 0 only for equal layouts; a difference or an error both count as a
        // change and lead to a new resampler.
        return format == other.format && rate == other.rate
            && av_channel_layout_compare(&layout, &other.layout) == 0;
    }
};

ResamplerPtr makeResampler(const InputShape& input)
{
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    // This version of the library only reads the input layout but does not declare it const.
    auto* inputLayout = const_cast<AVChannelLayout*>(&input.layout);
    if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, targetRate, inputLayout, input.format, input.rate, 0,
                            nullptr)
        < 0) {
        return nullptr;
    }
    // Owned from here on, so the failure return below frees it. The option must be set before
    // swr_init(), which builds the mixing matrix. With the ceiling, stereo is mixed at 0.5 per
    // channel: 0.8 on both sides stays 0.8, where 0.707 each would give about 1.13.
    ResamplerPtr resampler(raw);
    // Without a ceiling the library adds the channels up at -3 dB each for float output, so
    // the same voice on both channels comes out louder than it was and past full scale.
    if (av_opt_set_double(resampler.get(), "rematrix_maxval", 1.0, 0) < 0 || swr_init(resampler.get()) < 0) {
        return nullptr;
    }
    return resampler;
}

// Owns the demuxer, decoder and resampler of one open file. An index of -1 or a null codec is a
// valid state: the object can still be asked about its track, but conversion will not start. The
// codec pointer is borrowed from the library's static tables and is not freed.
class FfmpegAudioFileSource : public AudioFileSource {
public:
    FfmpegAudioFileSource(FormatPtr format, int streamIndex, const AVCodec* codec)
        : format_(std::move(format)), streamIndex_(streamIndex), codec_(codec)
    {
    }
    ~FfmpegAudioFileSource() override { av_channel_layout_uninit(&shape_.layout); }

    bool hasAudioTrack() const override { return streamIndex_ >= 0; }

    AudioTrackFormat trackFormat() const override
    {
        AudioTrackFormat result;
        if (streamIndex_ < 0) {
            return result;
        }
        const AVStream* stream = format_->streams[streamIndex_];
        result.sampleRate = stream->codecpar->sample_rate;
        result.channels = stream->codecpar->ch_layout.nb_channels;
        // The count is in frames at the track's own rate, not at 16 kHz. The track's duration is
        // preferred: 5000 ticks of 1/1000 s at 44100 Hz give 220500 frames. The fallback is the
        // container's duration in microseconds: 2500000 at 48000 Hz gives 120000. With neither,
        // the count stays unset.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0) {
            // Stands in for a missing rate, which would otherwise put a zero in the denominator.
            const int rate = stream->codecpar->sample_rate > 0 ? stream->codecpar->sample_rate : 1;
            result.frameCount = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
        } else if (format_->duration != AV_NOPTS_VALUE && format_->duration >= 0) {
            result.frameCount = av_rescale(format_->duration, stream->codecpar->sample_rate, AV_TIME_BASE);
        }
        return result;
    }

    bool startConversion() override
    {
        if (streamIndex_ < 0 || codec_ == nullptr) {
            return false;
        }
        decoder_.reset(avcodec_alloc_context3(codec_));
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!decoder_ || !packet_ || !frame_) {
            return false;
        }
        // The track's parameters must be in the context before it is opened, because decoders read
        // their setup data from there.
        if (avcodec_parameters_to_context(decoder_.get(), format_->streams[streamIndex_]->codecpar) < 0
            || avcodec_open2(decoder_.get(), codec_, nullptr) < 0) {
            return false;
        }
        // Some decoders only learn their sample format from the first frame; the resampler is
        // then made there.
        if (decoder_->sample_fmt == AV_SAMPLE_FMT_NONE || decoder_->sample_rate <= 0) {
            return true;
        }
        InputShape shape{decoder_->sample_fmt, decoder_->sample_rate, layoutOf(decoder_->ch_layout)};
        const bool made = adoptShape(shape);
        // adoptShape() keeps its own copy of the layout, so this one is released whether or not it
        // succeeded.
        av_channel_layout_uninit(&shape.layout);
        return made;
    }

    ConvertedFormat convertedFormat() const override
    {
        ConvertedFormat result;
        result.sampleRate = targetRate;
        result.channels = 1;
        result.isFloat = av_get_packed_sample_fmt(AV_SAMPLE_FMT_FLT) == AV_SAMPLE_FMT_FLT;
        result.bitsPerSample = av_get_bytes_per_sample(AV_SAMPLE_FMT_FLT) * 8;
        return result;
    }

    // Appends to samples without touching what is there, and returns true only if something was
    // added. One frame may give no output while the resampler is still filling its buffer, so the
    // loop goes on until samples arrive or the stream ends.
    bool readPiece(std::vector<float>& samples) override
    {
        if (finished_ || !decoder_) {
            return false;
        }
        const std::size_t before = samples.size();
        while (samples.size() == before) {
            // Frames are taken out before more input is given. Since feedDecoder() runs only when
            // the decoder asks for input, sending a packet should not meet a full decoder.
            const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (received == 0) {
                convertFrame(samples);
                av_frame_unref(frame_.get());
                continue;
            }
            if (received == AVERROR(EAGAIN)) {
                feedDecoder();
                continue;
            }
            // The decoder is empty, but the resampler may still hold the last few samples. They
            // make up a final piece, and the next call returns false through finished_.
            if (received == AVERROR_EOF) {
                drainResampler(samples);
                finished_ = true;
                return samples.size() > before;
            }
            // Damaged data costs only the frame concerned: the loop asks again. Other errors end
            // the reading.
            if (received != AVERROR_INVALIDDATA) {
                fail(received);
            }
        }
        return true;
    }

private:
    // Hands the decoder the next packet of the audio track, or the end of the input.
    void feedDecoder()
    {
        for (;;) {
            const int read = av_read_frame(format_.get(), packet_.get());
            if (read == AVERROR_EOF) {
                // A null packet puts the decoder into draining: it gives out the frames it held
                // back and then reports the end.
                avcodec_send_packet(decoder_.get(), nullptr);
                return;
            }
            if (read < 0) {
                fail(read);
            }
            if (packet_->stream_index != streamIndex_) {
                av_packet_unref(packet_.get());
                continue;
            }
            const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
            // Released before the result is looked at, so the packet's data is freed on the
            // failing path too.
            av_packet_unref(packet_.get());
            // A damaged packet is skipped, as players do; the rest of the file still counts.
            if (sent == 0 || sent == AVERROR_INVALIDDATA) {
                return;
            }
            fail(sent);
        }
    }

    bool adoptShape(const InputShape& shape)
    {
        // The new resampler is built before anything is replaced, so a failure leaves resampler_
        // and shape_ as a matching pair.
        ResamplerPtr made = makeResampler(shape);
        if (!made) {
            return false;
        }
        resampler_ = std::move(made);
        av_channel_layout_uninit(&shape_.layout);
        shape_.format = shape.format;
        shape_.rate = shape.rate;
        av_channel_layout_copy(&shape_.layout, &shape.layout);
        return true;
    }

    void convertFrame(std::vector<float>& samples)
    {
        InputShape shape{static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, layoutOf(frame_->ch_layout)};
        const bool changed = !resampler_ || !(shape == shape_);
        if (changed) {
            // The old resampler must be emptied before adoptShape() replaces it, or the samples it
            // delays would be lost at the point of change. On the first frame there may be none,
            // and this does nothing.
            drainResampler(samples);
            const bool made = adoptShape(shape);
            av_channel_layout_uninit(&shape.layout);
            if (!made) {
                throw AudioFileError(QStringLiteral("This audio format cannot be converted."));
            }
        } else {
            av_channel_layout_uninit(&shape.layout);
        }
        // extended_data covers planar audio with more than 8 channels, whose further planes do not
        // fit in the frame's data array.
        runResampler(samples, const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
    }

    void drainResampler(std::vector<float>& samples)
    {
        if (resampler_) {
            // Null input with a count of 0 tells the resampler to flush what it has buffered.
            runResampler(samples, nullptr, 0);
        }
    }

    // Converts straight into the end of the output: room for what the resampler may give is
    // made first and the unused part is cut off again.
    void runResampler(std::vector<float>& samples, const std::uint8_t** input, int inputCount)
    {
        // An upper bound that includes samples buffered earlier. If the vector holds 1000 samples,
        // the bound is 400 and 341 come out, its size goes from 1000 to 1400 and then to 1341.
        const int room = swr_get_out_samples(resampler_.get(), inputCount);
        if (room <= 0) {
            return;
        }
        const std::size_t start = samples.size();
        samples.resize(start + static_cast<std::size_t>(room));
        // Taken after the resize, which may move the storage. One pointer suffices because the
        // output is a single channel.
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data() + start);
        const int converted = swr_convert(resampler_.get(), &out, room, input, inputCount);
        // Trimmed before the error is thrown, so the caller's vector does not keep zeros that were
        // never audio.
        samples.resize(start + static_cast<std::size_t>(converted > 0 ? converted : 0));
        if (converted < 0) {
            fail(converted);
        }
    }

    FormatPtr format_;
    int streamIndex_;
    const AVCodec* codec_;
    CodecPtr decoder_;
    PacketPtr packet_;
    FramePtr frame_;
    ResamplerPtr resampler_;
    // Describes the input of resampler_ and has meaning only while that is set.
    InputShape shape_;
    bool finished_ = false;
};

}  // namespace

FfmpegAudioFileReader::FfmpegAudioFileReader()
{
    static std::once_flag quiet;
    // The log level is global to the process, so it is set once however many readers are made.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

const char* FfmpegAudioFileReader::allowedContainers()
{
    // Goes unchanged into the format_whitelist option. The two literals are joined into one
    // string, so the comma at the end of the first one is needed.
    return "wav,w64,aiff,caf,au,voc,flac,mp3,aac,ac3,eac3,dts,truehd,ogg,mov,matroska,asf,avi,flv,mpeg,mpegts,"
           "amr,amrnb,amrwb,ape,wv,tta,tak,shorten,mpc,mpc8,dsf,oma,xwma";
}

std::unique_ptr<AudioFileSource> FfmpegAudioFileReader::open(const QString& path, AudioFileKind kind)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        fail(AVERROR(ENOENT));
    }
    // Devices and pipes are not files the user can mean; reading one may never end.
    if (!info.isFile()) {
        fail(AVERROR_INVALIDDATA);
    }

    AVDictionary* rawOptions = nullptr;
    av_dict_set(&rawOptions, "protocol_whitelist", "file", 0);
    av_dict_set(&rawOptions, "format_whitelist", allowedContainers(), 0);
    // Keeps the mov demuxer from following references to media data stored in other files.
    av_dict_set(&rawOptions, "enable_drefs", "0", 0);
    std::unique_ptr<AVDictionary, DictionaryFreer> options(rawOptions);

    // The "file:" prefix keeps a path that looks like another protocol a plain file name.
    const QByteArray url = "file:" + info.absoluteFilePath().toUtf8();
    AVFormatContext* raw = nullptr;
    // avformat_open_input() frees the dictionary it is given and puts the unused options in its
    // place. Ownership is therefore given up for the call and taken back right after, before a
    // failure can throw.
    rawOptions = options.release();
    const int opened = avformat_open_input(&raw, url.constData(), nullptr, &rawOptions);
    options.reset(rawOptions);
    if (opened < 0) {
        fail(opened);
    }
    // Wrapped only now because a failed open frees the context itself; from here on each throw
    // closes the file.
    FormatPtr format(raw);
    // Some containers do not give the full format in their header, so the library reads ahead into
    // the packets to fill in the track parameters used below.
    const int probed = avformat_find_stream_info(format.get(), nullptr);
    if (probed < 0) {
        fail(probed);
    }

    if (kind == AudioFileKind::audioOnly) {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (isVideoTrack(format->streams[i])) {
                throw AudioFileError(QStringLiteral("That file is not an audio file."));
            }
        }
    }

    // The first audio track in the file's order, not the library's pick of the "best" one: a
    // second track (a commentary, another language) must not win for its bit rate. A track
    // whose codec is unknown still counts as a track; its conversion fails later.
    const int streamIndex = firstAudioTrack(format.get());
    const AVCodec* codec =
        streamIndex < 0 ? nullptr : avcodec_find_decoder(format->streams[streamIndex]->codecpar->codec_id);
    return std::make_unique<FfmpegAudioFileSource>(std::move(format), streamIndex, codec);
}

}  // namespace platform::linux_
