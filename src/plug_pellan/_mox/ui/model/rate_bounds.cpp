/*
 * Shows and keeps the lower and upper fit bounds of the model's rate constants. A rate is known by
 * its position in the model's list of rate constants, and its name plus L or U is the key of the
 * stored bound. Building the table's cells stores default bounds where some are missing, and edits
 * arrive as messages carrying that key. When a rate itself is edited, the bounds are moved to
 * include it and the visible editors refreshed.
 */
#include "plug_pellan/_mox/ui/model/rate_bounds.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kinetics/model/reaction_names.h"
#include "kinetics/parameters/parameter_queries.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/parameter_bounds.h"
#include "plug_pellan/_mox/ui/frame/document_editors.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/model/rate_table.h"

namespace {

// Stands for no limit, both as an editor range and as the reading of a bound that is not stored.
constexpr double kUnbounded = 1e15;

// The bare name is the key in the fit setup; with the table suffix added it names the editor
// widget.
std::string boundName(int rate, char letter) { return kinetics::rateName(rate) + letter; }

// NaN when the rate has no stored bounds: a stored -1 is a bound like any other.
double storedBound(const std::string& key)
{
    return theDocument().fitSetup.config.getParamBound(key, std::numeric_limits<double>::quiet_NaN());
}

void storeBound(const std::string& key, double value)
{
    theSession().apply(mox::session::SetFitParamBound{key, value});
}

using RateList = std::vector<const kinetics::ParameterInfo*>;

RateList modelRates()
{
    return kinetics::getParametersByKind(theDocument().model, kinetics::ParameterKind::RateConstant);
}

// Null for an index outside the list, such as -1 for a direction that has no rate.
const kinetics::ParameterInfo* rateParameter(int rate, const RateList& rates)
{
    if (rate < 0 || rate >= static_cast<int>(rates.size())) return nullptr;
    return rates[static_cast<std::size_t>(rate)];
}

// The lower editor reaches below zero for a rate or bound already there; a
// rate constant is otherwise never negative.
void setEditorRange(ZUI* editor, bool upper, double rate, double lower)
{
    // The rate separates the two ranges: at a rate of 10 the upper editor takes 10 to 1e15 and the
    // lower one 0 to 10.
    if (upper) {
        editor->putD("rangeLow", rate);
        editor->putD("rangeHigh", kUnbounded);
    } else {
        editor->putD("rangeLow", rate < 0.0 || lower < 0.0 ? -kUnbounded : 0.0);
        editor->putD("rangeHigh", rate);
    }
}

// Both bounds of the rate, the defaults stored first when it has none.
std::pair<double, double> rateBounds(int rate, double value)
{
    const std::string lowerName = boundName(rate, 'L');
    const std::string upperName = boundName(rate, 'U');
    // One missing bound is enough to replace both, so a lone stored bound is overwritten by its
    // default. Building the table can therefore change the document.
    if (std::isnan(storedBound(lowerName)) || std::isnan(storedBound(upperName))) {
        const auto [lower, upper] = mox::defaultParamBounds(value, false);
        storeBound(lowerName, lower);
        storeBound(upperName, upper);
    }
    return {storedBound(lowerName), storedBound(upperName)};
}

void addBoundCell(ZUI* row, bool upper, int rate, int suffix, const RateList& rates)
{
    const kinetics::ParameterInfo* parameter = rateParameter(rate, rates);
    ZUI* label = addText(row, parameter ? (upper ? " U" : " L") : "");
    label->putS("style", "styleSubheader");
    if (!parameter) {
        // An empty cell of fixed width takes the editor's place when the rate is absent.
        addChild(row, "ZUI")->putS("layout_forceW", "90");
        return;
    }
    const auto [lower, upperBound] = rateBounds(rate, parameter->value);
    const std::string name = boundName(rate, upper ? 'U' : 'L');
    ZUI* editor = addValueEditor(row, name + std::to_string(suffix));
    editor->putD("val", upper ? upperBound : lower);
    setEditorRange(editor, upper, parameter->value, lower);
    // The message carries the key without the suffix, so the handler can store the value directly.
    editor->putS("sendMsgOnEditComplete", ("type=Mox_RateBoundaryEdit name=" + name).c_str());
}

}  // namespace

namespace {

void addBoundCells(ZUI* row, int upper, int forwardIndex, int reverseIndex, int suffix, const RateList& rates)
{
    if (forwardIndex < 0 && reverseIndex < 0) return;
    addChild(row, "ZUI");
    addChild(row, "ZUI");
    addBoundCell(row, upper != 0, forwardIndex, suffix, rates);
    addBoundCell(row, upper != 0, reverseIndex, suffix, rates);
}

}  // namespace

void createRateBoundariesUI(ZUI* row, int upper, int forwardIndex, int reverseIndex, int suffix)
{
    addBoundCells(row, upper, forwardIndex, reverseIndex, suffix, modelRates());
}

// Positions in `rates` must be the rate indexes, in the order modelRates gives.
void createRateBoundariesUI(ZUI* row, int upper, int forwardIndex, int reverseIndex, int suffix,
                            const std::vector<kinetics::ParameterInfo*>& rates)
{
    addBoundCells(row, upper, forwardIndex, reverseIndex, suffix, RateList(rates.begin(), rates.end()));
}

void updateBoundaryUIForRate(int rate)
{
    const kinetics::ParameterInfo* parameter = rateParameter(rate, modelRates());
    if (!parameter) return;
    const int suffix = rateTableSuffix();
    const double lower = storedBound(boundName(rate, 'L'));
    for (const char letter : {'L', 'U'}) {
        const std::string name = boundName(rate, letter);
        ZUI* editor = ZUI::zuiFindByName((name + std::to_string(suffix)).c_str());
        const double bound = storedBound(name);
        // Editors that are not on screen and bounds that were never stored are passed over.
        if (!editor || std::isnan(bound)) continue;
        editor->putD("val", bound);
        setEditorRange(editor, letter == 'U', parameter->value, lower);
        editor->dirty();
    }
}

void adjustRateBoundsAfterEdit(int rate, double value)
{
    const std::string upperName = boundName(rate, 'U');
    const std::string lowerName = boundName(rate, 'L');
    const fitting::FitConfig& config = theDocument().fitSetup.config;
    bool moved = false;
    // With bounds 1 and 100, a rate of 250 lifts the upper bound to 250, and one of 0.5 drops the
    // lower bound to 0.5. A missing bound reads as unlimited, so an ordinary edit does not create
    // it.
    if (config.getParamBound(upperName, kUnbounded) < value) {
        storeBound(upperName, value);
        moved = true;
    }
    if (config.getParamBound(lowerName, -kUnbounded) > value) {
        storeBound(lowerName, value);
        moved = true;
    }
    if (moved && theViewOptions().rateBoundariesDisplay != 0) updateBoundaryUIForRate(rate);
}

void handleMox_RateBoundaryEdit(ZHashTable* msg)
{
    const std::string name = msg->getS("name", "");
    // A usable key has at least a rate name and its letter.
    if (name.size() < 2 || valueOnlyLookedAt(msg)) return;
    storeBound(name, msg->getD("val", 0.0));
}

void handleMox_rateBoundariesDisplay(ZHashTable* msg)
{
    const int shown = msg->getI("val", 0);
    // Set before the table is rebuilt, so that the build can see the new choice.
    changeViewOptions([shown](xcore::ViewOptions& view) { view.rateBoundariesDisplay = shown; });
    if (ZUI* panel = ZUI::zuiFindByName("ratesDynamicTablePanel")) linkedReactionRatesTableCreate(panel, false);
    ZUI::layoutRequest();
}

namespace {
const ZMsgRegister registerRateBounds{
    {"Mox_RateBoundaryEdit", handleMox_RateBoundaryEdit},
    {"Mox_rateBoundariesDisplay", handleMox_rateBoundariesDisplay},
};
}  // namespace
