#pragma once

#include "platform/Clock.h"
#include "platform/HotKeys.h"
#include "platform/linux/X11Session.h"

#include <QAbstractNativeEventFilter>

#include <map>
#include <memory>
#include <optional>

namespace platform::linux_ {

// Hot keys as passive key grabs on the root window. A grab is made for every combination of
// the lock keys (Caps Lock, Num Lock), which would otherwise turn the chord into another one.
// With detectable auto-repeat a held key sends one press and a single release.
//
// A server without detectable auto-repeat sends a held key as release-press pairs that carry one
// time stamp; a release is then held back for a moment and dropped when such a press follows.
class X11HotKeys final : public HotKeyService, private QAbstractNativeEventFilter {
public:
    // How a held key's repeats are told from real releases.
    enum class RepeatDetection {
        server,       // ask the server for detectable auto-repeat, as every X server with XKB offers
        timeStamps,   // do without it: the paired events' identical time stamps tell the repeats
    };

    // How long a release waits for the press of its pair; the pair is sent at once.
    static constexpr double repeatPairWaitSeconds = 0.03;

    explicit X11HotKeys(Clock& clock, RepeatDetection detection = RepeatDetection::server);
    ~X11HotKeys() override;

    bool installHandler(Handler handler) override;
    std::optional<Ref> registerHotKey(quint32 keysym, quint32 modifiers, quint32 identifier) override;
    void unregisterHotKey(Ref ref) override;

private:
    struct Grab {
        xcb_keycode_t keycode = 0;
        quint16 modifiers = 0;  // X modifier mask without the lock keys
        quint32 identifier = 0;
        bool down = false;
        xcb_timestamp_t lastPress = 0;  // server time of the last press or repeat
        // A release held back while its pair's press may still come, and its time stamp.
        std::optional<xcb_timestamp_t> pendingRelease;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void handleRelease(Ref ref, Grab& grab, xcb_timestamp_t time);
    void deliverPendingRelease(Ref ref, xcb_timestamp_t time);
    std::vector<quint16> lockVariants() const;
    void ungrab(const Grab& grab, size_t variants);

    Clock& clock_;
    RepeatDetection detection_;
    std::optional<X11Session> session_;
    Handler handler_;
    bool filtering_ = false;
    quint16 numLockMask_ = 0;
    std::map<Ref, Grab> grabs_;
    Ref nextRef_ = 1;
    // Work handed to the clock checks this, so it never reaches a destroyed object.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace platform::linux_
