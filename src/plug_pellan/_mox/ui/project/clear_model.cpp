/*
 * Clears the mechanism and its experiments through one message handler that runs twice. The first
 * pass only asks, handing the message box the same message with forceClear=1; the second does the
 * work. Constraint panels and model UI are cleared before the live model, and the UI is created
 * again once the model's view info is reset. Queued messages then bring the reaction display,
 * cycles and paths up to date.
 */
#include "plug_pellan/_mox/ui/project/clear_model.h"

#include <string>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/fit/fit_constraints.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/project/project_files.h"
#include "trace_log/trace_log.h"

void handleMox_ClearModel(ZHashTable* msg)
{
    mox::session::ProjectSession& session = theSession();
    // Tested on both passes, because a job can start while the question is still open.
    if (session.refusedWhileJobRuns(mox::session::ClearProject{})) return;
    if (msg->getI("forceClear", 0) == 0) {
        zuiMessageBox("Clear Model and Experiments?",
                      "The mechanism and all experiments will be cleared.  Any unsaved changes will be lost.  Press "
                      "OK to continue...",
                      0, "type=Mox_ClearModel forceClear=1", "");
        return;
    }
    moxUi().displayVaridome = 0;
    // Results of running jobs come back stale and are dropped.
    session.documentReplaced();
    // Copied before clearLiveModel, since it is read from the model about to be cleared;
    // ResetModelViewInfo takes it afterwards.
    const std::string filename = mox::filename(session.document().model);
    clearConstraintPanels();
    clearModelUI();
    clearLiveModel();
    session.apply(mox::session::ResetModelViewInfo{filename});
    // The file still names the project whose model is gone.
    session.markUnsavedChanges();
    createModelUI();
    zMsgQueue("type=ZUISet toZUI=reactionDisplay key=text val='<none>'");
    zMsgQueue("type=Mox_UpdateThermodynamicCyclesForSystem; type=Mox_UpdateEQPathsForSystem");
    zMsgQueue("type=Mox_ModelDirty exp=-1");
}

namespace {
ZMsgRegister registerMox_ClearModel("Mox_ClearModel", handleMox_ClearModel);
}  // namespace
