#pragma once

#include "platform/MicrophoneAuthorization.h"

namespace platform::linux_ {

// The desktop has no microphone permission of its own: access is always granted.
class OpenMicrophoneAuthorization final : public MicrophoneAuthorization {
public:
    MicrophoneAuthorizationStatus status() const override { return MicrophoneAuthorizationStatus::authorized; }
    void requestAccess(std::function<void(bool)> completion) override { completion(true); }
};

}  // namespace platform::linux_
