// Per-experiment P vectors of a fitted-parameter vector, their in-place and
// snapshot perturbations, and the model's global parameter values.
#include <cstddef>
#include <utility>

#include "fitting/parameters/fit_parameter_vector.h"
#include "kinetics/parameters/parameter_queries.h"

namespace fitting {

namespace {

using kinetics::ParameterInfo;
using kinetics::ParameterKind;

// A negative index is an ordinary input here: -1 marks an entry without a slot, and callers then
// skip the write instead of failing.
bool fits(const std::vector<double>& v, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < v.size();
}

// P vectors hold the mixing-step-0 concentrations only: a concentration of a
// later step has no place there, and moving its species slot would change the
// step-0 value instead.
bool outsidePVectors(const FitParameter& p)
{
    return p.kind == ParameterKind::InitialConcentration && p.mixstep != 0;
}

std::size_t observableConstantCount(const kinetics::System& system)
{
    return static_cast<std::size_t>(kinetics::countParametersByKind(system, ParameterKind::ObservableConstant));
}

}  // namespace

// Starts from the model's vector and overwrites only the slots the fit knows about. Rate and
// observable constants are matched by name and apply to each experiment; concentrations come from
// the experiment's own step-0 entries.
std::vector<double> FitParameterVector::buildPVector(const kinetics::System& system, int experiment) const
{
    // The model's own layout and condition values, then the fit's values on top.
    std::vector<double> out = kinetics::buildPVector(system, experiment);
    const std::size_t reactionCount = system.reactions.size();
    // Slots run reaction rates, observable constants, environment values, then species. With 3
    // reactions and 2 observable constants, species 0 sits at 5 + kEnvironmentSlotCount.
    // buildPMappings computes the same base, so a layout change must be made in both places.
    const std::size_t speciesBase = reactionCount + observableConstantCount(system) + kinetics::kEnvironmentSlotCount;

    // Slots are handed out in the order of system.parameters, and the counters advance even when
    // the fit has no parameter of that name. Counting only the matches would shift each later
    // constant into a neighbour's slot.
    std::size_t rate = 0;
    std::size_t constant = 0;
    for (const ParameterInfo& info : system.parameters) {
        std::size_t slot;
        // The bound keeps surplus rate constants out: with 3 reactions, a fourth one would
        // otherwise land in slot 3, the first observable constant. It reaches the continue
        // instead.
        if (info.kind == ParameterKind::RateConstant && rate < reactionCount)
            slot = rate++;
        else if (info.kind == ParameterKind::ObservableConstant)
            slot = reactionCount + constant++;
        else
            continue;
        if (const FitParameter* p = paramByName(info.name)) out[slot] = p->value;
    }

    // Without a valid experiment the shared constants are still filled in, and the rest stays as
    // the model built it.
    if (!kinetics::isValidExperimentIndex(system, experiment)) return out;
    const kinetics::Experiment& e = system.experiments[static_cast<std::size_t>(experiment)];

    // The fit's mixing-step-0 entries of this experiment, gathered in one pass.
    std::vector<const FitParameter*> own;
    for (const FitParameter& p : parameters)
        if (p.experiment == experiment && p.mixstep == 0) own.push_back(&p);
    // The first entry with a matching name wins. A concentration the fit doesn't hold falls back
    // to the model's own value, so each slot written below gets a defined number.
    auto fitValue = [&](const ParameterInfo& info) {
        for (const FitParameter* p : own)
            if (p->name == info.name) return p->value;
        return info.value;
    };

    const std::size_t speciesCount = system.species.size();
    const bool seriesReagentIsSpecies =
        e.seriesReagent >= 0 && static_cast<std::size_t>(e.seriesReagent) < speciesCount;
    bool concFound = false;
    for (const ParameterInfo& info : e.parameters) {
        if (info.kind != ParameterKind::InitialConcentration || info.mixstep != 0) continue;
        const bool isSpecies = info.reagent >= 0 && static_cast<std::size_t>(info.reagent) < speciesCount;
        const bool isConc = seriesReagentIsSpecies && !concFound && info.reagent == e.seriesReagent;
        if (!isSpecies && !isConc) continue;
        const double value = fitValue(info);
        if (isSpecies) out[speciesBase + static_cast<std::size_t>(info.reagent)] = value;
        // The series concentration slot, which observables read as CONC.
        if (isConc) {
            out[speciesBase - 1] = value;
            concFound = true;
        }
    }
    return out;
}

// Rebuilds everything from the parameter values, so any perturbation still in place is dropped.
// Vector e belongs to experiment e, which getP and perturb rely on. The fitToParam list must be
// filled beforehand, because the mappings are built from it.
void FitParameterVector::initializePVectors(const kinetics::System& system)
{
    pVectors.clear();
    pVectors.reserve(system.experiments.size());
    for (std::size_t e = 0; e < system.experiments.size(); ++e)
        pVectors.push_back(buildPVector(system, static_cast<int>(e)));
    buildPMappings(system);
}

void FitParameterVector::syncPVectors(const kinetics::System& system) { initializePVectors(system); }

// Entry i of pMappings describes the parameter at fitToParam[i], so perturb can go straight from a
// fit index to a slot without looking at the parameter again.
void FitParameterVector::buildPMappings(const kinetics::System& system)
{
    const std::int32_t speciesBase = static_cast<std::int32_t>(system.reactions.size() + observableConstantCount(system) +
                                                               kinetics::kEnvironmentSlotCount);
    pMappings.clear();
    pMappings.reserve(fitToParam.size());
    for (std::size_t position : fitToParam) {
        const FitParameter& p = parameters[position];
        const bool concentration = p.kind == ParameterKind::InitialConcentration;
        PMapping m;
        // The pair of index -1 and not global makes perturb do nothing for this entry, while the
        // entry itself stays in the list so that later fit indices keep their positions.
        if (outsidePVectors(p)) {
            m.pIndex = -1;
            // The slot of a concentration follows from its reagent and exists once per experiment,
            // so it belongs to one vector. With a species base of 12, reagent 2 maps to slot 14.
            m.global = false;
        } else if (concentration && p.reagent >= 0) {
            m.pIndex = speciesBase + p.reagent;
            m.global = false;
        } else {
            // Other kinds use the index stored in the parameter and count as global. A
            // concentration without a reagent also lands here but stays tied to its own
            // experiment.
            m.pIndex = p.pIndex;
            m.global = !concentration;
        }
        m.experiment = p.experiment;
        pMappings.push_back(m);
    }
}

// The pointer refers to the stored vector itself: it shows later perturbations and becomes invalid
// once initializePVectors rebuilds the list. An experiment out of range gives null.
const double* FitParameterVector::getP(int experiment) const
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= pVectors.size()) return nullptr;
    return pVectors[static_cast<std::size_t>(experiment)].data();
}

// Changes the stored vectors in place, and only the slot of the entry itself. The parameter's
// value and its ratio followers stay as they were, unlike in JacobianSnapshot::withPerturbation,
// which moves the followers too.
void FitParameterVector::perturb(int fitIndex, double delta)
{
    if (fitIndex < 0 || static_cast<std::size_t>(fitIndex) >= pMappings.size()) return;
    const PMapping& m = pMappings[static_cast<std::size_t>(fitIndex)];
    // Each vector carries its own copy of a global parameter, so all of them have to move together
    // for the experiments to agree.
    if (m.global && m.pIndex >= 0) {
        for (auto& v : pVectors)
            if (fits(v, m.pIndex)) v[static_cast<std::size_t>(m.pIndex)] += delta;
    } else if (m.experiment >= 0 && static_cast<std::size_t>(m.experiment) < pVectors.size()) {
        auto& v = pVectors[static_cast<std::size_t>(m.experiment)];
        if (fits(v, m.pIndex)) v[static_cast<std::size_t>(m.pIndex)] += delta;
    }
}

// No old value is saved, so this must get the same index and delta as the perturb call it undoes.
void FitParameterVector::restore(int fitIndex, double delta) { perturb(fitIndex, -delta); }

// Reads the parameter, not the P vectors, so a perturbation in progress doesn't show. An index out
// of range gives 0.0, which a caller can't tell from a real zero.
double FitParameterVector::getParamValue(int fitIndex) const
{
    if (fitIndex < 0 || static_cast<std::size_t>(fitIndex) >= fitToParam.size()) return 0.0;
    return parameters[fitToParam[static_cast<std::size_t>(fitIndex)]].value;
}

// Adds a difference instead of writing p.value, so the vectors must still hold the old value when
// this runs. Calling it twice for one change would shift the slot twice.
void FitParameterVector::updateParamInPVectors(const FitParameter& p, double delta)
{
    if (p.pIndex < 0 || pVectors.empty()) return;
    if (p.kind == ParameterKind::InitialConcentration) {
        if (p.experiment < 0 || static_cast<std::size_t>(p.experiment) >= pVectors.size()) return;
        auto& v = pVectors[static_cast<std::size_t>(p.experiment)];
        if (fits(v, p.pIndex)) v[static_cast<std::size_t>(p.pIndex)] += delta;
        return;
    }
    for (auto& v : pVectors)
        if (fits(v, p.pIndex)) v[static_cast<std::size_t>(p.pIndex)] += delta;
}

// Indexed by position in system.parameters. Positions that no fit parameter points to stay 0.0,
// and an empty result means there are no system parameters to report.
std::vector<double> FitParameterVector::buildGlobalParameterValues(const kinetics::System& system) const
{
    if (!hasSystemParameters) return {};
    std::vector<double> values(system.parameters.size(), 0.0);
    for (const FitParameter& p : parameters)
        if (fits(values, p.systemIndex)) values[static_cast<std::size_t>(p.systemIndex)] = p.value;
    return values;
}

void FitParameterVector::applyPerturbationToGlobalValues(std::vector<double>& values, int fitIndex,
                                                         double delta) const
{
    if (fitIndex < 0 || static_cast<std::size_t>(fitIndex) >= fitToParam.size()) return;
    const FitParameter& p = parameters[fitToParam[static_cast<std::size_t>(fitIndex)]];
    if (!fits(values, p.systemIndex)) return;
    const std::size_t s = static_cast<std::size_t>(p.systemIndex);
    values[s] += delta;
    const auto it = ratioDependencies.find(p.name);
    if (it == ratioDependencies.end()) return;
    // Followers are computed from the master after it has moved, so the order matters: a master of
    // 2.0 with delta 0.1 and a follower ratio of 3 gives 6.3, not 6.0.
    for (std::size_t position : it->second) {
        const FitParameter& follower = parameters[position];
        if (fits(values, follower.systemIndex))
            values[static_cast<std::size_t>(follower.systemIndex)] = follower.ratio * values[s];
    }
}

// Copies the P vectors as they stand, so a perturb that hasn't been restored would be frozen into
// the snapshot.
JacobianSnapshot FitParameterVector::snapshot() const
{
    JacobianSnapshot snap;
    snap.pVectors = pVectors;
    snap.values.reserve(parameters.size());
    for (const FitParameter& p : parameters) snap.values.push_back(p.value);
    snap.perturbations.reserve(fitToParam.size());
    for (std::size_t i = 0; i < fitToParam.size(); ++i) {
        const FitParameter& p = parameters[fitToParam[i]];
        JacobianSnapshot::PerturbInfo info;
        // The mappings exist only after buildPMappings has run. Before that, the same three facts
        // are derived from the parameter, so there is still one record per fit entry.
        if (i < pMappings.size()) {
            info.pIndex = pMappings[i].pIndex;
            info.global = pMappings[i].global;
            info.experiment = pMappings[i].experiment;
        } else {
            info.pIndex = outsidePVectors(p) ? -1 : p.pIndex;
            info.global = p.kind == ParameterKind::RateConstant || p.kind == ParameterKind::ObservableConstant;
            info.experiment = p.experiment;
        }
        if (const auto it = ratioDependencies.find(p.name); it != ratioDependencies.end()) {
            info.followers.reserve(it->second.size());
            for (std::size_t position : it->second) {
                const FitParameter& follower = parameters[position];
                // A follower without a slot is kept with index -1, which withPerturbation skips.
                info.followers.emplace_back(outsidePVectors(follower) ? -1 : follower.pIndex, follower.ratio);
            }
        }
        snap.perturbations.push_back(std::move(info));
    }
    return snap;
}

// Works on a full copy, so columns built from one snapshot can't see each other's changes. Only
// the P vectors of the copy move; its values list keeps the unperturbed numbers.
JacobianSnapshot JacobianSnapshot::withPerturbation(int fitIndex, double delta) const
{
    JacobianSnapshot out = *this;
    if (fitIndex < 0 || static_cast<std::size_t>(fitIndex) >= perturbations.size()) return out;
    const PerturbInfo& info = perturbations[static_cast<std::size_t>(fitIndex)];
    const std::int32_t k = info.pIndex;
    // An entry without a slot leaves its followers alone as well, since there is no master value
    // in the vectors to derive them from.
    if (k < 0) return out;
    if (info.global) {
        for (auto& v : out.pVectors)
            if (fits(v, k)) v[static_cast<std::size_t>(k)] += delta;
    } else if (info.experiment >= 0 && static_cast<std::size_t>(info.experiment) < out.pVectors.size()) {
        auto& v = out.pVectors[static_cast<std::size_t>(info.experiment)];
        if (fits(v, k)) v[static_cast<std::size_t>(k)] += delta;
    }
    // Followers track the master's entry of each vector, also for a non-global master.
    for (const auto& [f, ratio] : info.followers) {
        if (f < 0) continue;
        // Each vector uses its own master value. If a master of 5.0 moves by 0.5 in experiment 0
        // only, a follower of ratio 2 becomes 11.0 there, and in the other vectors twice their
        // unmoved master.
        for (auto& v : out.pVectors)
            if (fits(v, k) && fits(v, f)) v[static_cast<std::size_t>(f)] = ratio * v[static_cast<std::size_t>(k)];
    }
    return out;
}

}  // namespace fitting
