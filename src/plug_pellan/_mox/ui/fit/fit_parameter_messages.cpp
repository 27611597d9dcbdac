/*
 * Carries out what the widgets of the parameter tables send. Constants, bounds and the
 * concentration percentage are changed through the session, while display choices are stored as
 * view options before a table is rebuilt from them. Several handlers first ask whether the minimal
 * interface is showing, because it is updated by other means than the full panel.
 */
#include "plug_pellan/_mox/ui/fit/fit_parameter_messages.h"

#include <string>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/fit/fit_parameter_rows.h"
#include "plug_pellan/_mox/ui/fit/fit_parameter_tables.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "trace_log/trace_log.h"

namespace panels = mox::panels;

void handleMox_HoldOutputFactorFixedChanged(ZHashTable* msg)
{
    const int index = msg->getI("index", -1);
    const std::size_t count = mox::getObservableConstants(theDocument().model).size();
    // Scripts and key bindings can name any index; the table only lists real ones.
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        trace("Mox_HoldOutputFactorFixedChanged: index %d outside the %zu observable constants; ignored\n", index,
              count);
        return;
    }
    theSession().apply(mox::session::SetObservableConstantFixed{index, msg->getI("fixed", 0) != 0});
    zMsgQueue("type=Mox_ModelDirty exp=-2");
}

void handleMox_ConstantBoundaryEdit(ZHashTable* msg)
{
    // The name includes the side of the bound, as createOcBoundariesUI forms it: a constant "a"
    // sends "aL" for its lower and "aU" for its upper bound.
    theSession().apply(mox::session::SetFitParamBound{msg->getS("name", ""), msg->getD("val", 0.0)});
}

void handleMox_ScaleOffsetBoundaryEdit(ZHashTable* msg)
{
    theSession().apply(mox::session::SetScaleOffsetBound{msg->getS("name", ""), msg->getD("val", 0.0)});
}

void handleMox_fitConcentrationBoundaryPercent(ZHashTable* msg)
{
    mox::session::ProjectSession& session = theSession();
    // A copy, not a reference, so that it still holds the old values after the change; entering
    // the same percentage again then compares as equal.
    const xcore::Settings before = session.settings();
    session.setConcentrationBoundaryPercent(msg->getD("val", 0.0));
    session.markUnsavedIfSettingsChanged(before);
}

void handleMox_constantBoundariesDisplay(ZHashTable* msg)
{
    const int value = msg->getI("val", 0);
    changeViewOptions([value](xcore::ViewOptions& view) { view.putI("constantBoundariesDisplay", value); });
    // With the minimal interface showing, the table is not rebuilt here; the toggle message is
    // queued in its place.
    if (minimalUIShowing())
        zMsgQueue("type=Mox_ToggleUI minimal=1");
    else
        rebuildObservableConstantsTable();
}

void handleMox_ShowInitConcFitStatus(ZHashTable* msg)
{
    const int show = msg->getI("show", 0);
    // A message that repeats the stored value ends here, so it cannot set off another rebuild.
    if (theViewOptions().getI("initConcFitDisplay", 0) == show) return;
    // Stored before the table is built, because initialConcentrationsTableCreate reads this option
    // and leaves the table empty while it is 0.
    changeViewOptions([show](xcore::ViewOptions& view) { view.putI("initConcFitDisplay", show); });
    // The hidden table is left empty.
    if (show != 0) {
        if (ZUI* panel = ZUI::zuiFindByName("initConcDynamicTablePanel")) initialConcentrationsTableCreate(panel);
    }
}

void handleMox_ConstantSubpanelToggle(ZHashTable* msg)
{
    const std::string option = msg->getS("optionName", "");
    const std::string panel = msg->getS("panelName", "");
    const int show = msg->getI("show", 0);
    const int stored = panels::subpanelOption(theViewOptions(), theDocument(), option, 0);
    // Works out from the stored and the requested state what has to happen; this handler only logs
    // a change and queues the resulting messages in the given order.
    const panels::SubpanelToggle toggle = panels::subpanelToggle(stored, show, option, panel, minimalUIShowing());
    if (toggle.changed) trace("processing subpanel toggle message...\n");
    for (const std::string& message : toggle.messages) zMsgQueue("%s", message.c_str());
}

void handleMox_AdjustMinimalUIForPanelToggle(ZHashTable* msg)
{
    if (!minimalUIShowing()) return;
    ZUI* panel = ZUI::zuiFindByName(msg->getS("panel", ""));
    if (!panel) return;
    const int lines = panel->getI("lineCount", 0);
    // The line count is the one stored on the panel when it was built. A panel of 12 lines adds 12
    // when shown and takes 12 away when hidden, so the two cancel out as long as it is not rebuilt
    // with another count in between. A panel without a count adjusts by 0.
    panelHooks().adjustMinimalUIHeightByLines(msg->getI("show", 0) != 0 ? lines : -lines);
}

namespace {
const ZMsgRegister registerFitParameterMessages{
    {"Mox_HoldOutputFactorFixedChanged", handleMox_HoldOutputFactorFixedChanged},
    {"Mox_ConstantBoundaryEdit", handleMox_ConstantBoundaryEdit},
    {"Mox_ScaleOffsetBoundaryEdit", handleMox_ScaleOffsetBoundaryEdit},
    {"Mox_fitConcentrationBoundaryPercent", handleMox_fitConcentrationBoundaryPercent},
    {"Mox_constantBoundariesDisplay", handleMox_constantBoundariesDisplay},
    {"Mox_ShowInitConcFitStatus", handleMox_ShowInitConcFitStatus},
    {"Mox_ConstantSubpanelToggle", handleMox_ConstantSubpanelToggle},
    {"Mox_AdjustMinimalUIForPanelToggle", handleMox_AdjustMinimalUIForPanelToggle},
};
}  // namespace
