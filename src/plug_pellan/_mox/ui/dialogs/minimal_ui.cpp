/*
 * Switches between the main panel and a compact dialog with tables of rates, observable constants
 * and reaction times. The main panel's "hidden" flag is the shared state: it tells which interface
 * is up, guards rebuilding and steers the table builders. Each builder empties or fills its panel
 * and returns its number of lines, whose sum sets the dialog's height. Reaction time editors work
 * directly on the model's durations and report edits by message.
 */
#include "plug_pellan/_mox/ui/dialogs/minimal_ui.h"

#include <string>

#include "kinetics/model/system.h"
#include "oxulib/debug/zassert.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/value_ranges.h"
#include "plug_pellan/_mox/panels/dialogs/minimal_ui_height.h"
#include "plug_pellan/_mox/panels/dialogs/reaction_times_rows.h"
#include "plug_pellan/_mox/ui/fit/fit_parameter_tables.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/model/rate_table.h"

namespace {

constexpr const char* kMinimalDialog = "moxMinimalUI";
constexpr const char* kRatesPanel = "minimalRatesDynamicTablePanel";
constexpr const char* kConstantsPanel = "minimalConstantsDynamicTablePanel";
constexpr const char* kReactionTimesPanel = "minimalReactionTimesDynamicTablePanel";


// Lines of a table built into the named panel; a panel the layout lacks takes none.
template <typename Create>
int fillTable(const char* panelName, Create create)
{
    ZUI* panel = ZUI::zuiFindByName(panelName);
    return panel ? create(panel) : 0;
}

void emptyMinimalTables()
{
    for (const char* name : {kRatesPanel, kConstantsPanel, kReactionTimesPanel})
        if (ZUI* panel = ZUI::zuiFindByName(name)) panel->killChildren();
}

void fillMinimalTables()
{
    int lines = fillTable(kRatesPanel, [](ZUI* panel) { return linkedReactionRatesTableCreate(panel, true); });
    lines += fillTable(kConstantsPanel, [](ZUI* panel) { return observableConstantsTableCreate(panel); });
    lines += fillTable(kReactionTimesPanel, [](ZUI* panel) { return reactionTimesTableCreate(panel); });
    if (ZUI* dialog = ZUI::zuiFindByName(kMinimalDialog))
        dialog->putI("layoutManual_h", mox::panels::minimalUIHeight(lines));
}

void showMainPanel()
{
    // Emptied at once, so no editor in the closing dialog keeps a pointer into the model.
    emptyMinimalTables();
    zMsgQueue("type=zuiDialogClose dialogName=%s", kMinimalDialog);
    // The flag changes when this queued message is handled; until then the panel still reads as
    // hidden.
    zMsgQueue("type=ZUISet key=hidden val=0 toZUI=%s", moxUi().uiPanel->name);
    placePanelColumn(true);
}

void showMinimalInterface()
{
    zMsgQueue("type=ZUISet key=hidden val=1 toZUI=%s", moxUi().uiPanel->name);
    zMsgQueue("type=ZUISet key=layoutManual_x val=0 toZUI=pluginPanel");
    zMsgQueue("type=ZUISet key=layoutManual_w val='W 0 -' toZUI=pluginPanel");
    // The table builders pick the minimal tables by the main panel's flag.
    moxUi().uiPanel->putI("hidden", 1);
    // Has to follow the direct write of the flag: the message queued above has not been handled
    // yet when the builders read it.
    fillMinimalTables();
    zMsgQueue("type=ZUIShow toZUI=%s", kMinimalDialog);
}

ZMsgRegister toggleUIRegistration("Mox_ToggleUI", handleMox_ToggleUI);

}  // namespace

void handleMox_ToggleUI(ZHashTable* msg)
{
    ZASSERT(moxUi().uiPanel);
    // Returns to the main panel only if it is hidden and "minimal" is absent or 0. With minimal=1
    // the compact dialog is shown even when it is already up, which refills its tables.
    if (msg->getI("minimal", 0) == 0 && moxUi().uiPanel->getI("hidden", 0) != 0)
        showMainPanel();
    else
        showMinimalInterface();
}

void clearMinimalUITables() { emptyMinimalTables(); }

void rebuildMinimalUITables()
{
    // Built only while the minimal interface replaces the main panel.
    if (moxUi().uiPanel && moxUi().uiPanel->getI("hidden", 0) != 0) fillMinimalTables();
}

// Uses the current document's model, fetched for editing because the editors change it in place.
int reactionTimesTableCreate(ZUI* panel) { return reactionTimesTableCreate(panel, documentForInPlaceEdits().model); }

int reactionTimesTableCreate(ZUI* panel, kinetics::System& model)
{
    // Clearing first lets the same panel be refilled without doubling its rows.
    panel->killChildren();
    addText(panel, "Reaction Times")->putS("style", "styleSubheader");
    // Fills the header's second cell, so that the label and editor pairs below stay aligned.
    addText(panel, "");
    const std::vector<mox::panels::ReactionTimeRow> rows = mox::panels::reactionTimeRows(model);
    for (const mox::panels::ReactionTimeRow& row : rows) {
        addText(panel, row.label.c_str());
        ZUI* editor = addChild(panel, "ZUIVar");
        editor->putS("style", "styleMoxTwiddler");
        // The editor holds the address of the duration itself. Adding or removing experiments or
        // mixsteps can move it, so the table must be emptied or rebuilt whenever those vectors
        // change.
        editor->putP("valPtr", &model.experiments[row.experiment].mixsteps[row.mixstep].duration);
        editor->putS("type", "double");
        editor->putI("stdNotationPowLimit", 3);
        editor->putI("significantDigits", 4);
        editor->putI("formatShortest", 1);
        putValueRange(editor, mox::kDurationRange);
        editor->putKeyStr("sendMsgOnEditComplete", "type=Mox_SimulationDurationEdited mixstep=%d", row.mixstep);
        // Sent while the value is still moving; twiddle=1 tells it apart from the finished edit
        // above.
        editor->putKeyStr("sendMsgOnVarChanging", "type=Mox_SimulationDurationEdited mixstep=%d twiddle=1",
                          row.mixstep);
        editor->putS("layout_cellFill", "w");
    }
    // One line for the header plus one per row, so three reaction times give 4.
    return 1 + static_cast<int>(rows.size());
}

void adjustMinimalUIHeightByLines(int lines)
{
    ZUI* dialog = ZUI::zuiFindByName(kMinimalDialog);
    if (!dialog) return;
    // Starts from the height now stored, so successive adjustments build on each other until
    // fillMinimalTables sets it afresh.
    dialog->putF("layoutManual_h",
                 mox::panels::minimalUIHeightAdjusted(dialog->getF("layoutManual_h", 0.f), lines));
    ZUI::layoutRequest();
}
