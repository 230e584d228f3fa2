/*
 * Creates media control's one logger on first use and shares it.
 */
#include "media/MediaLog.h"

const platform::Logger& mediaLogger()
{
    static const platform::Logger logger("media");
    return logger;
}
