/*
 * Stands in for the media layer's outside world, so a test can script its answers, hold its calls
 * and read back what was asked. Doubles that act or ask write to a MediaJournal passed in by
 * reference, which gives one order of events across them, while FakeAudio counts its probes
 * instead. Where a double has a gate, the call passes it before taking the double's own lock, so a
 * test can change the answer while a call is held and the call then returns the new one. The usual
 * order is to close a gate, start the work on another thread, wait with waitReal for the gate's
 * waiting count, then change state and open.
 */
#pragma once

// Scriptable players, browsers, consent and probes for media control, each recording what it
// was asked. A part can be told to hold its next calls until the test lets them go.

#include "media/AutomationConsent.h"
#include "media/BrowserMedia.h"
#include "media/MediaProbes.h"
#include "media/ScriptedMediaPlayer.h"

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <semaphore>

// A lane's wall clock, moved by the test.
struct LaneWall {
    std::atomic<double> seconds{1000.0};
    std::function<double()> now()
    {
        // The returned function points back at this object, so the LaneWall must outlive every
        // copy of it.
        return [this] { return seconds.load(); };
    }
};

// Waits in real time for work on other threads; false when the limit passed first.
inline bool waitReal(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before the limit, so work that is already done succeeds at once. A
    // condition that blocks is not cut short by the limit.
    while (!done()) {
        if (waited.elapsed() > ms) {
            return false;
        }
        QThread::msleep(2);
    }
    return true;
}

// Holds calls while closed; opening lets every held and later call through.
class MediaGate {
public:
    void close()
    {
        std::lock_guard guard(lock_);
        closed_ = true;
    }
    void open()
    {
        std::lock_guard guard(lock_);
        closed_ = false;
        // Every held thread has to be woken, since several calls may wait at one gate.
        wake_.notify_all();
    }
    void pass()
    {
        std::unique_lock guard(lock_);
        // Counted under the same lock that the wait gives up only when it blocks, so waiting()
        // reports held calls and not those that run straight through an open gate.
        ++waiting_;
        // The flag is checked again on waking, so a thread that has not yet left when the gate
        // closes again stays held.
        wake_.wait(guard, [this] { return !closed_; });
        --waiting_;
    }
    int waiting() const
    {
        std::lock_guard guard(lock_);
        return waiting_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool closed_ = false;
    int waiting_ = 0;
};

// What happened, in order, across all doubles of one test.
class MediaJournal {
public:
    void add(const QString& entry)
    {
        std::lock_guard guard(lock_);
        entries_.append(entry);
    }
    QStringList entries() const
    {
        std::lock_guard guard(lock_);
        // Hands out a copy, so the test can go through it while other threads keep adding.
        return entries_;
    }

private:
    mutable std::mutex lock_;
    QStringList entries_;
};

class FakePlayer final : public MediaPlaybackReading {
public:
    FakePlayer(QString id, MediaJournal& journal, MediaPlaybackState state = MediaPlaybackState::paused)
        : id_(std::move(id)), journal_(journal), state_(state)
    {
    }
    QString id() const override { return id_; }
    MediaStateReading readState() override
    {
        readGate.pass();
        // Read once and after the gate, so the state and its name agree and show any change made
        // while the call was held.
        const MediaPlaybackState now = state();
        return {now, mediaPlaybackStateName(now)};
    }
    MediaPlaybackState playbackState() override { return state(); }
    bool pause() override
    {
        pauseGate.pass();
        std::lock_guard guard(lock_);
        // Written before the state check, so a refused pause is in the journal too. Holding the
        // lock keeps the journal order equal to the order in which this player's state changed.
        journal_.add(id_ + QStringLiteral(" pause"));
        if (state_ != MediaPlaybackState::playing) {
            return false;
        }
        state_ = MediaPlaybackState::paused;
        return true;
    }
    bool play() override
    {
        std::lock_guard guard(lock_);
        journal_.add(id_ + QStringLiteral(" play"));
        // Only a paused player starts; from any other state the call is recorded, returns false
        // and changes nothing.
        if (state_ != MediaPlaybackState::paused) {
            return false;
        }
        state_ = MediaPlaybackState::playing;
        return true;
    }
    MediaPlaybackState state() const
    {
        std::lock_guard guard(lock_);
        return state_;
    }
    void setState(MediaPlaybackState state)
    {
        std::lock_guard guard(lock_);
        state_ = state;
    }

    MediaGate readGate;
    MediaGate pauseGate;

private:
    const QString id_;
    // Not owned: the journal must outlive every double that writes to it.
    MediaJournal& journal_;
    mutable std::mutex lock_;
    MediaPlaybackState state_;
};

class FakeBrowser final : public BrowserMediaControlling {
public:
    FakeBrowser(BrowserKind kind, MediaJournal& journal) : id_(browserBundleID(kind)), journal_(journal) {}
    QString id() const override { return id_; }
    BrowserPauseRead pause() override
    {
        pauseGate.pass();
        // Recorded only after the gate, so a held pause does not show in the journal until it is
        // let go.
        journal_.add(id_ + QStringLiteral(" browser pause"));
        std::lock_guard guard(lock_);
        return read;
    }
    bool resume() override
    {
        journal_.add(id_ + QStringLiteral(" browser resume"));
        return true;
    }
    void setRead(const BrowserPauseRead& value)
    {
        std::lock_guard guard(lock_);
        read = value;
    }

    MediaGate pauseGate;

private:
    const QString id_;
    MediaJournal& journal_;
    std::mutex lock_;
    BrowserPauseRead read = BrowserPauseRead::idle();
};

class FakeConsent final : public platform::AutomationConsentProviding {
public:
    explicit FakeConsent(MediaJournal& journal) : journal_(journal) {}
    AutomationConsentStatus status(const QString& bundleID, bool ask) override
    {
        // Recorded before the gate, so a test can see that the question was put while its answer
        // is still held. The entry ends in " ask" when the caller allowed a prompt.
        journal_.add(QStringLiteral("consent %1%2").arg(bundleID, ask ? QStringLiteral(" ask") : QString()));
        bool holds = false;
        {
            // The lock covers only this lookup. Keeping it through gate.pass() would block set()
            // and holdAt() for as long as the question waits.
            std::lock_guard guard(lock_);
            holds = held_.contains(bundleID);
        }
        if (holds) {
            gate.pass();
        }
        std::lock_guard guard(lock_);
        const auto found = answers_.find(bundleID);
        // A target without a set answer counts as authorized, so a test names only the exceptions.
        return found == answers_.end() ? AutomationConsentStatus::authorized : found->second;
    }
    void set(const QString& bundleID, AutomationConsentStatus status)
    {
        std::lock_guard guard(lock_);
        answers_[bundleID] = status;
    }
    // The questions about these targets wait at the gate.
    void holdAt(const QSet<QString>& ids)
    {
        std::lock_guard guard(lock_);
        held_ = ids;
    }

    MediaGate gate;

private:
    MediaJournal& journal_;
    QSet<QString> held_;
    std::mutex lock_;
    std::map<QString, AutomationConsentStatus> answers_;
};

class FakeAudio final : public platform::AudioActivityProbing {
public:
    std::vector<AudioOutputProcess> outputtingProcesses() override
    {
        gate.pass();
        std::lock_guard guard(lock_);
        // Counted after the gate, so probes() leaves out a call that is still held; the gate's
        // waiting() shows that one.
        ++probes_;
        return outputting_;
    }
    void set(std::vector<AudioOutputProcess> outputting)
    {
        std::lock_guard guard(lock_);
        outputting_ = std::move(outputting);
    }
    int probes() const
    {
        std::lock_guard guard(lock_);
        return probes_;
    }

    MediaGate gate;

private:
    mutable std::mutex lock_;
    std::vector<AudioOutputProcess> outputting_;
    int probes_ = 0;
};

// Answers from a queue (the last answer repeats), or, once given each application's state,
// for the applications it is asked about, as a desktop with a player per application does.
class FakeNowPlaying final : public platform::NowPlayingProbing {
public:
    NowPlayingState nowPlayingState(const std::vector<AudioOutputProcess>& of) override
    {
        std::lock_guard guard(lock_);
        // One setApplication() call switches to answers by application from then on, and the queue
        // is no longer used.
        if (!applications_.empty()) {
            bool answered = false;
            for (const AudioOutputProcess& process : of) {
                const auto found = applications_.find(process.bundleID);
                if (found == applications_.end()) {
                    continue;
                }
                // One playing application decides the answer. With A not playing and B playing,
                // asking about A and B gives playing, A alone gives notPlaying, and an unlisted C
                // alone gives unknown.
                if (found->second == NowPlayingState::playing) {
                    return NowPlayingState::playing;
                }
                answered = true;
            }
            return answered ? NowPlayingState::notPlaying : NowPlayingState::unknown;
        }
        // The last answer is never removed. A queue of playing, notPlaying gives playing once and
        // notPlaying on every later call; an empty queue gives unknown.
        if (answers_.size() > 1) {
            const NowPlayingState first = answers_.front();
            answers_.pop_front();
            return first;
        }
        return answers_.empty() ? NowPlayingState::unknown : answers_.front();
    }
    void set(std::deque<NowPlayingState> answers)
    {
        std::lock_guard guard(lock_);
        answers_ = std::move(answers);
    }
    // The state of one application's player.
    void setApplication(const QString& bundleID, NowPlayingState state)
    {
        std::lock_guard guard(lock_);
        applications_[bundleID] = state;
    }

private:
    std::mutex lock_;
    std::deque<NowPlayingState> answers_;
    std::map<QString, NowPlayingState> applications_;
};

class FakeMediaKey final : public platform::MediaKeySending {
public:
    explicit FakeMediaKey(MediaJournal& journal) : journal_(journal) {}
    void sendPlayPause() override
    {
        journal_.add(QStringLiteral("media key"));
        // Runs on the sender's thread after the journal entry, so whatever the hook records comes
        // after "media key". It is read without a lock, so set it before other threads can send.
        if (onPress) {
            onPress();
        }
    }
    std::function<void()> onPress;

private:
    MediaJournal& journal_;
};
