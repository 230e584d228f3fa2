#pragma once

#include "platform/Log.h"

// Every decision of media control goes to this log.
const platform::Logger& mediaLogger();
