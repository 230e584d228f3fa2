/*
 * Answers hot-key requests from the test's script: a granted registration gets a reference and
 * stays in the live map until it is unregistered, while a delivered event goes straight to the
 * installed handler without consulting that map.
 */
#include "RecordingHotKeys.h"

bool RecordingHotKeys::installHandler(Handler handler)
{
    ++installCalls;
    calls << QStringLiteral("install");
    if (!installSucceeds) {
        return false;
    }
    handler_ = std::move(handler);
    return true;
}

std::optional<platform::HotKeyService::Ref> RecordingHotKeys::registerHotKey(quint32 keysym, quint32 modifiers,
                                                                             quint32 identifier)
{
    const QString call = QStringLiteral("register %1 %2 %3").arg(identifier).arg(keysym, 0, 16).arg(modifiers);
    if (ownedElsewhere.count({keysym, modifiers})) {
        calls << call + QStringLiteral(" -> refused");
        return std::nullopt;
    }
    // References count up from 100 and are not reused, so registering the same keys again after a
    // release gives 101.
    const Ref ref = nextRef_++;
    live_[ref] = Registration{keysym, modifiers, identifier};
    calls << call + QStringLiteral(" -> %1").arg(ref);
    return ref;
}

void RecordingHotKeys::unregisterHotKey(Ref ref)
{
    calls << QStringLiteral("unregister %1").arg(ref);
    live_.erase(ref);
}

bool RecordingHotKeys::isLive(quint32 identifier) const
{
    // The map is keyed by reference, so finding an identifier takes a scan.
    for (const auto& [ref, registration] : live_) {
        if (registration.identifier == identifier) {
            return true;
        }
    }
    return false;
}

bool RecordingHotKeys::deliver(const platform::HotKeyEvent& event)
{
    if (!handler_) {
        return false;
    }
    handler_(event);
    return true;
}
