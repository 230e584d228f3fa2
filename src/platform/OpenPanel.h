#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The desktop's dialog for choosing one file to open. Main thread only.
class OpenPanel {
public:
    struct Request {
        QString title;
        // The text of the button that accepts the choice.
        QString prompt;
        QString message;
        // Which files may be chosen.
        bool audio = true;
        bool video = true;
    };

    virtual ~OpenPanel() = default;

    // Runs the dialog modally; the chosen file, or none when it was cancelled.
    virtual std::optional<QString> chooseFile(const Request& request) = 0;
};

}  // namespace platform
