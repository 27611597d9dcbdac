/*
 * Traces each refused edit but opens a message box only for the first of a burst: a flag in the
 * MoxUi context holds back the others until a queued message clears it.
 */
#include "plug_pellan/_mox/ui/frame/job_refusal_box.h"

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/session/edits_while_jobs_run.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "trace_log/trace_log.h"

namespace {

struct JobRefusalBox {
    // A box was shown and the message that ends its gesture is still queued.
    bool shown = false;
};

void handleMox_JobRefusalShown(ZHashTable*) { moxUi().state<JobRefusalBox>().shown = false; }

const ZMsgRegister registerJobRefusalBox{
    {"Mox_JobRefusalShown", handleMox_JobRefusalShown},
};

}  // namespace

void showJobRefusal(const mox::session::JobRefusal& refusal)
{
    trace("Edit refused while a job runs: %s\n", refusal.text.c_str());
    JobRefusalBox& box = moxUi().state<JobRefusalBox>();
    if (box.shown) return;
    box.shown = true;
    zuiMessageBox(refusal.title.c_str(), refusal.text.c_str(), 1);
    // Queued, not called: clearing the flag right here would let the next refusal in the same
    // gesture open a second box.
    zMsgQueue("type=Mox_JobRefusalShown");
}
