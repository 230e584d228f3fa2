#pragma once

#include "platform/Pasteboard.h"

#include <QStringList>

// Keeps every text written to the pasteboard.
class RecordingPasteboard final : public platform::Pasteboard {
public:
    void writeText(const QString& text) override { writes << text; }
    // The current contents; empty when nothing was written.
    QString text() const { return writes.isEmpty() ? QString() : writes.last(); }

    QStringList writes;
};
