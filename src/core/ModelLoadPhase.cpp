/*
 * Builds the loading status from a fixed verb for the phase, the model's name exactly as given and
 * an ellipsis; a value outside the three phases gives an empty text.
 */
#include "core/ModelLoadPhase.h"

QString modelLoadPhaseStatusText(ModelLoadPhase phase, const QString& modelName)
{
    switch (phase) {
    case ModelLoadPhase::downloading:
        return QStringLiteral("Downloading ") + modelName + u'…';
    case ModelLoadPhase::loading:
        return QStringLiteral("Loading ") + modelName + u'…';
    case ModelLoadPhase::warmingUp:
        return QStringLiteral("Warming up ") + modelName + u'…';
    }
    return {};
}
