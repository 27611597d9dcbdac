/*
 * Handles the switches that shape a model fit and refreshes the sums of squares. The normalisation
 * and spectra handlers ask a panel function which change a switch calls for and apply it to the
 * session only if there is one. The fitter handlers alter the solver settings and then bring the
 * dependent widgets along by message or by a table rebuild. The chi2 message and direct callers
 * share one refresh function, which differs only in the simulation it draws on.
 */
#include "plug_pellan/_mox/ui/fit/fit_options.h"

#include <string>
#include <variant>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/fit/fit_options_switches.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/simulation_cycle.h"
#include "plug_pellan/_mox/ui/model/rate_table.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"
#include "trace_log/trace_log.h"

namespace {

using mox::panels::SpectraFitSwitch;

void queueAll(const std::vector<std::string>& messages)
{
    for (const std::string& text : messages) zMsgQueue("%s", text.c_str());
}

void switchSpectraFit(ZHashTable* msg, SpectraFitSwitch which)
{
    mox::session::ProjectSession& session = theSession();
    // An empty result means that the switch calls for no change, and the session is then left
    // alone.
    if (auto change = mox::panels::spectraSwitchChange(session.document().fitSetup.config, which, msg->getI("val", 0)))
        session.apply(*change);
}

// The rate table's boundary columns exist only for the Levenberg-Marquardt fitter.
void rebuildRateTable()
{
    ZUI* panel = ZUI::zuiFindByName("ratesDynamicTablePanel");
    if (!panel) return;
    // The panel is emptied first so that rows built for the previous fitter cannot stay beside the
    // new ones.
    panel->killChildren();
    linkedReactionRatesTableCreate(panel, false);
    ZUI::layoutRequest();
}

}  // namespace

void handleMox_FitNormalize(ZHashTable* msg)
{
    mox::session::ProjectSession& session = theSession();
    auto change = mox::panels::normalizeChange(session.document().fitSetup.config, msg->getI("val", 0));
    // Leaving here also skips both messages below, so a switch that changes nothing does not mark
    // the model dirty.
    if (!change) return;
    session.apply(*change);
    zMsgQueue("type=Mox_UpdateChi2Computation");
    zMsgQueue("type=Mox_ModelDirty exp=-2");
}

void handleMox_FitSpectraComponentsPerExperiment(ZHashTable* msg)
{
    switchSpectraFit(msg, SpectraFitSwitch::ComponentsPerExperiment);
}

void handleMox_FitSpectraAllowNegativeAbsorbance(ZHashTable* msg)
{
    switchSpectraFit(msg, SpectraFitSwitch::AllowNegativeAbsorbance);
}

void handleMox_FitSpectraTotal3D(ZHashTable* msg) { switchSpectraFit(msg, SpectraFitSwitch::Total3D); }

void handleMox_FitUseLevmar(ZHashTable* msg)
{
    if (moxUi().autotest) return;
    mox::session::ProjectSession& session = theSession();
    const int val = msg->getI("val", 0);
    // Selecting the current fitter again ends here, so the project is not marked as unsaved for a
    // choice that changes nothing.
    if (val == session.settings().solver.fitWhichFitter) return;
    session.setFitter(val);
    session.markUnsavedChanges();
    // Fitter 0 hides the boundary display; every other value shows it.
    zMsgQueue("type=%s toZUI=rateBoundariesDisplay", val == 0 ? "ZUIHide" : "ZUIShow");
    if (session.viewOptions().rateBoundariesDisplay) rebuildRateTable();
}

void handleMox_FitLevmarOption(ZHashTable* msg)
{
    if (moxUi().autotest) return;
    const int which = msg->getI("which", -1);
    // A message without "which" yields -1 and is turned away here, before a command is built from
    // it.
    if (!mox::panels::validLevmarOption(which)) {
        trace("Mox_FitLevmarOption: no constraint switch %d\n", which);
        return;
    }
    mox::session::ProjectSession& session = theSession();
    const mox::panels::LevmarSwitches before = mox::panels::levmarSwitches(session.settings().solver);
    session.apply(mox::session::SetLevmarOption{which, msg->getI("val", 0)});
    // The messages follow from the switches before and after the command, not from the one
    // requested, so a command that moves several switches is reported in full.
    queueAll(mox::panels::levmarSwitchMessages(before, mox::panels::levmarSwitches(session.settings().solver)));
}

void refreshExperimentChi2(bool fromShownFit)
{
    // The command's result is a variant; std::get throws std::bad_variant_access if it holds
    // another kind of result.
    const auto result = std::get<mox::session::SSENormalizationResult>(
        theSession().apply(mox::session::RefreshSSENormalization{fromShownFit}));
    for (const int experiment : result.masters) {
        updateExperimentLegend(experiment, 1);
        zMsgQueue("type=Mox_ResidualPlotUpdate expIndex=%d", experiment);
    }
    // The total follows the legends: the fit's once it has ended, until it is accepted or discarded.
    showHeldTotalSse();
}

void handleMox_UpdateChi2Computation(ZHashTable*) { refreshExperimentChi2(false); }

namespace {
const ZMsgRegister registerFitOptions{
    {"Mox_FitNormalize", handleMox_FitNormalize},
    {"Mox_FitSpectraComponentsPerExperiment", handleMox_FitSpectraComponentsPerExperiment},
    {"Mox_FitSpectraAllowNegativeAbsorbance", handleMox_FitSpectraAllowNegativeAbsorbance},
    {"Mox_FitSpectraTotal3D", handleMox_FitSpectraTotal3D},
    {"Mox_FitUseLevmar", handleMox_FitUseLevmar},
    {"Mox_FitLevmarOption", handleMox_FitLevmarOption},
    {"Mox_UpdateChi2Computation", handleMox_UpdateChi2Computation},
};
}  // namespace
