#pragma once

#include "platform/HotKeys.h"

#include <QStringList>

#include <map>
#include <set>
#include <utility>

// A hot-key service that grants or refuses registrations as scripted, records every call and
// lets a test press and release what is registered.
class RecordingHotKeys final : public platform::HotKeyService {
public:
    struct Registration {
        quint32 keysym = 0;
        quint32 modifiers = 0;
        quint32 identifier = 0;
    };

    // Scripted answers.
    bool installSucceeds = true;
    std::set<std::pair<quint32, quint32>> ownedElsewhere;  // (keysym, modifiers) refused

    bool installHandler(Handler handler) override;
    std::optional<Ref> registerHotKey(quint32 keysym, quint32 modifiers, quint32 identifier) override;
    void unregisterHotKey(Ref ref) override;

    // What is registered now, by reference.
    const std::map<Ref, Registration>& live() const { return live_; }
    bool isLive(quint32 identifier) const;
    // "install", "register <id> <keysym> <mods> -> <ref|refused>", "unregister <ref>".
    QStringList calls;
    int installCalls = 0;

    // Delivers an event as the system would; false when no handler is installed.
    bool deliver(const platform::HotKeyEvent& event);

private:
    Handler handler_;
    std::map<Ref, Registration> live_;
    Ref nextRef_ = 100;
};
