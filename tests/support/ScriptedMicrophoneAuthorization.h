#pragma once

#include "platform/MicrophoneAuthorization.h"

#include <deque>
#include <vector>

// The microphone permission as a test scripts it. A request while undetermined waits until
// the test answers it (the system's prompt is open meanwhile).
class ScriptedMicrophoneAuthorization final : public platform::MicrophoneAuthorization {
public:
    platform::MicrophoneAuthorizationStatus status() const override
    {
        if (!upcoming.empty()) {
            const auto next = upcoming.front();
            upcoming.pop_front();
            return next;
        }
        return current;
    }
    void requestAccess(std::function<void(bool)> completion) override
    {
        ++requests;
        if (current != platform::MicrophoneAuthorizationStatus::notDetermined && !holdRequests) {
            completion(current == platform::MicrophoneAuthorizationStatus::authorized);
            return;
        }
        pending.push_back(std::move(completion));
    }
    // The user answers the prompt.
    void answer(bool granted)
    {
        current = granted ? platform::MicrophoneAuthorizationStatus::authorized
                          : platform::MicrophoneAuthorizationStatus::denied;
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& completion : waiting) {
            completion(granted);
        }
    }

    platform::MicrophoneAuthorizationStatus current = platform::MicrophoneAuthorizationStatus::authorized;
    // Answers of the next status reads, before `current` applies again.
    mutable std::deque<platform::MicrophoneAuthorizationStatus> upcoming;
    // Requests wait for answer() even when the status is decided (a request that hangs).
    bool holdRequests = false;
    std::vector<std::function<void(bool)>> pending;
    int requests = 0;
};
