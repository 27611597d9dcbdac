/*
 * Handles the messages of the model panel's switches. Those that belong to the model go through
 * setModelDisplay, which applies a session command only when the option really changes; the
 * network and repeat switches then lay out the plots or rebuild the panel. Continuous simulation
 * is a view option instead, and display optimisation a program-wide setting that counts as
 * unconfirmed until the user answers a box.
 */
#include "plug_pellan/_mox/ui/model/model_switches.h"

#include <optional>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/shell_requests.h"
#include "tovracore/config/user_program_options.h"

namespace {

using DisplayOption = std::optional<bool> mox::session::SetModelDisplay::*;

// Applies the one option when it differs from the model's (absent counts as
// `absent`); true when it changed.
bool setModelDisplay(std::optional<bool> kinetics::SystemMetadata::*stored, DisplayOption option, ZHashTable* msg,
                     bool absent = false)
{
    mox::session::ProjectSession& session = theSession();
    const bool on = msg->getI("val", 0) != 0;
    // A message that only repeats the present state leaves the document alone. With nothing stored
    // and `absent` true, val 1 returns false here while val 0 is applied.
    if ((session.document().model.metadata.*stored).value_or(absent) == on) return false;
    mox::session::SetModelDisplay command;
    command.*option = on;
    session.apply(command);
    return true;
}

}  // namespace

void handleMox_VisualizeModel(ZHashTable* msg)
{
    const kinetics::SystemMetadata& metadata = theSession().document().model.metadata;
    // The fallback is what networkShown gives now, not plain off as for the other switches, so the
    // first click compares with what is on screen.
    if (!setModelDisplay(&kinetics::SystemMetadata::visualizeModel, &mox::session::SetModelDisplay::visualizeModel,
                         msg, mox::networkShown(metadata)))
        return;
    // Asked again after the command, since the widget group must follow the new state.
    const bool shown = mox::networkShown(metadata);
    zMsgQueue("type=%s toZUIGroup=visualizeModelGroup", shown ? "ZUIShow" : "ZUIHide");
    plotsLayout();
}

void handleMox_ModelFitIcons(ZHashTable* msg)
{
    // The network view reads the option when it draws.
    setModelDisplay(&kinetics::SystemMetadata::modelFitIcons, &mox::session::SetModelDisplay::modelFitIcons, msg);
}

void handleMox_ModelReactionNumbers(ZHashTable* msg)
{
    setModelDisplay(&kinetics::SystemMetadata::modelReactionNumbers,
                    &mox::session::SetModelDisplay::modelReactionNumbers, msg);
}

void handleMox_RepeatReactionUI(ZHashTable* msg)
{
    if (!setModelDisplay(&kinetics::SystemMetadata::modelRepeatReactionUI,
                         &mox::session::SetModelDisplay::modelRepeatReactionUI, msg))
        return;
    // The rate table lists or hides the repeated units only when built again.
    panelHooks().resetDatafit(1);
    // Clearing has to come first; after the build it would take the new widgets away too.
    clearModelUI();
    createModelUI();
}

void handleMox_RealtimeSimulation(ZHashTable* msg)
{
    // Kept as the number sent, not reduced to true or false as in the model switches.
    const int on = msg->getI("val", 0);
    changeViewOptions([on](xcore::ViewOptions& view) { view.continuousSim = on; });
}

void handleMox_DisplayOptimize(ZHashTable* msg)
{
    const bool on = msg->getI("val", 0) != 0;
    AppConfig& config = AppConfig::instance();
    // Only a real change to on opens the box; a repeated message neither asks again nor withdraws
    // an earlier confirmation.
    if (config.displayOptimize != on) {
        config.displayOptimize = on;
        if (on) {
            // Until "Keep", a save of the program options stores it off.
            displayOptimizeVerified = 0;
            zuiMessageBox("Display Optimization",
                          "You have turned on display optimization.  If everything still looks good and you wish to "
                          "keep this setting, press 'Keep'.  Otherwise select 'Revert' and the optimization will be "
                          "disabled.",
                          0, "type=Mox_DisplayOptimizeVerified", "type=ZUISet key=selected val=0 toZUI=displayOptimize",
                          "Keep", "Revert");
        }
    }
    // The shell chooses its buffer-copy mode again on the next frame.
    copyPixels = -1;
}

void handleMox_DisplayOptimizeVerified(ZHashTable*) { displayOptimizeVerified = 1; }

namespace {
// The Keep button sends its message by name, so the entry for Mox_DisplayOptimizeVerified must
// match the text given to the message box.
const ZMsgRegister registerModelSwitches{
    {"Mox_VisualizeModel", handleMox_VisualizeModel},
    {"Mox_ModelFitIcons", handleMox_ModelFitIcons},
    {"Mox_ModelReactionNumbers", handleMox_ModelReactionNumbers},
    {"Mox_RepeatReactionUI", handleMox_RepeatReactionUI},
    {"Mox_RealtimeSimulation", handleMox_RealtimeSimulation},
    {"Mox_DisplayOptimize", handleMox_DisplayOptimize},
    {"Mox_DisplayOptimizeVerified", handleMox_DisplayOptimizeVerified},
};
}  // namespace
