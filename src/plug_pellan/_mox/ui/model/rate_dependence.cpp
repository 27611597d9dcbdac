/*
 * Builds the table of rate exponents and reference conditions, and carries edits of them into the
 * model. Building empties the panel, reads the dependence type from the model's metadata, adds the
 * rows and stamps the panel with the parameter list it was built on. The exponent editors write
 * straight into that list, so their handlers only spread and record a change that has already
 * happened. The reference editors hold copies, and their handlers send session commands that may
 * rescale the rates. A new dependence type replaces the parameter list, so the widgets bound to it
 * come down first and are built again afterwards.
 */
#include "plug_pellan/_mox/ui/model/rate_dependence.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "kinetics/model/reaction_names.h"
#include "kinetics/parameters/parameter_queries.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/panels/model/rate_dependence_formula.h"
#include "plug_pellan/_mox/panels/model/reference_rescale_text.h"
#include "plug_pellan/_mox/panels/model/value_units.h"
#include "plug_pellan/_mox/ui/frame/document_editors.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/model/rate_table.h"
#include "plug_pellan/_mox/ui/model/reference_rescale_note.h"
#include "trace_log/trace_log.h"

namespace {

using kinetics::CoefficientType;

// Looked up by name each time. Without either of the first two no table is built; a layout without
// the formula line only goes without the formula.
constexpr const char* kTablePanel = "rateDependencyDynamicTablePanel";
constexpr const char* kOptionsPanel = "rateDependencyOptions";
constexpr const char* kFormulaLine = "rateDependFormula";
// Reference conditions when the model stores none.
constexpr double kDefaultVoltage = -100.0;
constexpr double kDefaultTemperature = 298.0;
constexpr double kDefaultConcentration = 0.0;
// The reference editors' ranges.
constexpr double kReferenceVoltageReach = 10000.0;
// Serves both as the editor's low end and as the handler's limit, so typed and scripted
// temperatures meet the same bound.
constexpr double kLowestTemperature = 0.1;
// The reference editors.
constexpr const char* kVoltageCell = "referenceVoltage";
// The name given to the editor when it is built is also the one an edit finds it by, so both uses
// must share the constant.
constexpr const char* kTemperatureCell = "referenceTemperature";
constexpr const char* kConcentrationCell = "referenceConcentration";

// Read access only: changes go through session commands, or through documentForInPlaceEdits() for
// the bound editors.
const kinetics::System& model() { return theDocument().model; }

// Message codes are the legacy bits of the coefficient kinds; anything
// unknown counts as voltage.
CoefficientType typeOfCode(int code)
{
    // A message without a ctype field reads as 0 and so lands on voltage too.
    switch (code) {
    case 64: return CoefficientType::Temperature;
    case 256: return CoefficientType::Pressure;
    case 1024: return CoefficientType::Solvent;
    default: return CoefficientType::Voltage;
    }
}

// Writes the code that typeOfCode reads back from a message's ctype field. The two must agree: a
// kind whose code that switch does not list would come back as voltage.
int codeOfType(CoefficientType type) { return kinetics::kindToLegacyType(kinetics::coefficientTypeToKind(type)); }

// Each of the two exponent columns (forward and reverse) names its unit.
constexpr const char* kExponentTitles[] = {"voltageExponentName", "reverseExponentName"};

// The temperature title is asked of the model because it changes with the energy unit;
// handleMox_EaUnitKCal rewrites it in place when the unit is switched.
std::string exponentTitle(CoefficientType type)
{
    switch (type) {
    case CoefficientType::Temperature: return mox::panels::activationEnergyTitle(model());
    case CoefficientType::Pressure: return "Volume";
    case CoefficientType::Solvent: return "m";
    default: return "Charge";
    }
}

// The result points into the model's parameter list and is good only until that list is rebuilt.
// An index outside the reactions gives null, so callers must test it.
kinetics::ParameterInfo* exponentOf(int reaction, CoefficientType type)
{
    if (reaction < 0 || reaction >= static_cast<int>(model().reactions.size())) return nullptr;
    return kinetics::getRateCoefficients(documentForInPlaceEdits().model, reaction, type).second;
}

// Finds the exponent a message is about. A missing `which` reads as -1 and so ends as null, with a
// trace naming the handler.
kinetics::ParameterInfo* exponentOf(ZHashTable* msg, const char* handler)
{
    const int which = msg->getI("which", -1);
    const int code = msg->getI("ctype", 0);
    kinetics::ParameterInfo* exponent = exponentOf(which, typeOfCode(code));
    if (!exponent) trace("%s: reaction %d has no exponent of type %d\n", handler, which, code);
    return exponent;
}

// Filler for cells without content. Each table row is made of five cells, so a row that is short
// of them would pull the next row's widgets into its columns.
void addEmpty(ZUI* panel, const char* className, int count)
{
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(className, "ZUIText") == 0) addText(panel, "");
        else addChild(panel, className);
    }
}

// Adds exactly two cells, the link selector and the editor, or two blanks when the exponent is
// missing, so that the reverse rate's cells keep their columns.
void addExponentCells(ZUI* panel, int reaction, CoefficientType type)
{
    kinetics::ParameterInfo* exponent = exponentOf(reaction, type);
    if (!exponent) {
        trace("rateDependencyTableCreate: reaction %d has no exponent\n", reaction);
        addEmpty(panel, "ZUI", 2);
        return;
    }
    const int code = codeOfType(type);
    addLinkGroupSelector(panel, exponent->group,
                         fmt::format("type=Mox_RateCoefLinkChanged which={} ctype={}", reaction, code));
    // A solvent order may be negative.
    ZUI* editor = addValueEditor(panel, fmt::format("rateCoef{}", reaction), type != CoefficientType::Solvent);
    // The editor works on the model's own value: the edit has already happened when its message
    // arrives, and the editor must not outlive the parameter list.
    editor->putP("valPtr", &exponent->value);
    editor->putS("group", "rateDependencyTable");
    // The group name lets one ZUIDirty message redraw all exponent editors after a linked edit.
    editor->putS("sendMsgOnEditComplete",
                 fmt::format("type=Mox_RateCoefValueEdit which={} ctype={}", reaction, code).c_str());
    // twiddle=1 marks a step of a running drag; the handler passes it on so that a step is
    // reported differently from a finished edit.
    editor->putS("sendMsgOnVarChanging",
                 fmt::format("type=Mox_RateCoefValueEdit which={} ctype={} twiddle=1", reaction, code).c_str());
}

// One reference condition as a five-cell row: label, blank, editor and two blanks. Without `high`
// the editor gets no upper limit from here.
void addReferenceRow(ZUI* panel, const char* label, const char* name, double value, double low,
                     std::optional<double> high, const char* message)
{
    addText(panel, label);
    addText(panel, "");
    ZUI* editor = addValueEditor(panel, name);
    // A copy, not a binding: the model takes the new value only when the handler's session command
    // runs, which lets the rates be rescaled with it.
    editor->putD("val", value);
    // Put after the editor is made, so this low end stands whatever the editor started with; the
    // voltage row needs a negative one.
    editor->putD("rangeLow", low);
    if (high) editor->putD("rangeHigh", *high);
    editor->putS("sendMsgOnEditComplete", message);
    editor->putS("sendMsgOnVarChanging", message);
    addEmpty(panel, "ZUIText", 2);
}

// Adds the rows for one dependence type and returns their number, header included. With 4
// reactions and voltage that is 1 header, 2 pairs, the voltage row and the temperature row, 5 in
// all.
int addTypeRows(ZUI* panel, CoefficientType type)
{
    const kinetics::SystemMetadata& md = model().metadata;
    addText(panel, "Reaction")->putS("style", "styleSubheader");
    addChild(panel, "ZUI");
    for (const char* name : kExponentTitles) {
        ZUI* title = addChild(panel, "ZUIText", name);
        title->putS("text", exponentTitle(type).c_str());
        title->putS("style", "styleSubheader");
        // Comparing pointers is enough, as `name` comes from this very array. The blank stands
        // above the reverse rate's link selectors.
        if (name == kExponentTitles[0]) addChild(panel, "ZUI");
    }
    int rows = 1;
    const int reactions = static_cast<int>(model().reactions.size());
    // Forward rates have even indices and the reverse rate follows. A last reaction without a
    // partner gets no row.
    for (int i = 0; i + 1 < reactions; i += 2) {
        addText(panel, kinetics::reactionToString(model(), i, true))->putI("wordWrap", 1);
        addExponentCells(panel, i, type);
        addExponentCells(panel, i + 1, type);
        ++rows;
    }
    if (type == CoefficientType::Voltage) {
        addReferenceRow(panel, "Reference Voltage (mV):", kVoltageCell,
                        md.referenceVoltage.value_or(kDefaultVoltage), -kReferenceVoltageReach, kReferenceVoltageReach,
                        "type=Mox_ReferenceVoltage");
        ++rows;
    }
    if (type == CoefficientType::Solvent) {
        addReferenceRow(panel, "Reference Concentration:", kConcentrationCell,
                        md.referenceConcentration.value_or(kDefaultConcentration), 0.0, std::nullopt,
                        "type=Mox_ReferenceConcentration");
        ++rows;
    }
    // Every dependence type gets the temperature row; the returns below count it, and the unit row
    // as well for temperature.
    addReferenceRow(panel, "Reference Temperature:", kTemperatureCell,
                    md.referenceTemperature.value_or(kDefaultTemperature), kLowestTemperature, 1000.0,
                    "type=Mox_ReferenceTemperature");
    if (type != CoefficientType::Temperature) return rows + 1;
    ZUI* unit = addChild(panel, "ZUICheck");
    unit->putS("text", "Ea units kcal/mol");
    // An unset unit counts as off, the same reading handleMox_EaUnitKCal uses to tell whether
    // anything changed.
    unit->putI("selected", md.ea_kcal.value_or(false) ? 1 : 0);
    unit->putS("sendMsgOnSelect", "type=Mox_EaUnitKCal val=1");
    unit->putS("sendMsgOnUnselect", "type=Mox_EaUnitKCal val=0");
    addEmpty(panel, "ZUIText", 4);
    return rows + 2;
}

// Editors of the rate and dependence tables point into the parameter list,
// which a new dependence type rebuilds.
void rebuildParameterTables()
{
    linkedReactionRatesTableUpdate();
    rateDependencyTableCreate(kTablePanel, kOptionsPanel);
}

// A reference edit equal to the current (or default) value changes nothing.
// The rescaling divides by the reference: a value it cannot take is refused.
template <class Command>
void referenceEdited(ZHashTable* msg, mox::panels::ReferenceCondition condition, const char* cell,
                     std::optional<double> current, double fallback, double lowest)
{
    // A message without a value becomes NaN and is refused below, where a default of 0 could pass
    // for a real reference.
    const double value = msg->getD("val", std::nan(""));
    if (!std::isfinite(value) || value < lowest) {
        trace("%s: reference %g refused\n", msg->getS("type", ""), value);
        return;
    }
    // With no voltage stored, an incoming -100 stops here: nothing is stored and no rate is
    // rescaled. A message repeating the last drag step ends here as well.
    if (value == current.value_or(fallback)) return;
    // std::get throws on any other alternative, so a Command used with this template must be one
    // the session answers with a ReferenceRescaledResult.
    const auto result = std::get<mox::session::ReferenceRescaledResult>(theSession().apply(Command{value}));
    // The rate table says why its values moved; a reference no rate depends on moved none.
    noteReferenceRescale(result.rescaledRates > 0 ? mox::panels::referenceRescaleText(condition, value) : "");
    // Must follow the note above, since building the rate table is what reads the note and shows
    // it.
    linkedReactionRatesTableUpdate();
    // A value sent by a script or another panel shows in the cell too; the
    // cell is not rebuilt, as it may be the one being dragged.
    if (ZUI* editor = ZUI::zuiFindByName(cell); editor && editor->getD("val", value) != value) {
        editor->putD("val", value);
        editor->dirty();
    }
}

}  // namespace

// Returns 0 whenever no rows are made: a panel is missing, the table is switched off, the model is
// not valid or its type is outside 0 to 3.
int rateDependencyTableCreate(const char* panelName, const char* optionsName)
{
    const int shown = theViewOptions().rateDependencyDisplay;
    ZUI* panel = ZUI::zuiFindByName(panelName);
    ZUI* options = ZUI::zuiFindByName(optionsName);
    if (!panel || !options) {
        trace("rateDependencyTableCreate: no %s\n", panel ? optionsName : panelName);
        return 0;
    }
    // Cleared before the early returns, so a hidden table or an invalid model leaves no editor
    // bound to old parameters.
    panel->killChildren();
    panel->putI("hidden", shown ? 0 : 1);
    options->putI("hidden", shown ? 0 : 1);
    // The formula of the type in use stands under the table, hidden with it.
    ZUI* formula = ZUI::zuiFindByName(kFormulaLine);
    // Hidden first and shown again only once the type is known to be valid, so each early return
    // below leaves it hidden.
    if (formula) formula->putI("hidden", 1);
    if (!shown || !theSession().modelValid()) return 0;
    // Clears all type switches and must be queued ahead of the message that selects one; in the
    // other order the active switch would be cleared with its group.
    zMsgQueue("type=ZUISet key=selected val=0 toZUIGroup=rateDependOptions");
    const int type = model().metadata.rateDependType;
    if (type < 0 || type > 3) return 0;
    if (formula) {
        // The cast relies on the enumerators having the values 0 to 3 that the metadata stores.
        formula->putS("text", mox::panels::rateDependenceFormula(static_cast<CoefficientType>(type)).c_str());
        formula->putI("hidden", 0);
        formula->dirty();
    }
    zMsgQueue("type=ZUISet key=selected val=1 toZUI=rateDepend%d", type);
    const int rows = addTypeRows(panel, static_cast<CoefficientType>(type));
    // The early returns leave no stamp, but also no children, and an empty panel does not count as
    // outdated.
    markTableBuilt(panel);
    return rows;
}

// A missing or empty panel is left alone, so a table that is switched off is not built by this.
void rateDependencyTableRefresh()
{
    if (tableBuiltOnOldParameters(ZUI::zuiFindByName(kTablePanel)))
        rateDependencyTableCreate(kTablePanel, kOptionsPanel);
}

void handleMox_rateDependencyDisplay(ZHashTable* msg)
{
    const int shown = msg->getI("val", 0);
    // Stored before the table is built, because building reads the option rather than the message.
    changeViewOptions([shown](xcore::ViewOptions& view) { view.rateDependencyDisplay = shown; });
    rateDependencyTableCreate(kTablePanel, kOptionsPanel);
    ZUI::layoutRequest();
}

void handleMox_RateDepend(ZHashTable* msg)
{
    const int type = msg->getI("dtype", -1);
    const bool selected = msg->getI("selected", 0) != 0;
    if (type < 0 || type > 3) {
        trace("Mox_RateDepend: no dependence type %d\n", type);
        return;
    }
    // The switches send their state when first drawn, also as a project opens: a state
    // that is already the model's is no edit.
    const bool active = type == model().metadata.rateDependType;
    // With type 0 active, "type 2 off" and "type 0 on" stop here, while "type 2 on" and "type 0
    // off" go on.
    if (active == selected) return;
    // Clearing the active type or choosing another rebuilds the parameters.
    const bool tearDown = active == !selected;
    // Comes before the command: widgets still bound to parameters would otherwise point into a
    // list that the command replaces.
    if (tearDown) clearModelUI();
    const auto result = std::get<mox::session::RateDependenceChangedResult>(
        theSession().apply(mox::session::SetRateDependenceType{type, selected}));
    // Also needed when the session changed nothing, since the model's widgets are already gone by
    // now.
    if (result.changed || tearDown) createModelUI();
    if (!result.changed) return;
    // The new parameter list: both tables and the snapshot are built again.
    rebuildParameterTables();
    // Collects the link groups from the new list; with the old snapshot a later linked edit would
    // look up names that may no longer be there.
    saveGroupParameters();
    zMsgQueue("type=Mox_ModelDirty exp=-1");
}

// The bound editor has already stored the value, so what is left is to spread it over the link
// group and to report the edit.
void handleMox_RateCoefValueEdit(ZHashTable* msg)
{
    const kinetics::ParameterInfo* exponent = exponentOf(msg, "Mox_RateCoefValueEdit");
    if (!exponent || valueOnlyLookedAt(msg)) return;
    const bool twiddle = msg->getI("twiddle", 0) != 0;
    // Groups 0 and 1 have no partners to move. The closing message of a drag repeats a step that
    // was already spread, and spreading it again would move the partners twice.
    if (exponent->group > 1 && msg->getI("twiddleComplete", 0) == 0) {
        updateGroupParameterValues(exponent->name, msg->getD("oldval", 0.0), msg->getD("val", 0.0));
        // The partners' editors read the model through their pointers, so a redraw is enough to
        // show the new values.
        zMsgQueue("type=ZUIDirty toZUIGroup=rateDependencyTable");
    }
    noteParameterEdited(twiddle);
}

void handleMox_RateCoefLinkChanged(ZHashTable* msg)
{
    // The exponent is looked up only to reject a message that names none; the change itself goes
    // through the session.
    if (!exponentOf(msg, "Mox_RateCoefLinkChanged")) return;
    theSession().apply(mox::session::SetRateCoefficientGroup{msg->getI("which", -1), typeOfCode(msg->getI("ctype", 0)),
                                                             msg->getI("selected", 0)});
    // Must follow the command, or the next edit would be spread over the group as it was before.
    saveGroupParameters();
    zMsgQueue("type=Mox_ModelDirty exp=-2");
}

void handleMox_ReferenceVoltage(ZHashTable* msg)
{
    // Without a lower limit only a value that is not finite is refused; the 10000 mV reach applies
    // to the editor alone.
    referenceEdited<mox::session::SetReferenceVoltage>(msg, mox::panels::ReferenceCondition::Voltage, kVoltageCell,
                                                       model().metadata.referenceVoltage, kDefaultVoltage, -HUGE_VAL);
}

void handleMox_ReferenceTemperature(ZHashTable* msg)
{
    referenceEdited<mox::session::SetReferenceTemperature>(msg, mox::panels::ReferenceCondition::Temperature,
                                                           kTemperatureCell, model().metadata.referenceTemperature,
                                                           kDefaultTemperature, kLowestTemperature);
}

void handleMox_ReferenceConcentration(ZHashTable* msg)
{
    referenceEdited<mox::session::SetReferenceConcentration>(msg, mox::panels::ReferenceCondition::Concentration,
                                                             kConcentrationCell, model().metadata.referenceConcentration,
                                                             kDefaultConcentration, 0.0);
}

void handleMox_EaUnitKCal(ZHashTable* msg)
{
    const bool kcal = msg->getI("val", 0) != 0;
    // The switch may report the unit already in force. It stops here, so the energies are not
    // handed over for conversion again.
    if (kcal == model().metadata.ea_kcal.value_or(false)) return;
    // The session converts every activation energy once.
    theSession().apply(mox::session::SetActivationEnergyUnit{kcal});
    // The bound editors show the converted energies after a redraw; only the two column titles are
    // text of their own and must be replaced.
    if (ZUI* panel = ZUI::zuiFindByName(kTablePanel)) panel->dirty();
    for (const char* name : kExponentTitles)
        zMsgQueue("type=ZUISet toZUI=%s key=text val='%s'", name, mox::panels::activationEnergyTitle(model()).c_str());
}

namespace {
void ignoreMessage(ZHashTable*) {}

// Filled during static initialization, so no other code has to call anything to make these names
// known. Each name must match the type= text in the messages exactly.
const ZMsgRegister registerRateDependence{
    {"Mox_rateDependencyDisplay", handleMox_rateDependencyDisplay},
    {"Mox_RateDepend", handleMox_RateDepend},
    {"Mox_RateCoefValueEdit", handleMox_RateCoefValueEdit},
    {"Mox_RateCoefLinkChanged", handleMox_RateCoefLinkChanged},
    {"Mox_ReferenceVoltage", handleMox_ReferenceVoltage},
    {"Mox_ReferenceTemperature", handleMox_ReferenceTemperature},
    {"Mox_ReferenceConcentration", handleMox_ReferenceConcentration},
    {"Mox_EaUnitKCal", handleMox_EaUnitKCal},
    // Sent by nothing; kept so that an old script naming it is not an error.
    {"Mox_RateVoltageCoefEdit", ignoreMessage},
};
}  // namespace
