#pragma once

#include <QMetaType>

// The result of putting a text into another application. The integer codes are shared with
// the dictation controller, which turns each into a notice.
enum class InsertionOutcome : int {
    pasted = 0,               // the paste keystroke was posted into the target
    copied = 1,               // the paste was skipped or no application could be used
    copiedTargetChanged = 2,  // the application in front is not the one of the take's start
    copiedNotTrusted = 3,     // accessibility access is not granted
};

inline int insertionOutcomeCode(InsertionOutcome outcome)
{
    return static_cast<int>(outcome);
}

Q_DECLARE_METATYPE(InsertionOutcome)
