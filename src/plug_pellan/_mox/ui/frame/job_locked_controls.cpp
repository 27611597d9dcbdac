/*
 * Brings the named buttons and editor groups in line with whether a job runs. Buttons are looked
 * up and compared one by one on every call, while the groups get a queued message only when the
 * job state flips.
 */
#include "plug_pellan/_mox/ui/frame/job_locked_controls.h"

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/frame/job_locked_controls.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"

namespace {

namespace panels = mox::panels;

struct EditorGroupsLock {
    bool locked = false;
};

// The lock's marks live on the button itself, so a button built anew during
// the job is locked as it appears.
void showButton(ZUI* button, bool jobRunning)
{
    const panels::LockedButton now{button->getI("disabled", 0) != 0, button->getI("jobLocked", 0) != 0,
                                   button->getI("disabledBeforeJob", 0) != 0};
    const panels::LockedButton next = panels::lockedButton(now, jobRunning);
    // An unchanged button is neither written nor marked dirty, which matters as this runs every
    // frame.
    if (next == now) return;
    button->putI("disabled", next.disabled ? 1 : 0);
    button->putI("jobLocked", next.locked ? 1 : 0);
    button->putI("disabledBeforeJob", next.disabledBeforeJob ? 1 : 0);
    button->dirty();
}

}  // namespace

void showEditControlsForJob(bool jobRunning)
{
    for (const char* name : panels::kJobLockedButtons) {
        if (ZUI* button = ZUI::zuiFindByName(name)) showButton(button, jobRunning);
    }
    // The state last sent to the groups, kept in the MoxUi context. It starts false, so a first
    // call without a job queues nothing.
    bool& locked = moxUi().state<EditorGroupsLock>().locked;
    if (locked == jobRunning) return;
    locked = jobRunning;
    for (const char* group : panels::kJobLockedEditorGroups)
        zMsgQueue("type=ZUISet key=disabled val=%d toZUIGroup=%s", jobRunning ? 1 : 0, group);
}
