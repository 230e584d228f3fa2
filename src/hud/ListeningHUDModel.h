#pragma once

#include "hud/RecordingWindowStyle.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

// What the pill shows in its caption: the live waveform, or a status text while writing.
struct PillPhase {
    enum class Kind { listening, writing };
    Kind kind = Kind::listening;
    QString text;  // only for writing

    static PillPhase listening() { return {}; }
    static PillPhase writing(QString text) { return {Kind::writing, std::move(text)}; }
    friend bool operator==(const PillPhase& a, const PillPhase& b) { return a.kind == b.kind && a.text == b.text; }
};

// The observable model of the pill. The controller fills it; the pill's views bind to it and
// its buttons call onStop and onCancel.
class ListeningHUDModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(QString stopHint READ stopHint WRITE setStopHint NOTIFY stopHintChanged)
    Q_PROPERTY(bool showsCancelHint READ showsCancelHint WRITE setShowsCancelHint NOTIFY showsCancelHintChanged)
    Q_PROPERTY(QString cancelHint READ cancelHint WRITE setCancelHint NOTIFY cancelHintChanged)
    Q_PROPERTY(QList<float> levels READ levels WRITE setLevels NOTIFY levelsChanged)
    Q_PROPERTY(PillPhase phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(RecordingWindowStyle style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(bool animating READ animating WRITE setAnimating NOTIFY animatingChanged)

public:
    using QObject::QObject;

    const QString& deviceName() const { return deviceName_; }
    const QString& stopHint() const { return stopHint_; }
    bool showsCancelHint() const { return showsCancelHint_; }
    const QString& cancelHint() const { return cancelHint_; }
    const QList<float>& levels() const { return levels_; }
    const PillPhase& phase() const { return phase_; }
    RecordingWindowStyle style() const { return style_; }
    bool animating() const { return animating_; }

    void setDeviceName(const QString& value);
    void setStopHint(const QString& value);
    void setShowsCancelHint(bool value);
    void setCancelHint(const QString& value);
    void setLevels(const QList<float>& value);
    void setPhase(const PillPhase& value);
    void setStyle(RecordingWindowStyle value);
    void setAnimating(bool value);

    // Set by the controller; called by the pill's Stop and Cancel buttons.
    std::function<void()> onStop = [] {};
    std::function<void()> onCancel = [] {};
    // Set by the pill; called when a drag of the pill has moved the window. Empty until then.
    std::function<void()> onDragEnded;

    // The display text of the default toggle chord, until the controller writes its own.
    static QString initialStopHint();

signals:
    void deviceNameChanged();
    void stopHintChanged();
    void showsCancelHintChanged();
    void cancelHintChanged();
    void levelsChanged();
    void phaseChanged();
    void styleChanged();
    void animatingChanged();

private:
    QString deviceName_ = QStringLiteral("Default");
    QString stopHint_ = initialStopHint();
    bool showsCancelHint_ = true;
    QString cancelHint_ = QStringLiteral("esc");
    QList<float> levels_;
    PillPhase phase_;
    RecordingWindowStyle style_ = RecordingWindowStyle::classic;
    bool animating_ = false;
};
