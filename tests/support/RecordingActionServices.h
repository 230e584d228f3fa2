#pragma once

// Doubles of what the controller's library, file, shortcut and setup actions use beside the
// take road: the open panel, the foreground-window steps and the shortcut recorder.

#include "dictation/controller/ForegroundWindows.h"
#include "dictation/controller/HotkeyRecorder.h"
#include "platform/OpenPanel.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

// Answers with a scripted file (none: cancelled); runs a hook while it is "open".
class RecordingOpenPanel final : public platform::OpenPanel {
public:
    std::optional<QString> chooseFile(const Request& request) override
    {
        requests.append(request);
        if (whileOpen) {
            whileOpen();
        }
        return answer;
    }

    std::optional<QString> answer;
    std::function<void()> whileOpen;
    QList<Request> requests;
};

class RecordingForegroundWindows final : public ForegroundWindows {
public:
    void enterForegroundWindow() override { journal << QStringLiteral("enter"); }
    void leaveForegroundWindow() override { journal << QStringLiteral("leave"); }
    void showTranscriptResult(const QString& text) override { transcripts << text; }

    QStringList journal;
    QStringList transcripts;
};

// Plays the user: while the recorder is up, records each scripted chord in turn until one is
// accepted; what the recorder showed for each refused one is kept.
class ScriptedHotkeyRecorder final : public HotkeyRecorder {
public:
    struct Presented {
        HotkeyChord current;
        std::optional<QString> label;
        bool requireModifier = false;
        bool escapeCloses = false;
    };

    void present(const HotkeyChord& current, const std::optional<QString>& label, bool requireModifier,
                 bool escapeCloses, SaveCallback onSave) override
    {
        presented.append({current, label, requireModifier, escapeCloses});
        if (whileOpen) {
            whileOpen();
        }
        for (const HotkeyChord& chord : chords) {
            const std::optional<QString> refusal = onSave(chord);
            if (!refusal) {
                break;
            }
            refusals << *refusal;
        }
        chords.clear();
    }

    QList<HotkeyChord> chords;
    std::function<void()> whileOpen;
    QList<Presented> presented;
    QStringList refusals;
};
