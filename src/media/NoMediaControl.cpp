/*
 * Completes a resume without doing anything and answers a consent request at once, on the calling
 * thread.
 */
#include "media/NoMediaControl.h"

QCoro::Task<void> NoMediaControl::resumeIfWePaused(bool)
{
    co_return;
}

void NoMediaControl::requestAutomationConsent(std::function<bool(const QString&)>,
                                                     std::function<void(std::optional<QString>)> completion)
{
    // Calling an empty std::function would throw.
    if (completion) {
        completion(QStringLiteral("Media control is not available in this build."));
    }
}
