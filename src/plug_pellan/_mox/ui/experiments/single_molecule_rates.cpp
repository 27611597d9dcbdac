/*
 * Fills a panel with check boxes that switch a flag for each paired rate constant of one
 * experiment. Reactions are taken two at a time, 2p under "k+" and 2p + 1 under "k-". The boxes
 * take their first state from the experiment's metadata and report clicks by message, so nothing
 * here changes the model.
 */
#include "plug_pellan/_mox/ui/experiments/single_molecule_rates.h"

#include <cstddef>
#include <string>

#include "kinetics/model/metadata.h"
#include "kinetics/model/reaction_names.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "trace_log/trace_log.h"

namespace {

void addRateSwitch(ZUI* panel, const kinetics::Experiment& e, int experiment, int reaction)
{
    const std::string name = "Mox_SingleMoleculeRate" + std::to_string(experiment) + "_" + std::to_string(reaction);
    ZUI* check = addChild(panel, "ZUICheck", name.c_str());
    const std::string message = "type=Mox_SingleMoleculeRate which=" + std::to_string(reaction);
    const std::string target = " exp=" + std::to_string(experiment);
    // For reaction 3 of experiment 0, selecting sends "type=Mox_SingleMoleculeRate which=3 val=1
    // exp=0".
    check->putS("sendMsgOnSelect", (message + " val=1" + target).c_str());
    check->putS("sendMsgOnUnselect", (message + " val=0" + target).c_str());
    check->putI("selected",
                static_cast<int>(kinetics::getI(e.metadata, "singleMoleculeRate" + std::to_string(reaction), 0)));
}

}  // namespace

int singleMoleculeRatesTableCreate(int experiment, ZUI* panel)
{
    if (!panel) {
        trace("Single-molecule rates: no table panel\n");
        return 0;
    }
    // Emptied before the checks below, so a bad index or an invalid model leaves no rows of an
    // earlier experiment behind.
    panel->killChildren();
    const kinetics::System& model = theDocument().model;
    if (experiment < 0 || experiment >= static_cast<int>(model.experiments.size()) || !theSession().modelValid()) return 0;

    for (const char* heading : {"Reactions", "k+", "k-"}) addText(panel, heading)->putS("style", "styleSubheader");
    const int pairs = static_cast<int>(model.reactions.size() / 2);
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    for (int p = 0; p < pairs; ++p) {
        addText(panel, kinetics::reactionToString(model, 2 * p, true))->putI("wordWrap", 1);
        addRateSwitch(panel, e, experiment, 2 * p);
        addRateSwitch(panel, e, experiment, 2 * p + 1);
    }
    // The header counts as a row: six reactions give 4, and a model without reactions gives 1.
    return 1 + pairs;
}
