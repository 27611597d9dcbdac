/*
 * Builds the table of rate constants, one row per forward and reverse reaction, and carries edits
 * of rates, pKa values and link groups into the model. Rate editors point straight into the
 * model's parameter list, so a finished table is stamped with that list's address and size and
 * built again once either differs. Rate and pKa edits meet in one routine that spreads a change
 * over its link group, lets the session sync the groups, adjusts the bounds and queues the
 * redraws. Spreading relies on a shared snapshot of the link groups, which must be collected again
 * after each change of a group. The dependence table uses the same widget helpers and stamp.
 */
#include "plug_pellan/_mox/ui/model/rate_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "kinetics/model/reaction_names.h"
#include "kinetics/parameters/parameter_queries.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/value_ranges.h"
#include "plug_pellan/_mox/panels/model/value_units.h"
#include "plug_pellan/_mox/ui/frame/document_editors.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/model/rate_bounds.h"
#include "plug_pellan/_mox/ui/model/rate_dependence.h"
#include "plug_pellan/_mox/ui/model/reference_rescale_note.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"
#include "trace_log/trace_log.h"

namespace {

// A type of its own, because the UI's state store is asked by type.
struct RateTableLinks {
    mox::ParameterLinkInfo info;
};

}  // namespace

// A snapshot, not a live view: it holds what saveGroupParameters last collected, so code that
// changes a group must call that before linked values are edited.
mox::ParameterLinkInfo& parameterLinkInfo() { return moxUi().state<RateTableLinks>().info; }

namespace {

using RateList = std::vector<kinetics::ParameterInfo*>;

// The selector shows 28 states; groups above them show as state 0.
constexpr int kSelectorStates = 28;
// Upper end of the pKa editor only; the rate editors take their range from mox::kRateRange.
constexpr double kRateHigh = 1e15;

// Read access only. Code that needs pointers to write through takes them from rates().
const kinetics::System& model() { return theDocument().model; }

// The rate editors are bound to the values in the model.
RateList rates()
{
    // The position in this list doubles as the reaction index in the rows and in the messages'
    // `which`. The pointers last only as long as the parameter list, so each handler fetches them
    // anew.
    return kinetics::getParametersByKind(documentForInPlaceEdits().model, kinetics::ParameterKind::RateConstant);
}

// A widget the layout does not have counts as not shown.
bool shown(const char* name)
{
    ZUI* widget = ZUI::zuiFindByName(name);
    return widget && !widget->hidden;
}

// A macro-built mechanism repeats its first unit; the copies are hidden from
// the table (and take a link change of the first unit) unless the user asked
// to see them.
struct RepeatedUnits {
    // Units including the first one; 0 means that nothing is hidden or linked along.
    int count = 0;
    // Reaction pairs per unit, not single reactions; handleMox_RateLinkChanged doubles it to step
    // through rates.
    int stride = 0;
};

// Gives zeros when the user wants the copies shown or the mechanism has none, so callers need to
// test only the count.
RepeatedUnits repeatedUnits()
{
    const kinetics::SystemMetadata& md = model().metadata;
    if (md.modelRepeatReactionUI.value_or(false)) return {};
    const int count = md.preprocessedLinkedReactionCount.value_or(0);
    if (count == 0) return {};
    return {count, md.preprocessedLinkedReactionStride.value_or(0)};
}

// The on- and off-reaction of a pH pair whose rates both exist; absent for
// any other pair.
struct PHPair {
    // The reaction that consumes, as isPHReaction reports it; `off` is the one that produces.
    int on = -1;
    int off = -1;
};

// Only a mechanism with the species pH has pH pairs; asked once per table
// or group edit, not per reaction.
bool modelHasPH()
{
    const std::vector<std::string>& species = model().species;
    return std::find(species.begin(), species.end(), "pH") != species.end();
}

// Finds the pair from a reaction involved in it. Both indices are checked against the list, so a
// caller may index that list with the result without another test.
std::optional<PHPair> phPair(int reaction, const RateList& list)
{
    const kinetics::PHReactionInfo info = kinetics::isPHReaction(model(), reaction);
    if (!info.involved) return std::nullopt;
    const int n = static_cast<int>(list.size());
    const auto valid = [n](int r) { return r >= 0 && r < n; };
    if (!valid(info.consumingReaction) || !valid(info.producingReaction)) return std::nullopt;
    return PHPair{info.consumingReaction, info.producingReaction};
}

// Works from the current rates each time, as the pKa itself is not kept in the model here. The
// pair must come from phPair with the same list.
double pKaOf(const PHPair& pair, const RateList& list)
{
    return mox::pKaFromRates(list[static_cast<std::size_t>(pair.on)]->value,
                             list[static_cast<std::size_t>(pair.off)]->value);
}

// The name joins the zero-based reaction index and the table's suffix, so the full and the minimal
// table can have editors for the same rate without a clash.
ZUI* addRateValueEditor(ZUI* row, int reaction, int suffix, kinetics::ParameterInfo* rate)
{
    ZUI* editor = addValueEditor(row, fmt::format("ReactionRate{}-{}", reaction, suffix));
    editor->putP("valPtr", &rate->value);
    putValueRange(editor, mox::kRateRange);
    editor->putS("group", "modelRatesUI");
    // The unit depends on the reaction's order; an index outside the reactions simply gets no
    // unit.
    if (reaction >= 0 && reaction < static_cast<int>(model().reactions.size())) {
        const int order = mox::panels::reactionOrder(model().reactions[static_cast<std::size_t>(reaction)]);
        editor->putS("suffix", mox::panels::unitSuffix(mox::panels::rateConstantUnit(order)).c_str());
    }
    editor->putS("sendMsgOnEditComplete", fmt::format("type=Mox_RateValueEdit which={}", reaction).c_str());
    editor->putS("sendMsgOnVarChanging", fmt::format("type=Mox_RateValueEdit which={} twiddle=1", reaction).c_str());
    return editor;
}

// Bound editors go to ungrouped rates and to the first rate of each group.
class BoundIndices {
public:
    // Returns the index to build a bound editor for, or -1 for an empty cell. Groups 0, 2, 2, 1, 3
    // at indices 0 to 4 give 0, 1, -1, -1, 4. The answer depends on earlier calls, so ask once per
    // rate and in table order.
    int next(const kinetics::ParameterInfo& rate, int index)
    {
        if (rate.group == 0) return index;
        if (rate.group == 1) return -1;
        return seen_.insert(rate.group).second ? index : -1;
    }

private:
    // Lives for one table build; kept any longer, it would deny each group its bound editor on the
    // next build.
    std::set<int> seen_;
};

// What one build hands from row to row: the settings read once at the start, and the groups,
// editors and row count gathered on the way.
struct TableBuild {
    int suffix = 0;
    bool bounds = false;
    bool hasPH = false;
    BoundIndices boundIndices;
    std::vector<ZUI*> editors;
    // Starts at 1 for the header.
    int rows = 1;
};

// Pair 2 covers reactions 4 and 5, is numbered 3 on screen and gets the editors ReactionRate4-0
// and ReactionRate5-0 in the full table.
void addPairRow(ZUI* panel, int pair, const RateList& list, TableBuild& build)
{
    const int f = 2 * pair;
    const int suffix = build.suffix;
    kinetics::ParameterInfo* forward = list[static_cast<std::size_t>(f)];
    kinetics::ParameterInfo* reverse = list[static_cast<std::size_t>(f + 1)];
    // Skips the search for a pH pair when the mechanism has no such species.
    const std::optional<PHPair> ph = build.hasPH ? phPair(f, list) : std::nullopt;
    const int forwardBound = build.boundIndices.next(*forward, f);
    const int reverseBound = build.boundIndices.next(*reverse, f + 1);
    if (build.bounds) {
        addChild(panel, "ZUILine")->putI("lineEmbossed", 1);
        createRateBoundariesUI(createRateSubpanel(panel), 1, forwardBound, reverseBound, suffix, list);
        // Counts the upper row just made and the lower one made at the end; the separating line is
        // not counted.
        build.rows += 2;
    }
    ZUI* row = createRateSubpanel(panel);
    ZUI* number = addText(row, std::to_string(pair + 1));
    number->putS("textColor", "purpleText");
    number->putS("font", "verdana8");
    number->putS("panelColor", "0xFFFF00FF");
    ZUI* text = addText(row, kinetics::reactionToString(model(), f, true));
    text->putI("wordWrap", 1);
    text->putS("font", "verdana8");
    // A pH pair shows one pKa instead of two rates. The label and the blank take the places of the
    // forward selector and editor, so the row still has six cells.
    if (ph) {
        addText(row, fmt::format("pKa{}", pair + 1));
        addText(row, "");
    } else {
        addLinkGroupSelector(row, forward->group, fmt::format("type=Mox_RateLinkChanged which={}", f));
        build.editors.push_back(addRateValueEditor(row, f, suffix, forward));
    }
    // For a pH pair the selector and the edits concern the off-reaction, which need not be the
    // second reaction of the row.
    const int g = ph ? ph->off : f + 1;
    addLinkGroupSelector(row, list[static_cast<std::size_t>(g)]->group,
                         fmt::format("type=Mox_RateLinkChanged which={}", g));
    if (ph) {
        // Named after the row's odd reaction even when the off-reaction is the even one, because
        // updatepKaForpHReactions looks it up under that name.
        ZUI* editor = addValueEditor(row, fmt::format("ReactionRate{}-{}", f + 1, suffix));
        // A computed copy, not bound to a rate: when one of the two rates moves, the editor has to
        // be given the new value.
        editor->putD("val", pKaOf(*ph, list));
        editor->putD("rangeHigh", kRateHigh);
        editor->putS("sendMsgOnEditComplete", fmt::format("type=Mox_pKaValueEdit which={}", g).c_str());
        editor->putS("sendMsgOnVarChanging", fmt::format("type=Mox_pKaValueEdit which={} twiddle=1", g).c_str());
        build.editors.push_back(editor);
    } else {
        build.editors.push_back(addRateValueEditor(row, f + 1, suffix, reverse));
    }
    ++build.rows;
    if (build.bounds) createRateBoundariesUI(createRateSubpanel(panel), 0, forwardBound, reverseBound, suffix, list);
}

// The rate edit proper, shared by rate and pKa editors: `which` and the
// values are read from the message.
void rateValueEdited(ZHashTable* msg, const RateList& list)
{
    mox::session::ProjectSession& session = theSession();
    const int which = msg->getI("which", -1);
    if (which < 0 || which >= static_cast<int>(list.size())) return;
    // A reference into the model's list, still read after the commands below, so none of them may
    // replace that list.
    kinetics::ParameterInfo& rate = *list[static_cast<std::size_t>(which)];
    const double value = msg->getD("val", 0.0);
    // Stands ahead of the group, bounds and redraw steps, so none of them runs for a refused edit.
    if (inPlaceEditRefused(msg, rate.value, mox::session::SetRateValue{which, value})) return;
    const double oldValue = msg->getD("oldval", 0.0);
    const bool twiddle = msg->getI("twiddle", 0) != 0;
    const bool complete = msg->getI("twiddleComplete", 0) != 0;

    // The network view's drag editor holds its own value, not the rate's.
    if (msg->getI("fromGraph", 0) != 0) {
        ZUI* drag = ZUI::zuiFindByName(msg->getS("dragZUI", ""));
        // The editor dies with its view: a drag in flight across a rebuild changes nothing.
        if (!drag) {
            trace("rate edit from a network drag whose editor is gone ignored\n");
            return;
        }
        session.apply(mox::session::SetRateValue{which, drag->getD("val", 0.0)});
        // The edge is marked while the drag runs; the finished edit passes -1, which names no
        // reaction.
        if (ZUIModelView* view = findModelView()) view->hilightGraphEdgeForReaction(twiddle ? which : -1);
    }
    // The drag's last message repeats a step already spread over the group.
    if (rate.group > 1 && !complete) updateGroupParameterValues(rate.name, oldValue, value);
    const auto sync =
        std::get<mox::session::GroupSyncResult>(session.apply(mox::session::SyncUnlabeledReactionGroups{}));
    // The link selectors keep the group they were built with, so a changed group needs a new
    // table. It is queued because building at once would kill the editor whose message is being
    // handled.
    if (sync.changed) zMsgQueue("type=Mox_LinkedReactionRatesTableRebuild");
    // Bounds stay put during a drag and follow only the finished edit. The value is read from the
    // model, as a network drag has set it there.
    if (!twiddle) adjustRateBoundsAfterEdit(which, rate.value);

    zMsgQueue("type=ZUIDirty toZUIGroup=modelRatesUI");
    zMsgQueue("type=ZUIDirty toZUIGroup=rateDependencyTable");
    zMsgQueue("type=Mox_UpdateThermodynamicEqProduct");
    zMsgQueue("type=Mox_UpdatePathsEqProduct");
    // Asked for only while the dialog is showing.
    if (shown("moxFreeEnergyDialog")) zMsgQueue("type=Mox_freeEnergy");
    noteParameterEdited(twiddle);
}

}  // namespace

// Each row is a panel of its own, so columns line up only because the header, the pair rows and
// the bound rows all take these same six weights.
ZUI* createRateSubpanel(ZUI* parent)
{
    static constexpr float kWeights[] = {0.5f, 7.5f, 0.5f, 3.6f, 0.5f, 3.6f};
    // Three of these per table pair with bounds shown: the keys are not formatted per row.
    static constexpr const char* kWeightKeys[] = {"table_colWeight1", "table_colWeight2", "table_colWeight3",
                                                  "table_colWeight4", "table_colWeight5", "table_colWeight6"};
    ZUI* row = addChild(parent, "ZUIPanel");
    row->putS("layout", "table");
    row->putI("table_cols", 6);
    for (int c = 0; c < 6; ++c) row->putF(kWeightKeys[c], kWeights[c]);
    row->putS("pack_side", "t");
    row->putI("pack_fillOpposite", 1);
    row->putI("pack_fillLast", 1);
    row->putS("layout_cellAlign", "c");
    row->putF("layout_padX", 8.f);
    row->putI("panelColor", 0);
    return row;
}

// Selecting and unselecting send the same message; the receiver reads the new group from its
// `selected` field.
ZUI* addLinkGroupSelector(ZUI* parent, int group, const std::string& message)
{
    // The states run from 0 to 27, so group 27 shows as itself and group 28 as 0. Only the display
    // is cut; the group in the model stays as it is.
    const int state = group < kSelectorStates ? group : 0;
    ZUI* selector = addChild(parent, "ZUICheckMulti");
    selector->putS("sendMsgOnSelect", message.c_str());
    selector->putS("sendMsgOnUnselect", message.c_str());
    selector->putI("selected", state);
    selector->putI("lastSelectedState", state);
    selector->putI("textureID", moxUi().ratioGroupTex);
    selector->putF("textureAspectW", 0.65625f);
    selector->putF("textureAspectH", 0.75f);
    selector->putF("scaleX", 1.12f);
    selector->putF("scaleY", 1.12f);
    selector->putI("stateCount", kSelectorStates);
    return selector;
}

// Gives no value: the caller either binds one with valPtr or puts a copy in val. With nonNegative
// off no low end is set, and an empty name leaves the editor unnamed.
ZUI* addValueEditor(ZUI* parent, const std::string& name, bool nonNegative)
{
    ZUI* editor = addChild(parent, "ZUIVar", name.empty() ? nullptr : name.c_str());
    editor->putS("style", "styleMoxTwiddler");
    editor->putS("type", "double");
    editor->putI("stdNotationPowLimit", 3);
    editor->putI("significantDigits", 3);
    editor->putI("formatShortest", 1);
    if (nonNegative) editor->putD("rangeLow", 0.0);
    editor->putS("layout_forceW", "90");
    return editor;
}

// Returns the number of rows with the header, or 0 without a panel or a valid model. `minimal`
// changes only the suffix in the widget names.
int linkedReactionRatesTableCreate(ZUI* panel, bool minimal)
{
    if (!panel) {
        trace("linkedReactionRatesTableCreate: no panel\n");
        return 0;
    }
    // Done before the validity test, so that an invalid model leaves no editors bound to its
    // former parameters.
    panel->killChildren();
    if (!theSession().modelValid()) return 0;

    ZUI* header = createRateSubpanel(panel);
    addChild(header, "ZUI");
    addText(header, "Reactions")->putS("style", "styleSubheader");
    addText(header, "k+")->putS("style", "styleSubheader");
    addChild(header, "ZUI");
    addText(header, "k-")->putS("style", "styleSubheader");
    addChild(header, "ZUI");

    const RateList list = rates();
    // Limited by the shorter list, so both rates of each row exist: 7 reactions with 6 rates give
    // 3 pairs.
    const int pairs = static_cast<int>(std::min(model().reactions.size(), list.size()) / 2);
    TableBuild build;
    build.suffix = minimal ? 1 : 0;
    // A layout without the switch hides nothing.
    build.bounds = theViewOptions().rateBoundariesDisplay != 0 &&
                   !(ZUI::zuiFindByName("rateBoundariesDisplay") && !shown("rateBoundariesDisplay"));
    build.hasPH = modelHasPH();
    const RepeatedUnits repeated = repeatedUnits();
    for (int k = 0; k < pairs; ++k) {
        // With 3 units of 2 pairs, pairs 0 and 1 are shown, 2 to 5 are skipped, and pairs from 6
        // on, which follow the repeats, are shown again.
        if (repeated.count != 0 && k >= repeated.stride && k < repeated.count * repeated.stride) continue;
        addPairRow(panel, k, list, build);
    }
    // Why the values moved when a reference condition was changed, in the caption colour.
    if (const std::string note = referenceRescaleNote(); !note.empty()) {
        ZUI* line = addChild(panel, "ZUIText", referenceRescaleNoteName(build.suffix).c_str());
        line->putS("text", note.c_str());
        line->putS("textColor", "moxCaption");
        line->putI("wordWrap", 1);
        line->putS("layout_cellFill", "w");
    }
    // Needs the complete list, as the editors were gathered in the order of the rows.
    setupZUIVarTabbing(build.editors);
    markTableBuilt(panel);
    return build.rows;
}

// Builds only the variant that rateTableSuffix names as the one in use. A layout without that
// panel is no error.
void linkedReactionRatesTableUpdate()
{
    const bool minimal = rateTableSuffix() == 1;
    ZUI* panel = ZUI::zuiFindByName(minimal ? "minimalRatesDynamicTablePanel" : "ratesDynamicTablePanel");
    if (!panel) return;
    linkedReactionRatesTableCreate(panel, minimal);
    ZUI::layoutRequest();
}

// Call it once the editors exist. The stored pointer is only compared later, not written through,
// which is why casting away const does no harm.
void markTableBuilt(ZUI* panel)
{
    const std::vector<kinetics::ParameterInfo>& parameters = model().parameters;
    panel->putP("parametersBuiltOn", const_cast<kinetics::ParameterInfo*>(parameters.data()));
    panel->putI("parametersBuiltCount", static_cast<int>(parameters.size()));
}

// Editors hold addresses inside the list, so a moved list makes them invalid. The count is
// compared too, since a vector can change its size without moving. A panel without children has no
// editors to go stale.
bool tableBuiltOnOldParameters(ZUI* panel)
{
    if (!panel || !panel->headChild) return false;
    const std::vector<kinetics::ParameterInfo>& parameters = model().parameters;
    return panel->getp("parametersBuiltOn") != parameters.data() ||
           panel->getI("parametersBuiltCount", -1) != static_cast<int>(parameters.size());
}

void rebuildRateTablesOnMovedParameters()
{
    // A new mechanism or project replaced the parameter list the editors
    // write through: they must not outlive it.
    for (const bool minimal : {false, true}) {
        // Both variants are tested, not just the one in use, because the other may still hold
        // editors on the old list.
        ZUI* panel = ZUI::zuiFindByName(minimal ? "minimalRatesDynamicTablePanel" : "ratesDynamicTablePanel");
        if (tableBuiltOnOldParameters(panel)) linkedReactionRatesTableCreate(panel, minimal);
    }
    rateDependencyTableRefresh();
}

// To be called after each change of a link group or of the parameter list: later linked edits
// trust this snapshot. Tables are built again only if the list really moved.
void saveGroupParameters()
{
    parameterLinkInfo() = mox::collectParameterLinkInfo(model());
    rebuildRateTablesOnMovedParameters();
}

// Carries one member's step from the old to the new value over to its link group. The new values
// are worked out first and then set with a single command.
void updateGroupParameterValues(const std::string& name, double oldValue, double newValue)
{
    if (!parameterLinkInfo().contains(name)) {
        trace("updateGroupParameterValues: %s is not in a link group\n", name.c_str());
        return;
    }
    std::vector<mox::session::NamedValue> moved =
        mox::linkedGroupValues(model(), parameterLinkInfo(), name, oldValue, newValue);
    if (moved.empty()) return;
    theSession().apply(mox::session::SetParameterValues{moved});
    // Rate editors read the model themselves, but pKa editors hold a copy that must be renewed for
    // each rate that moved.
    if (!modelHasPH()) return;
    for (const mox::session::NamedValue& entry : moved) {
        if (const kinetics::ParameterInfo* p = kinetics::findParameterByName(model(), entry.name))
            updatepKaForpHReactions(*p);
    }
}

// Accepts any parameter and returns early for one that is not a rate of a pH pair, so callers need
// not sort them first.
void updatepKaForpHReactions(const kinetics::ParameterInfo& parameter)
{
    if (parameter.kind != kinetics::ParameterKind::RateConstant || parameter.reaction < 0) return;
    // Cheap first: most rates of a large group are no pH rates.
    if (!kinetics::isPHReaction(model(), parameter.reaction).involved) return;
    const RateList list = rates();
    const std::optional<PHPair> ph = phPair(parameter.reaction, list);
    if (!ph) return;
    // Setting the lowest bit gives the odd reaction of the row: 4 and 5 both lead to
    // ReactionRate5, the name addPairRow gave the pKa editor.
    const std::string name = fmt::format("ReactionRate{}-{}", parameter.reaction | 1, rateTableSuffix());
    ZUI* editor = ZUI::zuiFindByName(name.c_str());
    // The row may be hidden as a repeated unit, or the table not built.
    if (!editor) return;
    editor->putD("val", pKaOf(*ph, list));
    editor->dirty();
}

void noteParameterEdited(bool twiddle)
{
    zMsgQueue(twiddle ? "type=Mox_ModelValueTwiddled" : "type=Mox_ModelValueEdited");
    mox::session::ProjectSession& session = theSession();
    const auto dirty = std::get<mox::session::MarkParamsDirtyResult>(session.apply(mox::session::MarkParamsDirty{}));
    // `changed` holds only when the mark was newly set, so the steps of a drag do not refresh the
    // buttons again and again.
    if (dirty.changed && session.fitHistory().size() == 1) panelHooks().updateFitUIButtons();
}

void handleMox_LinkedReactionRatesTableRebuild(ZHashTable*) { linkedReactionRatesTableUpdate(); }

void handleMox_RateValueEdit(ZHashTable* msg)
{
    if (valueOnlyLookedAt(msg)) return;
    rateValueEdited(msg, rates());
}

// Turns the edited pKa into a new k_off with k_on held fixed, rewrites the message to describe
// that rate, and then takes the same path as a plain rate edit.
void handleMox_pKaValueEdit(ZHashTable* msg)
{
    if (valueOnlyLookedAt(msg)) return;
    const RateList list = rates();
    const int which = msg->getI("which", -1);
    const bool inRange = which >= 0 && which < static_cast<int>(list.size());
    const std::optional<PHPair> ph = inRange ? phPair(which, list) : std::nullopt;
    if (!ph) {
        trace("Mox_pKaValueEdit: reaction %d is not in a pH pair with both rates\n", which);
        return;
    }
    const double kOn = list[static_cast<std::size_t>(ph->on)]->value;
    const double previous = list[static_cast<std::size_t>(ph->off)]->value;
    // A pKa left as it stood is no edit: k_off keeps every bit rather than
    // coming back through the logarithm.
    const double pKa = msg->getD("val", 0.0);
    // Without an oldval field the value counts as moved.
    const bool unmoved = msg->has("oldval") && msg->getD("oldval", 0.0) == pKa;
    const double kOff = unmoved ? previous : mox::kOffFromPKa(kOn, pKa);
    // A rate editor writes its value into the model itself, but the pKa editor is not bound to a
    // rate, so the new k_off has to be set here.
    if (!unmoved) theSession().apply(mox::session::SetRateValue{ph->off, kOff});
    // rateValueEdited reads these three fields. Left in pKa units, they would spread a wrong step
    // over the link group.
    msg->putI("which", ph->off);
    msg->putD("val", kOff);
    msg->putD("oldval", previous);
    rateValueEdited(msg, list);
}

void handleMox_RateLinkChanged(ZHashTable* msg)
{
    const int which = msg->getI("which", -1);
    const int group = msg->getI("selected", 0);
    const int rateCount = static_cast<int>(rates().size());
    std::vector<std::int32_t> further;
    const RepeatedUnits repeated = repeatedUnits();
    if (repeated.count != 0) {
        // Two rates per pair. With 3 units of 2 pairs the step is 4 and the end 12, so a change of
        // rate 1 also goes to rates 5 and 9.
        const int step = 2 * repeated.stride;
        const int end = repeated.count * step;
        for (int h = step; step > 0 && h < end; h += step) {
            if (which + h >= 0 && which + h < rateCount) further.push_back(which + h);
        }
    }
    const auto result = std::get<mox::session::GroupSyncResult>(
        theSession().apply(mox::session::SetRateLinkGroup{which, group, further}));
    // The copies took the new group as well, so with repeated units the table is built again even
    // if the sync reports no change.
    if (result.changed || repeated.count != 0) zMsgQueue("type=Mox_LinkedReactionRatesTableRebuild");
    // Must follow the command, as it collects the groups from the model.
    saveGroupParameters();
    zMsgQueue("type=Mox_ModelDirty exp=-2");
}

namespace {
// Filled during static initialization. The names must match the type= text that the editors and
// selectors above send, or their edits would not reach these handlers.
const ZMsgRegister registerRateTable{
    {"Mox_LinkedReactionRatesTableRebuild", handleMox_LinkedReactionRatesTableRebuild},
    {"Mox_RateValueEdit", handleMox_RateValueEdit},
    {"Mox_pKaValueEdit", handleMox_pKaValueEdit},
    {"Mox_RateLinkChanged", handleMox_RateLinkChanged},
};
}  // namespace
