#pragma once

#include "platform/Log.h"

// The take road's log: presses, starts, stops, watchdogs, quit and reopen.
inline const platform::Logger& hotkeyLog()
{
    static const platform::Logger log("hotkey");
    return log;
}
