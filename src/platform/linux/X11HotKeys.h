#pragma once

#include "platform/HotKeys.h"
#include "platform/linux/X11Session.h"

#include <QAbstractNativeEventFilter>

#include <map>

namespace platform::linux_ {

// Hot keys as passive key grabs on the root window. A grab is made for every combination of
// the lock keys (Caps Lock, Num Lock), which would otherwise turn the chord into another one.
// With detectable auto-repeat a held key sends one press and a single release.
class X11HotKeys final : public HotKeyService, private QAbstractNativeEventFilter {
public:
    X11HotKeys();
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
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    std::vector<quint16> lockVariants() const;
    void ungrab(const Grab& grab, size_t variants);

    std::optional<X11Session> session_;
    Handler handler_;
    bool filtering_ = false;
    quint16 numLockMask_ = 0;
    std::map<Ref, Grab> grabs_;
    Ref nextRef_ = 1;
};

}  // namespace platform::linux_
