/*
 * Handles the messages of the Varidome option widgets and of a few related controls. Display
 * choices go into the application config or the session, and those that shape the surfaces rebuild
 * them, except while a job runs. Edits of search settings only mark the model as changed. Handlers
 * that change session settings through a setter keep a copy from before, so the session can tell
 * whether the project now differs from its saved state.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_options.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/varidome/height_fields.h"
#include "plug_pellan/_mox/ui/varidome/varidome_plots.h"
#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"

namespace {

// Asked by the handlers that would rebuild the surfaces or change what a job works from.
bool varidomeRunning() { return mox::session::jobBusy(theSession().varidomeState()); }

// A message without `val` counts as off.
bool switchedOn(ZHashTable* msg) { return msg->getI("val", 0) != 0; }

// A search setting was edited: experiments and results become stale, unless
// the editor says nothing changed.
void settingEdited(ZHashTable* msg)
{
    // A message without `changed` counts as an edit.
    if (msg->getI("changed", 1) != 0) zMsgQueue("type=Mox_ModelDirty");
}

bool isExistingFile(const std::string& path)
{
    // The error_code form does not throw: a path that cannot be examined gives false, as if
    // nothing were there.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

void handleMox_VaridomeSolid(ZHashTable* msg)
{
    const bool solid = switchedOn(msg);
    // The stored opacity is left as it is, so switching solid off brings the former value back.
    const int color = solid ? 255 : theSession().settings().varidome.varidomeOpacity;
    // Views not built at the moment are skipped; the option is stored below all the same.
    for (const char* name : {"Mox_ZUIVaridome3D", "Mox_ZUIVaridomeNorm", "Mox_ZUIVaridome2D",
                             "Mox_ZUIVaridomeSingleParam", "Mox_ZUIVaridomeChi2"})
        if (ZUI* view = findWidget(name)) {
            view->putI("panelColor", color);
            view->dirty();
        }
    AppConfig::instance().mox.varidomeSolid = solid;
}

void handleMox_VaridomeGrayscale(ZHashTable* msg) { AppConfig::instance().mox.varidomeGrayscale = switchedOn(msg); }

void handleMox_VaridomeInsertBoundaryFeatures(ZHashTable* msg)
{
    const bool insert = switchedOn(msg);
    auto& options = AppConfig::instance().mox;
    // Returning early spares a rebuild of the surfaces when the check box only repeats its state.
    if (insert == options.insertBoundaryFeatures) return;
    options.insertBoundaryFeatures = insert;
    // A running job's completion builds the surfaces with the new option.
    if (!varidomeRunning()) copyVaridomeResultsToHeightFields();
}

void handleMox_VaridomeNonlinearChi2Map(ZHashTable* msg)
{
    auto& session = theSession();
    const int map = msg->getI("val", 0);
    if (map == session.settings().varidome.varidomeNonlinearChi2Map) return;
    // The colour map is a way of looking: the project file does not keep it.
    const xcore::Settings before = session.settings();
    // Must come after the copy above, or the comparison would see no difference.
    session.setNonlinearChi2Map(map);
    session.markUnsavedIfSettingsChanged(before);
    if (!varidomeRunning()) copyVaridomeResultsToHeightFields();
}

void handleMox_viewPrevVaridome(ZHashTable*)
{
    if (!moxUi().displayVaridome) return;
    // No pairs leaves -1: the 2D plots show nothing.
    varidomeViewIndex = varidomeViewIndex <= 0 ? varidomePairCount - 1 : varidomeViewIndex - 1;
    updateVaridome2DPlotBounds();
}

void handleMox_viewNextVaridome(ZHashTable* msg)
{
    if (!moxUi().displayVaridome) return;
    const int requested = msg->getI("index", -1);
    // An `index` in the message is taken as it stands and -1 means one step on. With 6 pairs,
    // index=4 shows 4, while a step from 5 gives 6 and wraps to 0, as would index=9.
    int index = requested != -1 ? requested : varidomeViewIndex + 1;
    if (index >= varidomePairCount) index = 0;
    varidomeViewIndex = index;
    updateVaridome2DPlotBounds();
}

void handleMox_GenParamScatterPanel(ZHashTable*)
{
    // The start-up layout check reports a layout without the panel.
    ZUI* panel = findWidget("genParamScatterPanel");
    if (!panel) {
        trace("Mox_GenParamScatterPanel: no widget genParamScatterPanel\n");
        return;
    }
    // A panel that has never had the key counts as shown, so the first message hides it.
    panel->putI("hidden", panel->getI("hidden", 0) ? 0 : 1);
    ZUI::layoutRequest();
}

void handleMox_findCyclesInReactions(ZHashTable* msg)
{
    auto& options = AppConfig::instance().mox;
    const bool on = msg->getI("val", 0) == 1;
    // The check box also reports the state the frame gives it at start-up and
    // after every open: only a real switch asks to reload.
    if (on == options.findCyclesInReactions) return;
    options.findCyclesInReactions = on;
    // Loads the program options again, so the new value has to be stored first.
    loadProgramOptionsIntoSession();
    // Only switching on offers a reload; switching off just takes effect in the options.
    if (!on) return;
    const std::string path = options.lastMecLoaded;
    if (path.empty() || !isExistingFile(path)) return;
    // The whole path, quoted for any characters: a cut path could open another file.
    const std::string reload = "type=Mox_Open filespec=" + zMsgQuoteValue(path);
    // The option is already on while the box is open. Accepting opens the file again, declining
    // sends the cancel message that takes the option back.
    zuiMessageBox("Confirm file reload",
                  "Re-enabling find closed loop will reload the current mec file, do you want to continue?", 1,
                  reload.c_str(), "type=Mox_findCyclesInReactionsCancel");
}

// Undoes all that switching on did: the check box, the stored option and the session's options.
// With the option false again, a later report of "off" from the box changes nothing.
void handleMox_findCyclesInReactionsCancel(ZHashTable*)
{
    trace("findReaction Cancelled!\n");
    if (ZUI* toggle = findWidget("findCyclesInReactions")) {
        toggle->putI("selected", 0);
        toggle->dirty();
    }
    AppConfig::instance().mox.findCyclesInReactions = false;
    loadProgramOptionsIntoSession();
}

// These three do not read the new value; they only pass on that something was edited.
void handleMox_SSEThreshold(ZHashTable* msg) { settingEdited(msg); }
void handleMox_Gridsteps(ZHashTable* msg) { settingEdited(msg); }
void handleMox_VaridomeParamMult(ZHashTable* msg) { settingEdited(msg); }

void handleMox_varidomeNonRateParams(ZHashTable* msg)
{
    // A switch during a running job is ignored, so its parameter choice cannot change midway.
    if (varidomeRunning()) return;
    auto& session = theSession();
    const xcore::Settings before = session.settings();
    session.setIncludeNonRateParams(switchedOn(msg) ? 1 : 0);
    session.markUnsavedIfSettingsChanged(before);
}

void handleMox_varidomeUserBounds(ZHashTable* msg)
{
    // No bounds map: the stored bounds stay, only the switch moves.
    theSession().apply(mox::session::SetVaridomeUserBounds{switchedOn(msg), {}, false});
}

// Being const at namespace scope, the object is private to this source file; constructing it
// connects the message names to their handlers.
const ZMsgRegister registerVaridomeOptions{
    {"Mox_VaridomeSolid", handleMox_VaridomeSolid},
    {"Mox_VaridomeGrayscale", handleMox_VaridomeGrayscale},
    {"Mox_VaridomeInsertBoundaryFeatures", handleMox_VaridomeInsertBoundaryFeatures},
    {"Mox_VaridomeNonlinearChi2Map", handleMox_VaridomeNonlinearChi2Map},
    {"Mox_viewPrevVaridome", handleMox_viewPrevVaridome},
    {"Mox_viewNextVaridome", handleMox_viewNextVaridome},
    {"Mox_GenParamScatterPanel", handleMox_GenParamScatterPanel},
    {"Mox_findCyclesInReactions", handleMox_findCyclesInReactions},
    {"Mox_findCyclesInReactionsCancel", handleMox_findCyclesInReactionsCancel},
    {"Mox_SSEThreshold", handleMox_SSEThreshold},
    {"Mox_Gridsteps", handleMox_Gridsteps},
    {"Mox_VaridomeParamMult", handleMox_VaridomeParamMult},
    {"Mox_varidomeNonRateParams", handleMox_varidomeNonRateParams},
    {"Mox_varidomeUserBounds", handleMox_varidomeUserBounds},
};
