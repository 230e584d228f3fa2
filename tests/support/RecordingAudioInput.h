#pragma once

#include "platform/AudioInput.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// A scriptable audio input. Every stream it makes shares a script (how open, read-back and
// start answer) and records what it was asked; the test plays the audio thread by delivering
// buffers and the server by firing configuration changes.
class RecordingAudioInput final : public platform::AudioInput {
public:
    struct Script {
        platform::AudioInputStream::OpenResult openResult = platform::AudioInputStream::OpenResult::opened;
        // What the read-back answers; by default the device asked for (none when none was).
        bool readBackFails = false;
        std::optional<platform::AudioDeviceID> readBackDevice;
        platform::AudioFormat format{16000, 1};
        std::optional<QString> startError;
    };

    // One made stream, as the test sees it; stays valid after the capture drops the stream.
    class Stream {
    public:
        // "open <device|default>", "installTap", "start", "removeTap", "stop", "handler set",
        // "handler cleared", in call order.
        QStringList calls() const;
        bool isDestroyed() const;
        bool hasTap() const;
        bool isRunning() const;
        bool hasConfigurationHandler() const;

        // Hands one interleaved buffer in the script's format to the tap, if one is installed,
        // as the audio thread would. Returns whether a tap took it.
        bool deliver(const std::vector<float>& interleaved);
        bool deliver(const std::vector<float>& interleaved, const platform::AudioFormat& format);
        // The server stops delivering (a killed or suspended stream).
        void setRunning(bool running);
        // Calls the configuration-change handler, as the main thread would. Returns whether one was set.
        bool fireConfigurationChange();

    private:
        friend class RecordingAudioInput;
        friend class RecordingAudioStream;
        mutable std::mutex mutex_;
        std::recursive_mutex tapMutex_;  // held while the tap runs, like the audio thread's lock
        Script script_;
        std::optional<platform::AudioDeviceID> opened_;
        bool isOpen_ = false;
        bool running_ = false;
        bool destroyed_ = false;
        platform::AudioInputStream::Tap tap_;
        std::function<void()> onChange_;
        QStringList calls_;
    };

    std::unique_ptr<platform::AudioInputStream> makeStream() override;

    // Applies to streams made from now on.
    Script script;

    int streamCount() const;
    // The most recently made stream; made streams are never forgotten.
    Stream& lastStream();
    Stream& stream(int index);

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Stream>> streams_;
};
