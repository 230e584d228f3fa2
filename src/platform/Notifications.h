#pragma once

#include "platform/Clock.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>

namespace platform {

// In-process notifications by name. Observers run on the main queue of the clock, after the
// post returns, in the order they were added.
class NotificationCenter {
public:
    using Token = quint64;

    explicit NotificationCenter(Clock& mainQueue) : mainQueue_(mainQueue) {}

    Token observe(const QString& name, std::function<void()> handler);
    void removeObserver(Token token);
    void post(const QString& name);

private:
    struct Observer {
        QString name;
        std::shared_ptr<std::function<void()>> handler;
    };

    Clock& mainQueue_;
    std::mutex mutex_;
    std::map<Token, Observer> observers_;
    Token nextToken_ = 1;
};

}  // namespace platform
