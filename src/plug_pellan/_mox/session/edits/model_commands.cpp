/*
 * Carries out the edits that concern the model as a whole. Each handler fetches the session's
 * model, checks its input or compares it with the stored value where that matters, writes the
 * change and then calls noteCommandChanged on the session. Edits that alter the structure, such as
 * a new mechanism or another rate dependence, also rebuild the parameters before they report.
 * Changing a reference condition rescales the rates from the old value to the new one through one
 * shared helper. Refreshing the SSE labels picks, experiment by experiment, between the last fit's
 * simulation and the session's own.
 */
#include "plug_pellan/_mox/session/edits/model_commands.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <algorithm>
#include <vector>

#include "fitting/evaluation/observable_sse.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "kinetics/parameters/reference_rescaling.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/model_view.h"

namespace mox::session {
namespace {

// The first three defaults stand in for a reference condition that is unset. They also serve as
// the old value of the first rescale: with no stored temperature, a change to 310 rescales from
// 298 to 310, and a request for 298 does nothing.
constexpr double kDefaultReferenceTemperature = 298.0;
constexpr double kDefaultReferenceVoltage = -100.0;
constexpr double kDefaultReferenceConcentration = 0.0;
constexpr double kDefaultFeTemp = 300.0;
constexpr double kDefaultFeTrans = 1.0;
constexpr std::int32_t kDefaultPathOverlap = 1;
// kJ per kcal.
constexpr double kJoulesPerCalorie = 4.184;

// The pointer is dereferenced unchecked, so a handler may run only on a session for which
// editModel yields a model.
kinetics::System& modelOf(ProjectSession& session) { return *editModel(session); }

// NaN always differs.
template <class T>
bool differs(const T& current, const T& next)
{
    return !(current == next);
}

// Stores an optional setting when the new value differs from the current one
// (the default when unset); returns whether it did.
template <class T>
bool storeIfDifferent(std::optional<T>& field, const std::optional<T>& next, const T& fallback)
{
    // An absent new value means the command leaves this setting alone. With fallback 300, an unset
    // field and a new value of 300, the function returns false and the field stays unset; a new
    // value of 310 is stored and returns true.
    if (!next || !differs(field.value_or(fallback), *next)) return false;
    field = *next;
    return true;
}

bool validReaction(const kinetics::System& model, int reaction)
{
    return reaction >= 0 && static_cast<std::size_t>(reaction) < model.reactions.size();
}

std::vector<double> rateValues(kinetics::System& model)
{
    // Copies the numbers instead of keeping the pointers, so that a list taken before a rescale
    // still holds the old values afterwards.
    std::vector<double> values;
    for (const kinetics::ParameterInfo* p : kinetics::getParametersByKind(model, kinetics::ParameterKind::RateConstant))
        values.push_back(p->value);
    return values;
}

// The three reference conditions share one shape: compare, store, rescale; the
// answer counts the rates that moved, so that the panel can say so.
template <class Rescale>
ReferenceRescaledResult setReference(ProjectSession& session, std::optional<double>& field, double fallback,
                                     double next, Rescale rescale)
{
    // The old value must be read before the field is overwritten below, because the rescale needs
    // both ends of the change.
    const double old = field.value_or(fallback);
    if (!differs(old, next)) return {};
    kinetics::System& model = modelOf(session);
    const std::vector<double> before = rateValues(model);
    field = next;
    rescale(model, old, next);
    // Reported even when no rate moved, since the stored reference itself has changed.
    session.noteCommandChanged();
    const std::vector<double> after = rateValues(model);
    ReferenceRescaledResult result;
    // Rates are matched by position, so the count relies on the rescale keeping their order.
    // Values of {10, 5} before and {20, 5} after give a count of 1.
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (differs(before[i], after[i])) ++result.rescaledRates;
    return result;
}

}  // namespace

void setCoefGroupsFromRateGroups(kinetics::System& model)
{
    const std::int32_t type = model.metadata.rateDependType;
    // Type -1 means that no dependence is set, and then there are no coefficients to regroup.
    if (type < 0 || type > 3) return;
    const std::vector<kinetics::ParameterInfo*> rates =
        kinetics::getParametersByKind(model, kinetics::ParameterKind::RateConstant);
    // Reaction i is paired with rate constant i by position, and the loop stops at the shorter of
    // the two lists.
    for (std::size_t i = 0; i < model.reactions.size() && i < rates.size(); ++i) {
        auto [first, second] =
            kinetics::getRateCoefficients(model, static_cast<int>(i), static_cast<kinetics::CoefficientType>(type));
        // A reaction lacking either coefficient is skipped whole, so a pair never ends up with
        // just one half regrouped.
        if (!first || !second) continue;
        first->group = rates[i]->group;
        second->group = rates[i]->group;
    }
}

void runCommand(ProjectSession& session, ResetModelViewInfo& command)
{
    modelViewInfoDefaults(modelOf(session), command.filename);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetModelFilename& command)
{
    modelOf(session).metadata.stringValues["filename"] = command.filename;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetModelDisplay& command)
{
    kinetics::SystemMetadata& md = modelOf(session).metadata;
    // An absent network switch reads as on (the network is shown), so turning it off is a change.
    bool changed = storeIfDifferent(md.visualizeModel, command.visualizeModel, networkShown(md));
    // The |= operator evaluates its right side even when changed is already true. A
    // short-circuiting || would skip the remaining stores after the first difference.
    changed |= storeIfDifferent(md.modelFitIcons, command.modelFitIcons, false);
    changed |= storeIfDifferent(md.modelReactionNumbers, command.modelReactionNumbers, false);
    changed |= storeIfDifferent(md.modelRepeatReactionUI, command.modelRepeatReactionUI, false);
    if (changed) session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetParameterValues& command)
{
    bool changed = false;
    // Entries are applied in order: an unknown name is skipped without stopping the rest, and for
    // a repeated name the last value stands. However many values differ, the change is reported
    // once, after the loop.
    for (const NamedValue& entry : command.entries) {
        kinetics::ParameterInfo* p = kinetics::findParameterByName(modelOf(session), entry.name);
        if (!p) continue;
        if (differs(p->value, entry.value)) changed = true;
        p->value = entry.value;
    }
    if (changed) session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetRateValue& command)
{
    kinetics::System& model = modelOf(session);
    if (!validReaction(model, command.reaction)) return;
    kinetics::ParameterInfo* p = getRateParameter(model, command.reaction);
    // Setting a rate to the value it already has is not a change, so nothing is reported.
    if (!p || !differs(p->value, command.value)) return;
    p->value = command.value;
    session.noteCommandChanged();
}

GroupSyncResult runCommand(ProjectSession& session, SyncUnlabeledReactionGroups&)
{
    const bool changed = kinetics::syncUnlabeledReactionGroups(modelOf(session));
    if (changed) session.noteCommandChanged();
    return {changed};
}

GroupSyncResult runCommand(ProjectSession& session, SetRateLinkGroup& command)
{
    kinetics::System& model = modelOf(session);
    bool changed = false;
    // Fetches the rate constants anew on each call, so no pointer is held across the group sync
    // that runs between the calls. An index outside the list is ignored.
    auto setGroup = [&](int index) {
        std::vector<kinetics::ParameterInfo*> rates =
            kinetics::getParametersByKind(model, kinetics::ParameterKind::RateConstant);
        if (index < 0 || static_cast<std::size_t>(index) >= rates.size()) return;
        kinetics::ParameterInfo* p = rates[static_cast<std::size_t>(index)];
        if (p->group == command.group) return;
        p->group = command.group;
        changed = true;
    };
    // The order matters: the sync sees the group just given to rateIndex, while the rates in
    // rateIndices are set after it and so keep the requested group whatever the sync did.
    setGroup(command.rateIndex);
    const bool synced = kinetics::syncUnlabeledReactionGroups(model);
    for (const std::int32_t index : command.rateIndices) setGroup(index);
    if (changed || synced) session.noteCommandChanged();
    // Tells only whether the sync altered groups; a group set directly by the command is reported
    // to the session but not in this result.
    return {synced};
}

void runCommand(ProjectSession& session, SetRateCoefficientGroup& command)
{
    kinetics::System& model = modelOf(session);
    if (!validReaction(model, command.reaction)) return;
    // Only the second coefficient of the pair takes the group here, unlike
    // setCoefGroupsFromRateGroups, which writes to both.
    kinetics::ParameterInfo* second = kinetics::getRateCoefficients(model, command.reaction, command.type).second;
    if (!second || second->group == command.group) return;
    second->group = command.group;
    session.noteCommandChanged();
}

ReferenceRescaledResult runCommand(ProjectSession& session, SetReferenceVoltage& command)
{
    // Passes a reference to the optional inside the model's metadata, and setReference writes
    // through it, so the metadata must stay in place until that store is done.
    return setReference(session, modelOf(session).metadata.referenceVoltage, kDefaultReferenceVoltage, command.volts,
                        [](kinetics::System& m, double o, double n) { kinetics::updateRatesAtRefVolt(m, o, n); });
}

ReferenceRescaledResult runCommand(ProjectSession& session, SetReferenceTemperature& command)
{
    return setReference(session, modelOf(session).metadata.referenceTemperature, kDefaultReferenceTemperature,
                        command.kelvin, [](kinetics::System& m, double o, double n) {
                            // A temperature change runs three updates, for the plain, voltage and
                            // concentration rates, all with the same old and new temperature. The
                            // other two reference conditions need one update each.
                            kinetics::updateRatesAtRefTemp(m, o, n);
                            kinetics::updateVoltageRatesAtRefTemp(m, o, n);
                            kinetics::updateConcRatesAtRefTemp(m, o, n);
                        });
}

ReferenceRescaledResult runCommand(ProjectSession& session, SetReferenceConcentration& command)
{
    return setReference(session, modelOf(session).metadata.referenceConcentration, kDefaultReferenceConcentration,
                        command.value,
                        [](kinetics::System& m, double o, double n) { kinetics::updateRatesAtRefConc(m, o, n); });
}

void runCommand(ProjectSession& session, SetActivationEnergyUnit& command)
{
    kinetics::System& model = modelOf(session);
    // An unset unit flag reads as kJ.
    const bool current = model.metadata.ea_kcal.value_or(false);
    // This check keeps the conversion from being applied twice: a second request for the same unit
    // would otherwise scale the energies again.
    if (current == command.kcal) return;
    for (std::size_t r = 0; r < model.reactions.size(); ++r) {
        kinetics::ParameterInfo* ea =
            kinetics::getRateCoefficients(model, static_cast<int>(r), kinetics::CoefficientType::Temperature).second;
        if (!ea) continue;
        // Converting 41.84 to kcal gives 41.84 / 4.184 = 10, and converting back multiplies to
        // 41.84. Only the second temperature coefficient of each reaction is converted.
        ea->value = command.kcal ? ea->value / kJoulesPerCalorie : ea->value * kJoulesPerCalorie;
    }
    model.metadata.ea_kcal = command.kcal;
    session.noteCommandChanged();
}

RateDependenceChangedResult runCommand(ProjectSession& session, SetRateDependenceType& command)
{
    kinetics::System& model = modelOf(session);
    // Only the four coefficient types name a dependence.
    if (command.type < 0 || command.type > 3) return {false};
    const std::int32_t current = model.metadata.rateDependType;
    // Enabling a type replaces whichever was current, and disabling works only on the current one.
    // With type 1 current, enabling 2 stores 2, disabling 1 stores -1, and disabling 0 or enabling
    // 1 falls through to the final branch, which answers false without a rebuild.
    if (command.enable && command.type != current) {
        model.metadata.rateDependType = command.type;
    } else if (!command.enable && command.type == current) {
        model.metadata.rateDependType = -1;
        // Stays empty for types other than voltage and temperature, and the experiments are then
        // left alone. Switching straight from one type to another does not come through here
        // either, so it removes no series.
        std::optional<kinetics::SeriesType> doomed;
        if (current == static_cast<int>(kinetics::CoefficientType::Voltage)) doomed = kinetics::SeriesType::Voltage;
        if (current == static_cast<int>(kinetics::CoefficientType::Temperature))
            doomed = kinetics::SeriesType::Temperature;
        if (doomed) {
            // Runs from the back so that a deletion does not shift the experiments still to be
            // visited. The size is checked again on each step because one call may remove several:
            // if five experiments shrink to two at i = 4, then i = 3 and i = 2 are skipped.
            for (int i = static_cast<int>(model.experiments.size()) - 1; i >= 0; --i) {
                if (static_cast<std::size_t>(i) >= model.experiments.size()) continue;
                const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(i)];
                // Only a master, marked by masterId -1, starts a deletion; a series member is
                // passed over.
                if (e.masterId != -1 || !e.metadata.seriesType) continue;
                if (*e.metadata.seriesType != static_cast<std::int32_t>(*doomed)) continue;
                // The reference e may dangle after this call, so it must not be used past this
                // point.
                mox::deleteSeriesExperiments(model, i);
            }
        }
    } else {
        return {false};
    }
    reparameterizeAndCompile(model);
    // Runs after the rebuild because it looks up its parameter pointers in the rebuilt model, and
    // it reads the dependence type stored above. After a disable that type is -1 and the call
    // returns at once.
    setCoefGroupsFromRateGroups(model);
    session.noteCommandChanged();
    return {true};
}

void runCommand(ProjectSession& session, SetThermoCyclesReactionText& command)
{
    modelOf(session).metadata.thermoCyclesReactionText = command.text;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetFreeEnergyOption& command)
{
    kinetics::SystemMetadata& md = modelOf(session).metadata;
    bool changed = storeIfDifferent(md.freeEnergyPathOverlap, command.pathOverlap, kDefaultPathOverlap);
    changed |= storeIfDifferent(md.feJoules, command.joules, false);
    changed |= storeIfDifferent(md.feTemp, command.temperature, kDefaultFeTemp);
    changed |= storeIfDifferent(md.feTrans, command.trans, kDefaultFeTrans);
    if (changed) session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetFreeEnergyReactionText& command)
{
    modelOf(session).metadata.freeEnergyReactionText = command.text;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetFreeEnergyLigandConcentrations& command)
{
    auto& ligands = modelOf(session).metadata.freeEnergyLigands;
    // Merges into the stored ligands: a name in the command is added or overwritten, and ligands
    // it does not mention keep their concentration.
    for (const auto& [name, value] : command.concentrations) ligands[name] = value;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, UpdateReactions& command)
{
    kinetics::System& model = modelOf(session);
    // Keyed by serialisation key (reactions by their reagent names), which is what
    // the rebuild matches; a name snapshot would lose every value.
    const kinetics::ParameterSnapshot snapshot = kinetics::saveParametersForSerialization(model);
    // The snapshot above has to be taken before this call, while the model still holds the old
    // mechanism's values.
    updateReactionsFromParseResult(model, command.parse);
    model.metadata.reactionText = command.reactionText;
    // Absent counts are stored as 0, so those of the previous mechanism do not linger. The
    // preprocessed input text below is treated differently: when absent, the stored text is kept.
    model.metadata.preprocessedLinkedReactionCount = command.parse.preprocessedLinkedReactionCount.value_or(0);
    model.metadata.preprocessedLinkedReactionStride = command.parse.preprocessedLinkedReactionStride.value_or(0);
    if (command.preprocessedInput) model.metadata.preprocessReactionsInputText = command.preprocessedInput;
    reparameterizeAndCompileWithSnapshot(model, snapshot);
    // An accepted mechanism is one the panels may edit.
    stateOf(session).modelValid = true;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetObservableConstantFixed& command)
{
    std::vector<kinetics::ParameterInfo*> constants = getObservableConstants(modelOf(session));
    // The index counts within the list of observable constants, not within all the model's
    // parameters.
    if (command.index < 0 || static_cast<std::size_t>(command.index) >= constants.size()) return;
    // The stored flag is the inverse of the command's: fixed means the constant is not fitted.
    constants[static_cast<std::size_t>(command.index)]->fit = !command.fixed;
    session.noteCommandChanged();
}

namespace {

// The whole spectral matrices measured on what the SSEs above measured: the fit's
// simulation where they took it, the session's elsewhere.
template <class FromFit>
void refreshWholeSpectraSSE(ProjectSession& session, const kinetics::SimulationState& fitted, const FromFit& fromFit)
{
    kinetics::System& model = modelOf(session);
    const fitting::FitConfig& config = session.document().fitSetup.config;
    const bool any = config.spectraTotal3D &&
                     std::any_of(model.experiments.begin(), model.experiments.end(),
                                 [](const kinetics::Experiment& e) { return kinetics::isSpectraFitExperiment(e); });
    // With the option off or no spectra experiment, the computation still runs on the session's
    // simulation, but the labels are left as they are.
    if (!any) {
        kinetics::computeWholeSpectraSSE(model, stateOf(session).simulationState, config);
        return;
    }
    // Works on a copy, so that swapping in the fit's entries does not alter the simulation held by
    // the session.
    kinetics::SimulationState shown = stateOf(session).simulationState;
    // The order of the test matters: fromFit fills the entry in fitted as a side effect, and only
    // then is that entry copied.
    for (std::size_t i = 0; i < model.experiments.size() && i < shown.experiments.size(); ++i)
        if (i < fitted.experiments.size() && fromFit(model.experiments[i].id, static_cast<int>(i)))
            shown.experiments[i] = fitted.experiments[i];
    kinetics::computeWholeSpectraSSE(model, shown, config);
    for (std::size_t i = 0; i < model.experiments.size(); ++i)
        if (model.experiments[i].wholeSpectraSSE)
            model.experiments[i].metadata.chi2Normalized = experimentSseLabel(model, static_cast<int>(i));
}

}  // namespace

SSENormalizationResult runCommand(ProjectSession& session, RefreshSSENormalization& command)
{
    kinetics::System& model = modelOf(session);
    const fitting::FitConfig& config = session.document().fitSetup.config;
    const int forced = config.forceHomogeneous ? static_cast<int>(config.normalization) : 7;
    // The fit's simulation, when asked for: used for an experiment the fit
    // covered whose simulated observables it holds (copied in one by one).
    const std::vector<kinetics::ExperimentState>& fitStates = stateOf(session).lastFitOutcome.simulation.states;
    const std::vector<std::int32_t>& fittedIds = editLastFit(session)->experimentIds;
    // Stays empty unless the fit's simulation was asked for and has one state per experiment of
    // the current model. While it is empty, fromFit refuses every experiment and the session's
    // simulation is used.
    kinetics::SimulationState fitted;
    if (command.fromShownFit && fitStates.size() == model.experiments.size())
        fitted.experiments.resize(fitStates.size());
    // Answers whether the fit's simulation can serve for an experiment, and copies its state into
    // fitted when it can. The id must be among the fitted ones, and the trace must have columns
    // and exactly one row per observable of the model; with three observables, a two-row trace is
    // refused.
    const auto fromFit = [&](std::int32_t id, int index) {
        if (fitted.experiments.empty() || std::find(fittedIds.begin(), fittedIds.end(), id) == fittedIds.end())
            return false;
        const auto slot = static_cast<std::size_t>(index);
        const kinetics::Trace& observables = fitStates[slot].observables;
        if (observables.columnCount() == 0 || observables.rowCount() != model.experiments[slot].observables.size())
            return false;
        fitted.experiments[slot] = fitStates[slot];
        return true;
    };
    SSENormalizationResult result;
    for (std::size_t m = 0; m < model.experiments.size(); ++m) {
        if (model.experiments[m].masterId != -1) continue;
        // Keeps ids instead of pointers; the position of each is looked up again before use, and
        // an id no longer found is skipped.
        std::vector<std::int32_t> ids;
        for (const kinetics::Experiment* e : kinetics::getSeriesExperiments(model, static_cast<int>(m), false))
            ids.push_back(e->id);
        std::vector<std::int32_t> combined;
        for (const std::int32_t id : ids) {
            const std::optional<int> index = kinetics::findExperimentIndex(model, id);
            if (!index) continue;
            // A simulation that does not match the model is replaced before it is used, and the
            // total SSE is zeroed because it belonged to the old one.
            if (!stateOf(session).simulationState.matches(model)) {
                stateOf(session).simulationState = kinetics::SimulationState::create(model);
                stateOf(session).totalSSE = 0.0;
            }
            // The condition is evaluated first, so fitted already holds this experiment's state
            // when it is chosen.
            kinetics::computeSSEPerObservable(model, fromFit(id, *index) ? fitted : stateOf(session).simulationState, *index,
                                              forced);
            const std::vector<std::int32_t>& used = getNormalizeTypesUsedForSSE(model, *index);
            model.experiments[static_cast<std::size_t>(*index)].metadata.chi2Normalized = normalizeTypesLabel(used);
            // Duplicates are kept here: lists {1} and {1, 2} combine to {1, 1, 2}, and that is
            // what normalizeTypesLabel receives.
            combined.insert(combined.end(), used.begin(), used.end());
        }
        // Written after the inner loop, so the label for the whole series replaces any label the
        // master got there for itself alone.
        model.experiments[m].metadata.chi2Normalized = normalizeTypesLabel(combined);
        result.masters.push_back(static_cast<std::int32_t>(m));
    }
    // Must follow the loop, because it overwrites the labels of experiments that have a
    // whole-spectra SSE.
    refreshWholeSpectraSSE(session, fitted, fromFit);
    session.noteCommandChanged();
    return result;
}

RemoveTraceRefsResult runCommand(ProjectSession& session, RemoveExperimentTraceRefs& command)
{
    kinetics::System& model = modelOf(session);
    RemoveTraceRefsResult result;
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        kinetics::Experiment& e = model.experiments[i];
        // Counts measured and spectra references together. An experiment that loses neither is not
        // listed and keeps its transformed observables.
        int removed = 0;
        for (const std::int32_t id : command.traceIds) {
            removed += kinetics::measuredRemoveRefsById(e, id);
            removed += kinetics::observableSpectraRemoveRefsById(e, id);
        }
        if (removed == 0) continue;
        result.experiments.push_back(static_cast<std::int32_t>(i));
        if (command.clearTransformed) kinetics::clearTransformedObservables(e);
    }
    // The rebuild runs once after all experiments are processed, and only if transformed
    // observables were cleared; dropping references alone does not need it.
    if (command.clearTransformed && !result.experiments.empty()) {
        reparameterizeAndCompile(model);
        result.reparameterised = true;
    }
    if (!result.experiments.empty()) session.noteCommandChanged();
    return result;
}

void runCommand(ProjectSession& session, SetAllDisplayObservableSSE& command)
{
    setAllDisplayObservableSSE(modelOf(session), command.on);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, ToggleResidualPlotsWhereMeasured&)
{
    toggleResidualPlotsWhereMeasured(modelOf(session));
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetAllPlotSimSteps& command)
{
    setAllPlotSimSteps(modelOf(session), command.on);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetModelViewPan& command)
{
    kinetics::SystemMetadata& md = modelOf(session).metadata;
    md.stateTransX = command.x;
    md.stateTransY = command.y;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, ResetModelViewPan&)
{
    kinetics::SystemMetadata& md = modelOf(session).metadata;
    // Clears the offsets to unset, which differs from storing a pan of zero.
    md.stateTransX.reset();
    md.stateTransY.reset();
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetModelStatePosition& command)
{
    // Adds an entry for a state that has no position yet and overwrites an existing one.
    modelOf(session).metadata.statePositions[command.state] = kinetics::StatePosition{command.x, command.y};
    session.noteCommandChanged();
}

}  // namespace mox::session
