/*
 * Turns an exception of unknown type into a text for the user. An exception_ptr is rethrown to get
 * at the object inside and is then passed to the overload for std::exception, which prefers the
 * description of a DescribedError over what(). Since what() is itself built from
 * errorDescription(), a derived error supplies its text in one place.
 */
#include "core/KibError.h"

const char* DescribedError::what() const noexcept
{
    // The text is kept in the object because the returned pointer must outlive this call; c_str()
    // of a temporary would dangle.
    if (what_.empty()) {
        what_ = errorDescription().toStdString();
    }
    return what_.c_str();
}

QString describeError(const std::exception& error)
{
    if (const auto* described = dynamic_cast<const DescribedError*>(&error)) {
        return described->errorDescription();
    }
    return QString::fromUtf8(error.what());
}

QString describeError(std::exception_ptr error)
{
    // Rethrowing a null pointer is undefined, so null is answered here with an empty text.
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return QStringLiteral("The operation couldn’t be completed.");
    }
}

QString KibError::errorDescription() const
{
    switch (kind_) {
    case Kind::captureFailed:
        return QStringLiteral("Could not record audio: ") + message_;
    case Kind::transcriptionFailed:
        return QStringLiteral("Transcription failed: ") + message_;
    case Kind::microphoneDenied:
        return QStringLiteral(
            "Microphone access denied. Linux asks no permission: in the sound settings, check that a microphone is "
            "there and not muted.");
    case Kind::noInputDevice:
        return QStringLiteral("No microphone input is available.");
    case Kind::modelNotReady:
        return QStringLiteral("The speech model is still downloading or failed to load.");
    case Kind::modelLoadTimedOut:
        return QStringLiteral(
            "The speech model did not become ready in time. If the files are already on this computer, "
            "choose Reload current model. Otherwise check the network and try again.");
    case Kind::emptyTranscript:
        return QStringLiteral("No speech detected.");
    }
    // Reached only by a value outside the enumeration; without a default label the compiler can
    // warn about a new kind that has no text.
    return {};
}
