#pragma once

#include <QObject>

#include <utility>

// For an object whose views read its fields and listen to one change signal for each:
// `publish` stores a field and announces it, on every assignment (as the views expect).
template <class Owner>
class Publishing {
protected:
    template <typename T, typename V>
    void publish(T& field, V&& value, void (Owner::*changed)())
    {
        field = std::forward<V>(value);
        emit(static_cast<Owner&>(*this).*changed)();
    }
};
