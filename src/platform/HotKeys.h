#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace platform {

// Modifier keys of a system-wide hot key.
namespace hotkeymods {
inline constexpr quint32 control = 1;
inline constexpr quint32 alt = 2;
inline constexpr quint32 shift = 4;
inline constexpr quint32 super = 8;
}  // namespace hotkeymods

// One press or release of a registered hot key, as the system reported it.
struct HotKeyEvent {
    // The identifier given at registration; none when the event did not say.
    std::optional<quint32> identifier;
    bool released = false;
};

// System-wide hot keys. A held key gives one press and, when it comes up, one release (no
// repeated presses). Main thread only; events reach the handler on the main thread.
class HotKeyService {
public:
    using Ref = quint64;
    using Handler = std::function<void(const HotKeyEvent&)>;

    virtual ~HotKeyService() = default;

    // Installs the one receiver of hot-key events; false when events cannot be received.
    virtual bool installHandler(Handler handler) = 0;
    // Grabs the key (an X11 key symbol) with exactly these modifiers, whatever the lock keys.
    // None when the system refuses, for example because another program owns the chord.
    virtual std::optional<Ref> registerHotKey(quint32 keysym, quint32 modifiers, quint32 identifier) = 0;
    virtual void unregisterHotKey(Ref ref) = 0;
};

}  // namespace platform
