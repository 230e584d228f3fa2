#pragma once

// Doubles of the listening window, the notices and the cue sounds. Each records what it was
// asked, in order, into a shared journal when one is given.

#include "hud/CueChoice.h"
#include "hud/CueSounds.h"
#include "hud/ListeningHUD.h"
#include "hud/Notices.h"

#include <QStringList>

#include <memory>

// One list that several doubles append to, so that a test can check the order of calls
// across components.
using CallJournal = std::shared_ptr<QStringList>;

inline void note(const CallJournal& journal, const QString& entry)
{
    if (journal) {
        journal->append(entry);
    }
}

class RecordingListeningHUD final : public ListeningHUD {
public:
    explicit RecordingListeningHUD(CallJournal journal = {}) : journal_(std::move(journal)) {}

    ListeningHUDModel& model() override { return model_; }
    bool isPanelVisible() const override { return visible_; }
    void present(RecordingWindowStyle style) override;
    void show(RecordingWindowStyle style) override;
    void setPhaseText(const QString& text) override;
    void hide() override;
    QRect targetFrame(RecordingWindowStyle style) const override;
    void resetPosition() override { calls.append(QStringLiteral("resetPosition")); }

    // "present classic", "show none", "phase Writing…", "hide".
    QStringList calls;
    QRect frame{100, 200, 520, 140};

private:
    CallJournal journal_;
    ListeningHUDModel model_;
    bool visible_ = false;
};

class RecordingTakeNotice final : public TakeNotice {
public:
    struct Shown {
        QString message;
        bool showsRetry = false;
        QRect anchor;
    };
    void show(const QString& message, bool showsRetry, const QRect& anchor) override
    {
        shown.append({message, showsRetry, anchor});
    }
    void hide() override { ++hides; }

    QList<Shown> shown;
    int hides = 0;
};

class RecordingRecoveredNotice final : public RecoveredDictationNotice {
public:
    void show(const QString& text, const QRect& anchor) override
    {
        shownTexts.append(text);
        lastAnchor = anchor;
        panel_ = true;
        visible = true;
    }
    bool hasPanel() const override { return panel_; }
    void orderOut() override
    {
        visible = false;
        ++orderOuts;
    }
    // The Insert button: closes the notice, then calls the owner with the text.
    void pressInsert()
    {
        visible = false;
        onInsert(shownTexts.last());
    }

    QStringList shownTexts;
    QRect lastAnchor;
    bool visible = false;
    int orderOuts = 0;

private:
    bool panel_ = false;
};

class RecordingBrowserHint final : public BrowserHintNotice {
public:
    void show(const QString& message, const QRect& anchor) override
    {
        messages.append(message);
        lastAnchor = anchor;
    }
    QStringList messages;
    QRect lastAnchor;
};

class RecordingCueSounds final : public CueSounds {
public:
    explicit RecordingCueSounds(CallJournal journal = {}) : journal_(std::move(journal)) {}

    void preloadCues() override
    {
        ++preloads;
        note(journal_, QStringLiteral("preloadCues"));
    }
    void playStartCue() override { played.append(QStringLiteral("start")); }
    void playFinishCue() override { played.append(QStringLiteral("finish")); }
    void playCue(const CueChoice& choice, bool finish) override
    {
        played.append(QStringLiteral("%1 %2").arg(finish ? "finish" : "start", choice.storageString()));
    }
    QStringList systemSoundNames() const override { return systemSounds; }
    bool playSystemSound(const QString& name, double volume) override
    {
        played.append(QStringLiteral("%1@%2").arg(name).arg(volume));
        return systemSoundsExist;
    }
    void beep() override { played.append(QStringLiteral("beep")); }

    // "start", "finish", "start kib:pop", "Tink@0.35", "beep".
    QStringList played;
    int preloads = 0;
    bool systemSoundsExist = true;
    QStringList systemSounds;

private:
    CallJournal journal_;
};
