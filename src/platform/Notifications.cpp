/*
 * Keeps handlers by token and, on a post, queues a call for each one registered under that name.
 * The mutex covers only the map: matches are collected under it, then queued after it is released.
 */
#include "platform/Notifications.h"

#include <vector>

namespace platform {

NotificationCenter::Token NotificationCenter::observe(const QString& name, std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    const Token token = nextToken_++;
    observers_.emplace(token, Observer{name, std::make_shared<std::function<void()>>(std::move(handler))});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void NotificationCenter::post(const QString& name)
{
    std::vector<std::pair<Token, std::weak_ptr<std::function<void()>>>> targets;
    {
        std::lock_guard lock(mutex_);
        // Tokens only grow and the map is sorted by them, which gives the order of adding.
        for (const auto& [token, observer] : observers_) {
            if (observer.name == name) {
                targets.emplace_back(token, observer.handler);
            }
        }
    }
    for (auto& [token, weak] : targets) {
        // An observer removed before its turn is not called.
        mainQueue_.post([weak = std::move(weak)] {
            // The locked pointer keeps the handler alive through its call, even if it removes its
            // own observer.
            if (auto handler = weak.lock()) {
                (*handler)();
            }
        });
    }
}

}  // namespace platform
