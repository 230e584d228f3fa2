#pragma once

#include <QString>

namespace platform::linux_ {

// The named system sounds: the freedesktop sound theme's folder of stereo sounds.
inline QString soundThemeFolder()
{
    return QStringLiteral("/usr/share/sounds/freedesktop/stereo");
}

}  // namespace platform::linux_
