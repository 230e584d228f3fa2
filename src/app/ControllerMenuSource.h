/*
 * Declares the link between the status menu and the controller, which holds borrowed services and
 * no menu state of its own.
 */
#pragma once

#include "app/StatusMenuView.h"

#include <functional>

class DictationController;
class TextInserter;
class UpdateController;

namespace platform {
class Clock;
class UserDefaults;
}  // namespace platform

// The status menu over the dictation controller's published fields and actions.
class ControllerMenuSource final : public StatusMenuSource {
    Q_OBJECT
public:
    // The references are not owned: the five objects must outlive this source. quit may be left
    // empty, and the quit action then has no effect.
    struct Services {
        DictationController& controller;
        UpdateController& updates;
        TextInserter& inserter;
        platform::UserDefaults& defaults;
        platform::Clock& clock;
        std::function<void()> quit;
    };

    explicit ControllerMenuSource(Services services, QObject* parent = nullptr);

    StatusMenuState menuState() const override;
    void perform(StatusMenuAction action, const QString& microphoneUID) override;
    void menuWillAppear() override;

private:
    void openMainWindowOn(int section);

    Services services_;
};
