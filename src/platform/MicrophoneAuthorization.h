#pragma once

#include <functional>

namespace platform {

// Whether this process may record from the microphone.
enum class MicrophoneAuthorizationStatus { notDetermined, restricted, denied, authorized };

class MicrophoneAuthorization {
public:
    virtual ~MicrophoneAuthorization() = default;
    virtual MicrophoneAuthorizationStatus status() const = 0;
    // Asks the user when the status is not determined (the system may show its prompt) and
    // answers whether access was granted. The completion may run on any thread.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
};

}  // namespace platform
