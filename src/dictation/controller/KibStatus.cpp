/*
 * Turns a status into the text for the menu and the name for the log, each with one switch over
 * the kind.
 */
#include "dictation/controller/KibStatus.h"

QString KibStatus::menuText() const
{
    switch (kind_) {
    case Kind::loading:
        return QStringLiteral("Loading: ") + text_;
    case Kind::transcribing:
        return text_;
    case Kind::error:
        return QStringLiteral("Error: ") + text_;
    case Kind::notice:
        return text_;
    case Kind::idle:
        return QStringLiteral("Idle");
    case Kind::listening:
        return QStringLiteral("Listening…");
    }
    // Every kind returns above, so this is reached only by a value outside the enum. Without a
    // default case, the compiler can warn when a new kind is not handled.
    return {};
}

QString KibStatus::logName() const
{
    switch (kind_) {
    case Kind::loading:
        return QStringLiteral("loading");
    case Kind::transcribing:
        return QStringLiteral("transcribing");
    case Kind::error:
        return QStringLiteral("error");
    case Kind::notice:
        return QStringLiteral("notice");
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::listening:
        return QStringLiteral("listening");
    }
    return {};
}
