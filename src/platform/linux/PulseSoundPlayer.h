#pragma once

#include "platform/SoundPlayer.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::linux_ {

class PulseConnection;

// Plays each sound on a playback stream of its own on the server's default sink, at the
// sound's volume. The main thread only checks that the bytes are a sound and hands them over;
// a worker thread decodes them and opens the stream, and the server's loop feeds it until it
// has played out. Without a server nothing plays.
class PulseSoundPlayer final : public SoundPlayer {
public:
    explicit PulseSoundPlayer(std::shared_ptr<PulseConnection> connection);
    ~PulseSoundPlayer() override;

    PulseSoundPlayer(const PulseSoundPlayer&) = delete;
    PulseSoundPlayer& operator=(const PulseSoundPlayer&) = delete;

    bool play(const QByteArray& bytes, float volume) override;

    // Called on the server loop's thread each time one of our streams starts playing on the
    // server; for measurements of the start latency.
    void setStartedObserver(std::function<void()> observer);
    // How many of our streams the server holds now (connecting or playing).
    int playingCount() const;

private:
    struct Job;
    struct Stream;

    void runWorker();
    void openStream(std::unique_ptr<Job> job);
    void finish(Stream* stream);

    std::shared_ptr<PulseConnection> connection_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::unique_ptr<Job>> queue_;
    bool stopping_ = false;
    std::thread worker_;

    // Touched with the connection's loop lock held (or on the loop's thread).
    std::vector<std::unique_ptr<Stream>> playing_;
    std::function<void()> startedObserver_;
};

}  // namespace platform::linux_
