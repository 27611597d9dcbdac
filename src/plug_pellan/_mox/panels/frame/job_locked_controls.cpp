/*
 * Computes a button's next state from its last, so each result has to be passed back in on the
 * next frame.
 */
#include "plug_pellan/_mox/panels/frame/job_locked_controls.h"

namespace mox::panels {

LockedButton lockedButton(LockedButton now, bool jobRunning)
{
    if (jobRunning) {
        if (!now.locked) return {true, true, now.disabled};
        // Found enabled although locked: its own rule did that, so enabled becomes the state to
        // restore.
        if (!now.disabled) return {true, true, false};
        return now;
    }
    if (now.locked) return {now.disabledBeforeJob, false, false};
    return now;
}

}  // namespace mox::panels
