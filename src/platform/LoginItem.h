#pragma once

#include <QString>

#include <optional>

namespace platform {

// Whether the desktop starts this application when the user logs in. The state lives only
// with the desktop; nothing of it is kept in the settings. Main thread only.
class LoginItem {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItem() = default;

    virtual Status status() = 0;
    // Each returns the text that tells the user why it failed, or none on success.
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;
};

}  // namespace platform
