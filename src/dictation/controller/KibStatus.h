#pragma once

#include <QMetaType>
#include <QString>

// The one status of the dictation controller. Four kinds carry a text.
class KibStatus {
public:
    enum class Kind { loading, transcribing, error, notice, idle, listening };

    KibStatus() = default;  // idle
    static KibStatus loading(QString text) { return {Kind::loading, std::move(text)}; }
    static KibStatus transcribing(QString text) { return {Kind::transcribing, std::move(text)}; }
    static KibStatus error(QString text) { return {Kind::error, std::move(text)}; }
    static KibStatus notice(QString text) { return {Kind::notice, std::move(text)}; }
    static KibStatus idle() { return {Kind::idle, {}}; }
    static KibStatus listening() { return {Kind::listening, {}}; }

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }
    bool carriesText() const { return kind_ <= Kind::notice; }
    // The carried text; empty for idle and listening.
    const QString& text() const { return text_; }

    // The status line at the top of the status menu.
    QString menuText() const;
    // The name of the kind in log lines; the carried text is never logged.
    QString logName() const;

    friend bool operator==(const KibStatus& a, const KibStatus& b)
    {
        return a.kind_ == b.kind_ && (!a.carriesText() || a.text_ == b.text_);
    }

private:
    KibStatus(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_ = Kind::idle;
    QString text_;
};

Q_DECLARE_METATYPE(KibStatus)
