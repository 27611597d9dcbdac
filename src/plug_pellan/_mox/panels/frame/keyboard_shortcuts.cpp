/*
 * Maps a key name to the effect the caller has to carry out; nothing is sent or opened here. The
 * only state changed is the pair of toggles, so the caller must pass the same object on each press
 * for them to alternate.
 */
#include "plug_pellan/_mox/panels/frame/keyboard_shortcuts.h"

namespace mox::panels {

ShortcutEffect keyboardShortcut(std::string_view key, const ShortcutContext& context, ShortcutToggles& toggles)
{
    ShortcutEffect effect;
    // The reload alone leaves the press unmarked.
    if (key == "ctrl_r" || key == "cmd_r") {
        // A project never saved, or whose file is gone, gives an empty effect: no reopening and no
        // message.
        if (!context.projectFile.empty() && context.projectFileExists) {
            effect.reopen = context.projectFile;
            if (context.mainPanelHidden) effect.messages.push_back("type=Mox_ToggleUI minimal=1");
        }
        return effect;
    }

    // Set for the whole table and taken back in the last branch, so a known key counts as used
    // even when it does nothing, as "ctrl_d" does without experiments.
    effect.used = true;
    if (key == "ctrl_B") {
        effect.messages.push_back("type=Mox_ToggleBoldFonts");
    } else if (key == "ctrl_F") {
        effect.messages.push_back("type=Mox_ToggleFontColor");
    } else if (key == "ctrl_K") {
        effect.messages.push_back("type=Mox_AddSimulationDataForExperiment");
    } else if (key == "ctrl_a") {
        effect.messages.push_back("type=Mox_ModelDirty exp=-1");
    } else if (key == "ctrl_b") {
        // Flipped before it is sent: starting from true, the first press sends false and the
        // second true.
        toggles.observableSSE = !toggles.observableSSE;
        effect.setAllDisplayObservableSSE = toggles.observableSSE;
        effect.messages.push_back("type=Mox_ExpViewRebuild");
    } else if (key == "ctrl_d") {
        if (context.experimentCount > 0) {
            effect.messages.push_back("type=Mox_ToggleUI");
            if (context.varidomeShown)
                effect.messages.push_back("type=Mox_varidomeViewMode cmd=DisplayLayout __countdown__=1");
        }
    } else if (key == "ctrl_e") {
        effect.toggleResidualPlotsWhereMeasured = true;
        effect.messages.push_back("type=Mox_ExpViewRebuild; type=Mox_UpdateChi2Computation");
    } else if (key == "ctrl_s" || key == "cmd_s") {
        effect.messages.push_back("type=Mox_Save");
    } else if (key == "ctrl_t") {
        toggles.plotSimSteps = !toggles.plotSimSteps;
        effect.setAllPlotSimSteps = toggles.plotSimSteps;
        effect.messages.push_back("type=Mox_ExpViewRebuild");
    } else {
        effect.used = false;
    }
    return effect;
}

}  // namespace mox::panels
