/*
 * Rebuilds the session's thermodynamic cycles and equilibrium paths and redraws their two lists
 * when messages ask for it. The rebuild handlers change the session, then queue the messages that
 * bring switches and list groups in line with the result. Separate product handlers recompute the
 * products and refill the emptied panels. The path editors write into the session's own path
 * objects through a raw pointer, so the path panel must be empty before those paths are replaced.
 */
#include "plug_pellan/_mox/ui/fit/fit_constraints.h"

#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/plot_colors.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/value_ranges.h"
#include "plug_pellan/_mox/panels/fit/fit_options_switches.h"
#include "plug_pellan/_mox/session/edits/constraint_commands.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/model/reaction_editor.h"

namespace {

constexpr const char* kCyclesPanel = "thermoCyclesPanel";
constexpr const char* kPathsPanel = "pathConstraintsPanel";

// Each text goes in as an argument of "%s", so a percent sign inside a message is not read as a
// format directive.
void queueAll(const std::vector<std::string>& messages)
{
    for (const std::string& text : messages) zMsgQueue("%s", text.c_str());
}

mox::panels::LevmarSwitches currentSwitches()
{
    return mox::panels::levmarSwitches(theSession().settings().solver);
}

}  // namespace

void clearConstraintPanels()
{
    emptiedPanel(kCyclesPanel);
    emptiedPanel(kPathsPanel);
}

void handleMox_UpdateThermodynamicCyclesForSystem(ZHashTable* msg)
{
    mox::session::ProjectSession& session = theSession();
    // Read before the rebuild, because applying it may alter the solver settings; the messages
    // queued afterwards come from comparing the two readings.
    const mox::panels::LevmarSwitches before = currentSwitches();
    mox::session::RebuildThermodynamicCycles rebuild;
    rebuild.modelEdit = msg->getI("modelEdit", 0) != 0;
    rebuild.applyToSettings = moxUi().autotest == 0;
    session.apply(rebuild);
    queueAll(mox::panels::levmarSwitchMessages(before, currentSwitches()));
    // Queued even when no switch changed, as it depends only on whether the rebuild left at least
    // one cycle.
    queueAll(mox::panels::cycleGroupMessages(!session.constraintUI().cycles.empty()));
}

void handleMox_UpdateThermodynamicEqProduct(ZHashTable*)
{
    mox::session::ProjectSession& session = theSession();
    // The products are recomputed before the panel is looked up, so the session has current values
    // even when there is no panel to show them.
    session.apply(mox::session::UpdateConstraintProducts{});
    ZUI* panel = emptiedPanel(kCyclesPanel);
    if (!panel) return;
    const auto& ui = session.constraintUI();
    for (std::size_t i = 0; i < ui.cycles.size(); ++i) {
        ZUI* text = addText(panel, ui.cycles[i].description);
        text->putI("wordWrap", 1);
        text->putU("textColor", getPlotColorI(static_cast<int>(i), 255));
        // The products are held in a list of their own, which may be shorter than the cycles: with
        // three cycles and two products, the third (i = 2) shows the text for 0.0.
        addText(panel, mox::panels::constraintProductText(i < ui.cycleProducts.size() ? ui.cycleProducts[i] : 0.0));
    }
    ZUI::layoutRequest();
}

void handleMox_UpdateEQPathsForSystem(ZHashTable* msg)
{
    mox::session::ProjectSession& session = theSession();
    // The old editors point into the paths about to be replaced.
    emptiedPanel(kPathsPanel);
    const mox::panels::LevmarSwitches before = currentSwitches();
    mox::session::RebuildEqPaths rebuild;
    rebuild.text = msg->getS("text", "");
    // Set for empty text too, so the text='' of the clear message counts as the wanted reaction
    // list and not as a missing one.
    rebuild.useText = true;
    rebuild.applyToSettings = moxUi().autotest == 0;
    session.apply(rebuild);
    queueAll(mox::panels::levmarSwitchMessages(before, currentSwitches()));
    queueAll(mox::panels::pathGroupMessages(!session.constraintUI().paths.empty()));
}

void handleMox_UpdatePathsEqProduct(ZHashTable*)
{
    mox::session::ProjectSession& session = theSession();
    session.apply(mox::session::UpdateConstraintProducts{});
    ZUI* panel = emptiedPanel(kPathsPanel);
    if (!panel) return;
    // Writable access is needed because every editor below keeps the address of a product inside
    // this vector; the address holds only until the vector is resized or replaced.
    fitting::ConstraintUIData& ui = pathConstraintsForInPlaceEdits();
    for (std::size_t i = 0; i < ui.paths.size(); ++i) {
        addText(panel, ui.paths[i].description)->putI("wordWrap", 1);
        ZUI* editor = addChild(panel, "ZUIVar");
        editor->putS("style", "styleMoxTwiddler");
        editor->putP("valPtr", &ui.paths[i].product);
        editor->putS("type", "double");
        editor->putI("stdNotationPowLimit", 3);
        editor->putI("significantDigits", 3);
        editor->putI("formatShortest", 1);
        putValueRange(editor, mox::kEquilibriumProductRange);
        // Only the index travels with the message: the editor works on the path's product through
        // valPtr, so the handler has no value to pass on.
        editor->putKeyStr("sendMsgOnEditComplete", "type=Mox_EqProductConstraintEdit index=%d", static_cast<int>(i));
        editor->putS("layout_forceW", "90");
        addText(panel, mox::panels::constraintProductText(i < ui.pathProducts.size() ? ui.pathProducts[i] : 0.0));
    }
    ZUI::layoutRequest();
}

void handleMox_EqProductConstraintEdit(ZHashTable* msg)
{
    theSession().apply(mox::session::SavePathConstraintProduct{msg->getI("index", -1)});
}

void handleMox_PathConstraintReactionsUpdate(ZHashTable*)
{
    ZUI* source = ZUI::zuiFindByName("reactionText");
    const std::string text = source ? source->getS("text", "") : "";
    // The reactions are free text, so the value is quoted to stay a single field of the message.
    // If the text widget is not found, an empty text is queued.
    zMsgQueue("type=Mox_UpdateEQPathsForSystem text=%s", zMsgQuoteValue(text).c_str());
    closeReactionEditor();
}

void handleMox_ClearPathConstraintReactions(ZHashTable*) { zMsgQueue("type=Mox_UpdateEQPathsForSystem text=''"); }

namespace {
const ZMsgRegister registerFitConstraints{
    {"Mox_UpdateThermodynamicCyclesForSystem", handleMox_UpdateThermodynamicCyclesForSystem},
    {"Mox_UpdateThermodynamicEqProduct", handleMox_UpdateThermodynamicEqProduct},
    {"Mox_UpdateEQPathsForSystem", handleMox_UpdateEQPathsForSystem},
    {"Mox_UpdatePathsEqProduct", handleMox_UpdatePathsEqProduct},
    {"Mox_EqProductConstraintEdit", handleMox_EqProductConstraintEdit},
    {"Mox_PathConstraintReactionsUpdate", handleMox_PathConstraintReactionsUpdate},
    {"Mox_ClearPathConstraintReactions", handleMox_ClearPathConstraintReactions},
};
}  // namespace
