/*
 * Reads and edits a kinetics::System through free functions that take experiment, mixstep,
 * observable, reaction and species indices. Lookups answer a missing item with a neutral value
 * such as null, -1, 0 or an empty string, so callers need not test first. Pointers and references
 * handed out lead into the model's own vectors and last only until those vectors change. The
 * setters write a value or flag in place and do not rebuild or simulate; rebuilding goes through
 * the reparameterize functions. Simulated results arrive in a separate SimulationState, indexed
 * like the model's experiments but possibly shorter, so its bounds are checked on their own.
 */
#include "plug_pellan/_mox/model/model_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/reaction_names.h"
#include "kinetics/model/series.h"
#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulated_data.h"
#include "kinetics/vm/vm_observable.h"

namespace mox {
namespace {

// Guards the unchecked at() below. The size is cast to int so that a negative index is compared as
// a negative number instead of turning into a huge unsigned one.
bool validExperiment(const kinetics::System& model, int experiment)
{
    return experiment >= 0 && experiment < static_cast<int>(model.experiments.size());
}

// Does no range check: the index must already have passed validExperiment or come from a loop over
// the experiments.
const kinetics::Experiment& at(const kinetics::System& model, int experiment)
{
    return model.experiments[static_cast<std::size_t>(experiment)];
}
kinetics::Experiment& at(kinetics::System& model, int experiment)
{
    return model.experiments[static_cast<std::size_t>(experiment)];
}

// Non-zero counts NaN as set.
bool nonZero(double v) { return std::isnan(v) || v != 0.0; }

// First exact match wins. A null or empty name gives -1, which lets reactionGetFromReagents
// express an unused reagent slot.
int speciesIndex(const kinetics::System& model, const char* name)
{
    if (!name || !*name) return -1;
    for (std::size_t i = 0; i < model.species.size(); ++i)
        if (model.species[i] == name) return static_cast<int>(i);
    return -1;
}

}  // namespace

// The pointer goes stale as soon as model.experiments grows, shrinks or is replaced, so fetch it
// again after adding or deleting experiments.
kinetics::Experiment* experimentAt(kinetics::System& model, int experiment)
{
    return validExperiment(model, experiment) ? &at(model, experiment) : nullptr;
}

void reparameterizeAndCompile(kinetics::System& model)
{
    // The snapshot is built as an argument, hence before the rebuild begins, and so describes the
    // parameters as they stood until now.
    reparameterizeAndCompileWithSnapshot(model, kinetics::saveParametersForSerialization(model));
}

// For callers that took their snapshot earlier, for instance with saveParameterSnapshot before an
// edit. The snapshot is only read.
void reparameterizeAndCompileWithSnapshot(kinetics::System& model, const kinetics::ParameterSnapshot& snapshot)
{
    kinetics::rebuildParameters(model, snapshot);
}

kinetics::ParameterSnapshot saveParameterSnapshot(const kinetics::System& model)
{
    return kinetics::saveParameters(model);
}

const std::vector<std::int32_t>& getNormalizeTypesUsedForSSE(const kinetics::System& model, int experiment)
{
    // The function returns a reference, so the answer for a bad index needs an object that
    // outlives the call; one shared empty list serves all such calls.
    static const std::vector<std::int32_t> empty;
    return validExperiment(model, experiment) ? at(model, experiment).observableSSENormalizeTypes : empty;
}

// Yields 0.0 both for a rate that is zero and for a reaction without a rate parameter. Use
// getRateParameter where the two must be told apart.
double reactionRate(const kinetics::System& model, int reaction)
{
    const kinetics::ParameterInfo* p = getRateParameter(model, reaction);
    return p ? p->value : 0.0;
}

// Reactions are numbered in forward and reverse pairs: even is forward, odd is reverse, and the
// pair number counts from 1. So 0 gives "k+1", 1 gives "k-1", and 5 gives "k-3" (5 / 2 + 1 = 3).
std::string reactionRateName(int reaction)
{
    return std::string(reaction % 2 == 0 ? "k+" : "k-") + std::to_string(reaction / 2 + 1);
}

// The values follow the order of model.parameters, with other kinds skipped, so a position in the
// result is not by itself a reaction number.
std::vector<double> getCurrentRateValues(kinetics::System& model)
{
    std::vector<double> values;
    for (const kinetics::ParameterInfo& p : model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant) values.push_back(p.value);
    return values;
}

// Unset text and stored empty text look the same to the caller; thermoCyclesReactionText behaves
// likewise.
std::string pathConstraintsReactionText(const kinetics::System& model)
{
    return model.metadata.pathConstraintsReactionText.value_or(std::string());
}

std::string thermoCyclesReactionText(const kinetics::System& model)
{
    return model.metadata.thermoCyclesReactionText.value_or(std::string());
}

// The fallback applies only when the name has no entry. A stored concentration of 0 is returned as
// it is.
double getPathConstraintConcentration(const kinetics::System& model, const std::string& name, double fallback)
{
    const auto it = model.metadata.eqPaths.find(name);
    return it == model.metadata.eqPaths.end() ? fallback : it->second;
}

std::string filename(const kinetics::System& model)
{
    const auto it = model.metadata.stringValues.find("filename");
    return it == model.metadata.stringValues.end() ? std::string() : it->second;
}

// A model without the flag shows its network; only a stored false hides it.
bool networkShown(const kinetics::SystemMetadata& metadata) { return metadata.visualizeModel.value_or(true); }

// Counts the columns of the trace, one per time point. A null trace, meaning nothing measured for
// this observable, counts as 0.
int measuredCount(const kinetics::System& model, int experiment, int observable)
{
    if (!validExperiment(model, experiment)) return 0;
    const std::shared_ptr<const kinetics::Trace> trace = model.getMeasuredTrace(experiment, observable);
    return trace ? static_cast<int>(trace->columnCount()) : 0;
}

bool measuredHasAnyData(const kinetics::System& model, int experiment)
{
    if (!validExperiment(model, experiment)) return false;
    // Mixsteps may hold reference lists of different lengths, so the longest one sets the range to
    // test. With lists of 1 and 3 entries, observables 0 to 2 are tried, and the first with a data
    // point settles the answer.
    std::size_t refs = 0;
    for (const kinetics::Mixstep& step : at(model, experiment).mixsteps) refs = std::max(refs, step.dataRefs.size());
    for (std::size_t o = 0; o < refs; ++o)
        if (measuredCount(model, experiment, static_cast<int>(o)) > 0) return true;
    return false;
}

// An empty stored name counts as no name. The fallback numbers from 1, so index 0 becomes
// "Experiment 1"; it is also used for an index outside the model.
std::string experimentName(const kinetics::System& model, int experiment)
{
    if (validExperiment(model, experiment)) {
        const std::optional<std::string>& name = at(model, experiment).metadata.name;
        if (name && !name->empty()) return *name;
    }
    return "Experiment " + std::to_string(experiment + 1);
}

// Changes made through the result reach the model directly, which is how setInitialCondition and
// setInitialConditionFit work. Null means that no such parameter exists.
kinetics::ParameterInfo* getInitialCondition(kinetics::System& model, int experiment, int mixstep, int species)
{
    if (!validExperiment(model, experiment)) return nullptr;
    return kinetics::findExperimentParameter(model, kinetics::ParameterKind::InitialConcentration, experiment, mixstep,
                                             species);
}

const kinetics::ParameterInfo* getInitialCondition(const kinetics::System& model, int experiment, int mixstep,
                                                   int species)
{
    if (!validExperiment(model, experiment)) return nullptr;
    return kinetics::findExperimentParameter(model, kinetics::ParameterKind::InitialConcentration, experiment, mixstep,
                                             species);
}

// Passes -1 as the species because these parameters, such as temperature or voltage, belong to a
// mixstep and not to a reagent. Initial concentrations go through getInitialCondition instead.
kinetics::ParameterInfo* getExperimentParameter(kinetics::System& model, kinetics::ParameterKind kind, int experiment,
                                                int mixstep)
{
    return kinetics::findExperimentParameter(model, kind, experiment, mixstep, -1);
}

const kinetics::ParameterInfo* getExperimentParameter(const kinetics::System& model, kinetics::ParameterKind kind,
                                                      int experiment, int mixstep)
{
    return kinetics::findExperimentParameter(model, kind, experiment, mixstep, -1);
}

// The pointers address elements of model.parameters. Anything that rebuilds or resizes that vector
// invalidates the whole list, so collect it again afterwards.
std::vector<kinetics::ParameterInfo*> getObservableConstants(kinetics::System& model)
{
    std::vector<kinetics::ParameterInfo*> list;
    for (kinetics::ParameterInfo& p : model.parameters)
        if (p.kind == kinetics::ParameterKind::ObservableConstant) list.push_back(&p);
    return list;
}

std::vector<const kinetics::ParameterInfo*> getObservableConstants(const kinetics::System& model)
{
    std::vector<const kinetics::ParameterInfo*> list;
    for (const kinetics::ParameterInfo& p : model.parameters)
        if (p.kind == kinetics::ParameterKind::ObservableConstant) list.push_back(&p);
    return list;
}

// Searches by kind and reaction number, since the position in model.parameters does not tell which
// reaction a rate belongs to.
kinetics::ParameterInfo* getRateParameter(kinetics::System& model, int reaction)
{
    for (kinetics::ParameterInfo& p : model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == reaction) return &p;
    return nullptr;
}

const kinetics::ParameterInfo* getRateParameter(const kinetics::System& model, int reaction)
{
    for (const kinetics::ParameterInfo& p : model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == reaction) return &p;
    return nullptr;
}

// Model-wide parameters take precedence over those of experiments, and earlier experiments over
// later ones. A name that occurs in several experiments therefore finds the first; to reach a
// particular experiment, use getInitialCondition or getExperimentParameter.
const kinetics::ParameterInfo* findParameter(const kinetics::System& model, const std::string& name)
{
    for (const kinetics::ParameterInfo& p : model.parameters)
        if (p.name == name) return &p;
    for (const kinetics::Experiment& e : model.experiments)
        for (const kinetics::ParameterInfo& p : e.parameters)
            if (p.name == name) return &p;
    return nullptr;
}

kinetics::ParameterInfo* findParameter(kinetics::System& model, const std::string& name)
{
    // std::as_const selects the const overload; without it this function would call itself without
    // end. Casting const away is sound because the model passed in here is not const.
    return const_cast<kinetics::ParameterInfo*>(findParameter(std::as_const(model), name));
}

// False means that no matching parameter was found and nothing was written. The fit flag keeps its
// setting.
bool setInitialCondition(kinetics::System& model, int experiment, int mixstep, int species, double value)
{
    kinetics::ParameterInfo* p = getInitialCondition(model, experiment, mixstep, species);
    if (p) p->value = value;
    return p != nullptr;
}

bool setExperimentParameter(kinetics::System& model, kinetics::ParameterKind kind, int experiment, int mixstep,
                            double value)
{
    kinetics::ParameterInfo* p = kinetics::findExperimentParameter(model, kind, experiment, mixstep, -1);
    if (p) p->value = value;
    return p != nullptr;
}

// Changes only whether the parameter is fitted; its value stays as it was.
bool setInitialConditionFit(kinetics::System& model, int experiment, int mixstep, int species, bool fit)
{
    kinetics::ParameterInfo* p = getInitialCondition(model, experiment, mixstep, species);
    if (p) p->fit = fit;
    return p != nullptr;
}

// The answer -1 for an unknown experiment reads like a stored negative domain, which
// observablesGetMinMax takes as no single step chosen.
int mixstepDomain(const kinetics::System& model, int experiment)
{
    return validExperiment(model, experiment) ? at(model, experiment).mixstepDomain : -1;
}

// Ignores an unknown experiment. The domain is stored as given, negative values included.
void setMixstepDomain(kinetics::System& model, int experiment, int domain)
{
    if (validExperiment(model, experiment)) at(model, experiment).mixstepDomain = domain;
}

// A duration of 0.0 may be a real one or stand for a missing experiment or step.
double mixstepDuration(const kinetics::System& model, int experiment, int mixstep)
{
    if (!validExperiment(model, experiment)) return 0.0;
    const auto& steps = at(model, experiment).mixsteps;
    return mixstep >= 0 && mixstep < static_cast<int>(steps.size()) ? steps[static_cast<std::size_t>(mixstep)].duration
                                                                     : 0.0;
}

// Unknown experiments and steps are ignored without a report, since there is no return value to
// carry one.
void setMixstepDuration(kinetics::System& model, int experiment, int mixstep, double duration)
{
    if (!validExperiment(model, experiment)) return;
    auto& steps = at(model, experiment).mixsteps;
    if (mixstep >= 0 && mixstep < static_cast<int>(steps.size())) steps[static_cast<std::size_t>(mixstep)].duration = duration;
}

// Tells whether some step refers to a trace for this observable, a traceId of 0 or more. It does
// not look at the trace itself, so a true answer does not promise data points; measuredCount
// counts those. Each step's list length is tested because a step may have fewer references than
// there are observables.
bool mixstepDataRefsNonEmpty(const kinetics::System& model, int experiment, int observable)
{
    if (!validExperiment(model, experiment) || observable < 0) return false;
    for (const kinetics::Mixstep& step : at(model, experiment).mixsteps)
        if (observable < static_cast<int>(step.dataRefs.size()) &&
            step.dataRefs[static_cast<std::size_t>(observable)].traceId >= 0)
            return true;
    return false;
}

double getLastReagentConcentration(const kinetics::SimulationState& state, int experiment, int species)
{
    if (experiment < 0 || experiment >= static_cast<int>(state.experiments.size())) return 0.0;
    const kinetics::Trace& c = state.experiments[static_cast<std::size_t>(experiment)].concentrations;
    // Rows are species and columns are time points. The test for zero columns must come before the
    // read below, where columnCount() - 1 would wrap around to a huge unsigned index.
    if (c.columnCount() == 0 || species < 0 || species >= static_cast<int>(c.rowCount())) return 0.0;
    return c.getData(c.columnCount() - 1, static_cast<std::size_t>(species));
}

// Interpolates linearly between simulated points, so the time need not coincide with one. An
// experiment that has no simulated observables yields 0.0.
double getSimulatedObservable(const kinetics::SimulationState& state, int experiment, int observable, double time)
{
    if (experiment < 0 || experiment >= static_cast<int>(state.experiments.size())) return 0.0;
    const kinetics::Trace& o = state.experiments[static_cast<std::size_t>(experiment)].observables;
    if (o.columnCount() == 0 || observable < 0 || observable >= static_cast<int>(o.rowCount())) return 0.0;
    return o.getElemLERP(time, static_cast<std::size_t>(observable));
}

// Here -1 is a wildcard for the experiment and for the mixstep: (-1, 0) collects the first step of
// every experiment, (2, -1) every step of experiment 2. Results are ordered by experiment, then by
// position in its parameter list.
std::vector<kinetics::ParameterInfo*> getInitialConditions(kinetics::System& model, int experiment, int mixstep)
{
    std::vector<kinetics::ParameterInfo*> list;
    auto collect = [&](std::vector<kinetics::ParameterInfo>& params, int index) {
        for (kinetics::ParameterInfo& p : params)
            if (p.kind == kinetics::ParameterKind::InitialConcentration && p.experiment == index &&
                (mixstep == -1 || p.mixstep == mixstep))
                list.push_back(&p);
    };
    for (int i = 0; i < static_cast<int>(model.experiments.size()); ++i)
        if (experiment == -1 || experiment == i) collect(at(model, i).parameters, i);
    return list;
}

// Unlike the overload above, this one has no wildcards: experiment -1 gives an empty list, and the
// mixstep must match exactly.
std::vector<const kinetics::ParameterInfo*> getInitialConditions(const kinetics::System& model, int experiment,
                                                                 int mixstep)
{
    std::vector<const kinetics::ParameterInfo*> list;
    if (!validExperiment(model, experiment)) return list;
    for (const kinetics::ParameterInfo& p : at(model, experiment).parameters)
        if (p.kind == kinetics::ParameterKind::InitialConcentration && p.experiment == experiment &&
            p.mixstep == mixstep)
            list.push_back(&p);
    return list;
}

// An experiment without observables counts as not valid here, whereas allObservablesValid has no
// such test and looks only at compile errors.
bool observablesValid(const kinetics::System& model, int experiment)
{
    if (!validExperiment(model, experiment) || at(model, experiment).observables.empty()) return false;
    return kinetics::observableCompileErrors(at(model, experiment), model) == 0;
}

bool allObservablesValid(const kinetics::System& model)
{
    // Only the observables are compiled: a save must not wait for the mechanism's programs.
    for (const kinetics::Experiment& experiment : model.experiments)
        if (kinetics::observableCompileErrors(experiment, model) != 0) return false;
    return true;
}

// Decides whether an experiment has no reagent to start from. An unknown experiment counts as
// empty.
bool reagentsEmpty(const kinetics::System& model, int experiment)
{
    if (!validExperiment(model, experiment)) return true;
    const kinetics::Experiment& e = at(model, experiment);
    const kinetics::ExperimentMetadata& md = e.metadata;
    // A titration is described by its range and step, not by the initial concentrations. A step
    // size that is unset or zero gives way to the step count. With start 0, end 10, no step size
    // and 5 steps, step becomes 5 and the answer is false; with start and end both 0 it is true
    // whatever the step.
    if (md.isEquilibrium) {
        const bool startEmpty = !md.eqStart || *md.eqStart == 0.0;
        const bool endEmpty = !md.eqEnd || *md.eqEnd == 0.0;
        double step = 0.0;
        if (md.eqStep && *md.eqStep != 0.0)
            step = *md.eqStep;
        else if (md.eqSteps)
            step = *md.eqSteps;
        return step == 0.0 || (startEmpty && endEmpty);
    }
    // Only the first mixstep counts, so a reagent added later does not make the experiment
    // non-empty. A NaN concentration counts as set.
    for (const kinetics::ParameterInfo& p : e.parameters)
        if (p.kind == kinetics::ParameterKind::InitialConcentration && p.mixstep == 0 && nonZero(p.value)) return false;
    return true;
}

void reactionReagentNames(const kinetics::System& model, int reaction, std::string& reactant0, std::string& reactant1,
                          std::string& product0, std::string& product1)
{
    // Clearing first ensures that an invalid reaction leaves four empty strings, not names from an
    // earlier call.
    reactant0.clear();
    reactant1.clear();
    product0.clear();
    product1.clear();
    if (reaction < 0 || reaction >= static_cast<int>(model.reactions.size())) return;
    const kinetics::Reaction& r = model.reactions[static_cast<std::size_t>(reaction)];
    // An unused slot holds an index outside the species list and so becomes an empty name.
    auto name = [&](int s) {
        return s >= 0 && s < static_cast<int>(model.species.size()) ? model.species[static_cast<std::size_t>(s)]
                                                                    : std::string();
    };
    reactant0 = name(r.reactant0);
    reactant1 = name(r.reactant1);
    product0 = name(r.product0);
    product1 = name(r.product1);
}

// Finds a reaction whatever the order of the reagents on a side and whichever side is given first.
// With A + B = C stored, asking for B, A and C matches through the forward test, and asking for C
// on the left with A, B on the right matches through the backward test, provided unused slots are
// stored as -1. The lowest matching index is returned.
int reactionGetFromReagents(const kinetics::System& model, const char* r0, const char* r1, const char* p0,
                            const char* p1)
{
    const int a = speciesIndex(model, r0), b = speciesIndex(model, r1);
    const int c = speciesIndex(model, p0), d = speciesIndex(model, p1);
    auto in = [](int v, int x, int y) { return v == x || v == y; };
    for (std::size_t i = 0; i < model.reactions.size(); ++i) {
        const kinetics::Reaction& r = model.reactions[i];
        const bool forward = in(r.reactant0, a, b) && in(r.reactant1, a, b) && in(r.product0, c, d) &&
                             in(r.product1, c, d);
        const bool backward = in(r.product0, a, b) && in(r.product1, a, b) && in(r.reactant0, c, d) &&
                              in(r.reactant1, c, d);
        if (forward || backward) return static_cast<int>(i);
    }
    return -1;
}

// True when no species appears twice among the first reactants and first products. A = B with C =
// D passes; A = B with B = C fails, because B is met a second time. The second reactant and
// product are not examined.
bool reactionsAreLinear(const kinetics::System& model)
{
    std::set<int> seen;
    // Steps by two because a reverse reaction follows its forward one and names the same species;
    // visiting both would make each pair look like a repeat.
    for (std::size_t i = 0; i < model.reactions.size(); i += 2) {
        // Negative indices mark unused slots and must not enter the set, or two reactions with an
        // empty side would count as sharing a species.
        for (int s : {model.reactions[i].reactant0, model.reactions[i].product0}) {
            if (s < 0) continue;
            if (!seen.insert(s).second) return false;
        }
    }
    return true;
}

// With type -1, finds the lowest coefficient type from 0 to 3 on which the rate depends; otherwise
// confirms the type asked for. The result 0 stands both for type 0 and for no dependence. If only
// type 2 applies, -1 and 2 return 2, while 1 returns 0.
int isRateDependent(const kinetics::System& model, int reaction, int type)
{
    // Both coefficients must exist, but only the second decides: when it is zero the rate does not
    // vary with this quantity. NaN counts as non-zero.
    auto depends = [&](int t) {
        const auto [first, second] = kinetics::getRateCoefficients(model, reaction, static_cast<kinetics::CoefficientType>(t));
        return first && second && nonZero(second->value);
    };
    if (type == -1) {
        for (int t = 0; t <= 3; ++t)
            if (depends(t)) return t;
        return 0;
    }
    if (type >= 0 && type <= 3) return depends(type) ? type : 0;
    return 0;
}

// Initial concentrations get a suffix for their experiment because the same reagent name recurs
// across experiments. A parameter "A" with ordinal 2, position 1 and mixstep 0 in an experiment of
// two steps becomes "A-e2.1m1". The position is dropped when it is 0, and the step when there are
// fewer than two.
std::string parameterFriendlyName(const kinetics::System& model, const kinetics::ParameterInfo& parameter)
{
    if (parameter.kind != kinetics::ParameterKind::InitialConcentration) return parameter.name;
    int ordinal = 0, position = 0;
    if (const auto o = kinetics::getMasterExperimentOrdinal(model, parameter.experiment)) {
        ordinal = o->first;
        position = o->second;
    }
    std::string name = parameter.name + "-e" + std::to_string(ordinal);
    if (position != 0) name += "." + std::to_string(position);
    if (validExperiment(model, parameter.experiment) && at(model, parameter.experiment).mixsteps.size() >= 2)
        name += "m" + std::to_string(parameter.mixstep + 1);
    return name;
}

int observablePlotColorIndex(const kinetics::System& model, int experiment, int observable)
{
    if (!validExperiment(model, experiment)) return observable;
    const kinetics::Experiment& e = at(model, experiment);
    int first = -1;
    // The count call fills in `first`, so it has to stand before the comparison that reads it.
    // Transformed observables are coloured from eigenCountSVD upwards: with first 3 and a count of
    // 2, observable 4 gets 4 - 3 + 2 = 3. Observables before `first` keep their own index.
    if (kinetics::observablesTransformedCount(e, &first, nullptr) > 0 && observable >= first)
        return observable - first + e.metadata.eigenCountSVD.value_or(0);
    return observable;
}

}  // namespace mox

#include "kinetics/model/experiment_editing.h"
#include "kinetics/model/reaction_parser.h"

namespace mox {

// True when the given parameter is the only thing that changes along the series, so that it can
// serve as the series variable. If the concentration of A varies in step 0 the answer is true, but
// it turns false once the temperature, another reagent or A in another step varies too.
bool seriesParamVariesExclusively(const kinetics::System& model, kinetics::ParameterKind kind, int experiment,
                                  int mixstep, int species)
{
    using K = kinetics::ParameterKind;
    if (!validExperiment(model, experiment)) return false;
    if (kinetics::countSeriesExperiments(model, experiment, true) < 2) return false;
    if (!kinetics::seriesParameterVaries(model, kind, experiment, mixstep, species)) return false;
    // The steps are counted on the series master. masterId is an identifier, not an index, and has
    // to be looked up; when it is not found, steps is 0 and the loop over the other steps does
    // nothing.
    int master = experiment;
    if (at(model, experiment).masterId >= 0)
        master = kinetics::findExperimentIndex(model, at(model, experiment).masterId).value_or(-1);
    const int steps = master >= 0 ? static_cast<int>(at(model, master).mixsteps.size()) : 0;
    for (int m = 0; m < steps; ++m)
        if (m != mixstep && kinetics::seriesParameterVaries(model, kind, experiment, m, species)) return false;
    const int speciesCount = static_cast<int>(model.species.size());
    for (int s = 0; s < speciesCount; ++s) {
        // The reagent itself is left out because it is meant to vary; its other steps were already
        // ruled out by the loop above.
        if (kind == K::InitialConcentration && s == species) continue;
        if (kinetics::seriesParameterVaries(model, K::InitialConcentration, experiment, -1, s)) return false;
    }
    for (K other : {K::Temperature, K::Voltage, K::SolventConcentration})
        if (kind != other && kinetics::seriesParameterVaries(model, other, experiment, -1, 0)) return false;
    return true;
}

// Collects the smallest and largest numbers of simulated and measured points over a series.
// Members with 50 and 80 simulated points give 50 and 80. Unless includeEmpty is set, observables
// without measured points are left out, so that they do not pull the measured minimum down to 0.
void getStatsForSeries(const kinetics::System& model, const kinetics::SimulationState& state, int experiment,
                       int& minSimulated, int& maxSimulated, int& minMeasured, int& maxMeasured, bool includeEmpty)
{
    minSimulated = 100000;
    maxSimulated = 0;
    minMeasured = 100000;
    maxMeasured = 0;
    if (validExperiment(model, experiment)) {
        for (int i : kinetics::getSeriesExperimentIndices(model, experiment, false)) {
            // A member without a slot in the state still takes part, with 0 points, so a partly
            // simulated series reports a minimum of 0.
            int simulated = 0;
            if (i >= 0 && i < static_cast<int>(state.experiments.size())) {
                // A titration's points are its master's observables: titrating in the first
                // step, the master has no time course of its own.
                const kinetics::ExperimentState& slot = state.experiments[static_cast<std::size_t>(i)];
                const kinetics::Trace& c =
                    at(model, i).metadata.isEquilibrium ? slot.observables : slot.concentrations;
                simulated = c.rowCount() == 0 ? 0 : static_cast<int>(c.columnCount());
            }
            minSimulated = std::min(minSimulated, simulated);
            maxSimulated = std::max(maxSimulated, simulated);
            std::size_t refs = 0;
            for (const kinetics::Mixstep& step : at(model, i).mixsteps) refs = std::max(refs, step.dataRefs.size());
            for (std::size_t o = 0; o < refs; ++o) {
                const int measured = measuredCount(model, i, static_cast<int>(o));
                if (!includeEmpty && measured == 0) continue;
                minMeasured = std::min(minMeasured, measured);
                maxMeasured = std::max(maxMeasured, measured);
            }
        }
    }
    // Minima still at their starting value mean that nothing was counted, as for an unknown
    // experiment, and are reported as 0.
    if (minSimulated == 100000) minSimulated = 0;
    if (minMeasured == 100000) minMeasured = 0;
}

namespace {

// The reagent's index in `species`, -1 when it is not there.
int reagentIndexIn(const kinetics::System& model, const std::vector<std::string>& species, int old)
{
    if (old < 0 || old >= static_cast<int>(model.species.size())) return -1;
    // Compares by name because an index has a meaning only within its own species list.
    const auto found = std::find(species.begin(), species.end(), model.species[static_cast<std::size_t>(old)]);
    return found == species.end() ? -1 : static_cast<int>(found - species.begin());
}

}  // namespace

// Lists series masters in ascending order, which updateReactionsFromParseResult relies on when it
// deletes from the back. The model is not changed, so this can be asked before a new species list
// is applied.
std::vector<int> seriesLosingTheirReagent(const kinetics::System& model, const std::vector<std::string>& species)
{
    std::vector<int> masters;
    for (int i = 0; i < static_cast<int>(model.experiments.size()); ++i) {
        const kinetics::Experiment& e = at(model, i);
        if (e.masterId == -1 && e.seriesReagent >= 0 && reagentIndexIn(model, species, e.seriesReagent) < 0)
            masters.push_back(i);
    }
    return masters;
}

// Replaces the reactions and species while keeping each series tied to its reagent by name. The
// order of the steps matters: the old species list has to stay until all old indices are
// translated. Parameters are not rebuilt here.
void updateReactionsFromParseResult(kinetics::System& model, const kinetics::ParseResult& parse)
{
    // Found before the reagents move to their new places.
    const std::vector<int> vanished = seriesLosingTheirReagent(model, parse.species);
    // Translates the series reagents to the new list. With species A, B, C becoming C, A, a series
    // on A moves from 0 to 1. Looking for vanished reagents after this would read 1 as the old B
    // and wrongly drop the series.
    for (int i = 0; i < static_cast<int>(model.experiments.size()); ++i) {
        const kinetics::Experiment& e = at(model, i);
        if (e.masterId != -1 || e.seriesReagent < 0) continue;
        const int moved = reagentIndexIn(model, parse.species, e.seriesReagent);
        if (moved >= 0 && moved != e.seriesReagent)
            for (kinetics::Experiment* member : kinetics::getSeriesExperiments(model, i, true))
                member->seriesReagent = moved;
    }
    // Goes from the highest index down, since erasing a later experiment leaves the earlier
    // positions, still to be visited, where they are.
    for (auto it = vanished.rbegin(); it != vanished.rend(); ++it) kinetics::deleteSeriesExperiments(model, *it);
    model.species = parse.species;
    model.reactions = parse.reactions;
}

}  // namespace mox

namespace mox {

// Reads the symbols from the observable expressions and not from the parameter list, so a constant
// shows up even before a parameter exists for it. Each name is listed once, in order of first use.
std::vector<std::string> getObservableConstantNamesForExperiment(const kinetics::System& model, int experiment)
{
    std::vector<std::string> names;
    if (!validExperiment(model, experiment)) return names;
    for (const std::string& expression : at(model, experiment).observables)
        for (const std::string& symbol : kinetics::extractSymbolsFromInstruction(expression, model.species))
            if (std::find(names.begin(), names.end(), symbol) == names.end()) names.push_back(symbol);
    return names;
}

// Finds the value range shared by a whole series, so that its members can be drawn on one axis. An
// unknown experiment yields 0 to 1, while a known one in which nothing is found yields 0 to 0.
void observablesGetMinMax(const kinetics::System& model, const kinetics::SimulationState& state, int experiment,
                          double& min, double& max, bool includeMeasured, bool plottedOnly, bool includeDerivatives,
                          int firstObservable, int lastObservable)
{
    // The range starts inverted so that the first real value replaces both ends. The negated max()
    // is needed because numeric_limits<double>::min() is the smallest positive number, not the
    // most negative.
    min = std::numeric_limits<double>::max();
    max = -std::numeric_limits<double>::max();
    if (!validExperiment(model, experiment)) {
        min = 0.0;
        max = 1.0;
        return;
    }
    const kinetics::Experiment& e = at(model, experiment);
    // The window the plot draws: open at the end (the last simulated point sits
    // exactly there) unless it is a step followed by another. Such a step ends
    // one gap early with its own last point; the next step's first point sits
    // at the boundary and stays out.
    double start = 0.0;
    double end = std::numeric_limits<double>::infinity();
    const int domain = e.mixstepDomain;
    if (domain >= 0) {
        double stepEnd = 0.0;
        if (e.metadata.isEquilibrium) {
            kinetics::eqMixstepInfo(e, domain, start, stepEnd);
        } else {
            double dilution = 1.0;
            kinetics::mixstepInfo(e, domain, start, stepEnd, dilution);
        }
        const bool followed = domain < static_cast<int>(e.mixsteps.size()) - 1 && !e.metadata.isEquilibrium;
        // With a step ending at 10 and a gap of 0.5, the end lies just above 9.5, so that the
        // step's own last point at 9.5 is still inside. Without a gap the end is 10 itself, and
        // the point there belongs to the next step.
        if (followed)
            end = e.mixstepGap > 0.0 ? std::nextafter(stepEnd - e.mixstepGap, end) : stepEnd;
    }
    const int count = static_cast<int>(e.observables.size());
    // A negative or too large last index means up to the last observable. With no observables it
    // becomes -1 and the search below is skipped for a first index of 0.
    if (lastObservable < 0 || lastObservable >= count) lastObservable = count - 1;

    const auto widen = [&](const kinetics::Trace& trace, int row, bool derivatives) {
        double lo = 0.0, hi = 0.0;
        // Leaves the range alone when the trace has nothing in the window; otherwise the zeros in
        // lo and hi would widen it falsely.
        if (!trace.getBoundsForRange(row, lo, hi, start, end, derivatives)) return;
        min = std::min(min, lo);
        max = std::max(max, hi);
    };
    if (lastObservable >= firstObservable) {
        for (int i : kinetics::getSeriesExperimentIndices(model, experiment, true)) {
            const kinetics::Experiment& member = at(model, i);
            // Null when the state has no slot for this member; its measured data can still widen
            // the range.
            const kinetics::Trace* simulated = i >= 0 && i < static_cast<int>(state.experiments.size())
                                                   ? &state.experiments[static_cast<std::size_t>(i)].observables
                                                   : nullptr;
            for (int o = std::max(firstObservable, 0); o <= lastObservable; ++o) {
                // Each member's own flags decide, and an observable without a flag counts as not
                // plotted.
                if (plottedOnly) {
                    const auto flag = member.metadata.plottedObservables.find(o);
                    if (flag == member.metadata.plottedObservables.end() || !flag->second) continue;
                }
                if (simulated) {
                    widen(*simulated, o, false);
                    if (includeDerivatives) widen(*simulated, o, true);
                }
                // A measured trace is fetched for one observable, so the row index o, which
                // belongs to the simulated trace, is not used on it.
                if (includeMeasured)
                    if (const auto measured = model.getMeasuredTrace(i, o)) widen(*measured, -1, false);
            }
        }
    }
    // Values this extreme are the untouched starting values, meaning no data was found.
    if (min > 1e299) min = 0.0;
    if (max < -1e299) max = 0.0;
}

// Makes synthetic measurements from an experiment's simulated state and returns them without
// storing them in the model. A non-zero flag selects logarithmic spacing of the points; the two
// noise arguments become the cycles and amplitude of periodic noise.
std::vector<kinetics::Trace> generateFakeMeasuredDataModern(const kinetics::System& model,
                                                            const kinetics::SimulationState& state, int experiment,
                                                            int points, double sigma, double deadTime, int flag,
                                                            int noiseMode, double noiseArgumentA,
                                                            double noiseArgumentB)
{
    // The state may cover fewer experiments than the model, so the index is checked against both;
    // failing either gives an empty list.
    if (!validExperiment(model, experiment) || experiment >= static_cast<int>(state.experiments.size())) return {};
    kinetics::FakeDataConfig config;
    config.pointCount = points;
    config.sigma = sigma;
    config.deadTime = deadTime;
    config.logSpacing = flag != 0;
    config.noiseType = noiseMode;
    config.periodicCycles = noiseArgumentA;
    config.periodicAmplitude = noiseArgumentB;
    xcore::Rng rng;
    return kinetics::generateFakeMeasuredData(at(model, experiment),
                                              state.experiments[static_cast<std::size_t>(experiment)],
                                              model.species, rng, config);
}

}  // namespace mox
