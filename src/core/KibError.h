#pragma once

#include <QString>

#include <exception>
#include <string>

// An error that carries the text shown to the user. Errors of the speech package, the file
// decoder and the platform layer derive from it so that every failure has a readable text.
class DescribedError : public std::exception {
public:
    virtual QString errorDescription() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string what_;
};

// The text a user sees for any error: the description of a DescribedError, else the
// exception's own message.
QString describeError(const std::exception& error);
QString describeError(std::exception_ptr error);

// The error of capture, model and transcription failures, with fixed user-facing texts.
class KibError : public DescribedError {
public:
    enum class Kind {
        captureFailed,
        transcriptionFailed,
        microphoneDenied,
        noInputDevice,
        modelNotReady,
        modelLoadTimedOut,
        emptyTranscript,
    };

    static KibError captureFailed(QString message) { return KibError(Kind::captureFailed, std::move(message)); }
    static KibError transcriptionFailed(QString message)
    {
        return KibError(Kind::transcriptionFailed, std::move(message));
    }
    static KibError microphoneDenied() { return KibError(Kind::microphoneDenied, {}); }
    static KibError noInputDevice() { return KibError(Kind::noInputDevice, {}); }
    static KibError modelNotReady() { return KibError(Kind::modelNotReady, {}); }
    static KibError modelLoadTimedOut() { return KibError(Kind::modelLoadTimedOut, {}); }
    static KibError emptyTranscript() { return KibError(Kind::emptyTranscript, {}); }

    Kind kind() const { return kind_; }
    // The carried text of captureFailed and transcriptionFailed; empty for the others.
    const QString& message() const { return message_; }
    QString errorDescription() const override;

    friend bool operator==(const KibError& a, const KibError& b)
    {
        const bool carries = a.kind_ == Kind::captureFailed || a.kind_ == Kind::transcriptionFailed;
        return a.kind_ == b.kind_ && (!carries || a.message_ == b.message_);
    }

private:
    KibError(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    QString message_;
};
