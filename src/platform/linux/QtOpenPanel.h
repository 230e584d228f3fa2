#pragma once

#include "platform/OpenPanel.h"

namespace platform::linux_ {

// Qt's own file dialog (the same on every desktop), limited to audio and video files.
//
// For tests on the headless desktop, SORBELIN_TEST_OPEN_PANEL_FILE names a file that the
// dialog selects and accepts by itself once it is up.
class QtOpenPanel final : public OpenPanel {
public:
    std::optional<QString> chooseFile(const Request& request) override;

    // The name filters: audio and video extensions FFmpeg reads.
    static QStringList nameFilters(const Request& request);
};

}  // namespace platform::linux_
