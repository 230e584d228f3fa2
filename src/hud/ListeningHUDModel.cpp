/*
 * Stores what the pill shows and tells the views about changes. Every setter goes through one
 * helper, so a signal means that the value really differs from the one before.
 */
#include "hud/ListeningHUDModel.h"

#include "input/HotkeyChord.h"

namespace {

// Stores before it emits, because the signals carry no value and their slots read the model again.
// An equal value stays silent, which spares the views needless work: setting the present style
// again does not restart a running visual.
template <typename T, typename Signal>
void assign(ListeningHUDModel* model, T& field, const T& value, Signal signal)
{
    if (field == value) {
        return;
    }
    field = value;
    emit(model->*signal)();
}

}  // namespace

void ListeningHUDModel::setDeviceName(const QString& value) { assign(this, deviceName_, value, &ListeningHUDModel::deviceNameChanged); }
void ListeningHUDModel::setStopHint(const QString& value) { assign(this, stopHint_, value, &ListeningHUDModel::stopHintChanged); }
void ListeningHUDModel::setShowsCancelHint(bool value)
{
    assign(this, showsCancelHint_, value, &ListeningHUDModel::showsCancelHintChanged);
}
void ListeningHUDModel::setCancelHint(const QString& value) { assign(this, cancelHint_, value, &ListeningHUDModel::cancelHintChanged); }
void ListeningHUDModel::setLevels(const QList<float>& value)
{
    // Two empty lists are equal without a look at their storage (an empty list may have none,
    // and comparing none with an emptied buffer passes a null pointer to memcmp).
    if (levels_.isEmpty() && value.isEmpty()) {
        return;
    }
    assign(this, levels_, value, &ListeningHUDModel::levelsChanged);
}
void ListeningHUDModel::setPhase(const PillPhase& value) { assign(this, phase_, value, &ListeningHUDModel::phaseChanged); }
void ListeningHUDModel::setStyle(RecordingWindowStyle value) { assign(this, style_, value, &ListeningHUDModel::styleChanged); }
void ListeningHUDModel::setAnimating(bool value) { assign(this, animating_, value, &ListeningHUDModel::animatingChanged); }

QString ListeningHUDModel::initialStopHint()
{
    const HotkeyChord chord = HotkeyChord::defaultToggle();
    // The modifiers' text directly followed by the key's name; any separator has to come with the
    // modifiers' text.
    return HotkeyChord::modifierGlyphs(chord.modifiers) + HotkeyChord::keyName(chord.keyCode);
}
