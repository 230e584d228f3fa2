#pragma once

#include <QString>

// The phase of a speech-model load, shown in the loading status.
enum class ModelLoadPhase { downloading, loading, warmingUp };

// "Downloading base.en…", "Loading base.en…", "Warming up base.en…".
QString modelLoadPhaseStatusText(ModelLoadPhase phase, const QString& modelName);
