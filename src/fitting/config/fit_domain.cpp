/*
 * Chooses which experiments of a system a fit runs over and keeps them as positions in that
 * system's experiment list. The static builders turn a configuration, a list of ids or the entire
 * system into an ordered index list, and the queries map that list back to ids, membership or
 * constants. The positions only mean something for the experiment list they were built from, so
 * adding, removing or reordering experiments makes a domain stale.
 */
#include "fitting/config/fit_domain.h"

#include <algorithm>

#include "kinetics/model/reaction_names.h"
#include "kinetics/model/series.h"
#include "kinetics/parameters/parameter_queries.h"

namespace fitting {

namespace {

bool inModel(const kinetics::System& system, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < system.experiments.size();
}

bool isEquilibriumOrPulseChase(const kinetics::Experiment& e)
{
    return e.metadata.isEquilibrium || e.metadata.isPulseChase;
}

bool excludedFromGlobalFits(const kinetics::Experiment& e)
{
    // A flag that was never set counts as not excluded.
    return e.metadata.excludeFromGlobalFits.value_or(false);
}

bool hasFittedObservable(const kinetics::Experiment& e)
{
    const auto& flags = e.metadata.fitObservables;
    return std::any_of(flags.begin(), flags.end(), [](const auto& entry) { return entry.second; });
}

}  // namespace

FitDomain FitDomain::of(const kinetics::System& system, const FitConfig& config)
{
    // The series is taken as it comes: neither the exclusion flag nor the fitted observables are
    // tested on this branch.
    if (config.fitDomain == FitConfig::CurrentExperiment)
        return FitDomain(kinetics::getSeriesExperimentIndices(system, config.selectedExperiment, true));

    std::vector<std::int32_t> list;
    const int count = static_cast<int>(system.experiments.size());
    for (int i = 0; i < count; ++i) {
        const kinetics::Experiment& e = system.experiments[static_cast<std::size_t>(i)];
        // Members of an equilibrium or pulse-chase series come in with their master.
        if (e.masterId != -1) {
            const kinetics::Experiment* master = kinetics::getExperimentById(system, e.masterId);
            // The master's own turn appends this member, so listing it here too would simulate it
            // twice. A masterId that matches no experiment, or a master of another kind, leaves
            // the experiment to be judged on its own below.
            if (master && isEquilibriumOrPulseChase(*master)) continue;
        }
        if (excludedFromGlobalFits(e)) continue;
        if (!hasFittedObservable(e)) continue;
        list.push_back(i);
        if (e.masterId == -1 && isEquilibriumOrPulseChase(e)) {
            // Members follow their master whatever their own flags say. With the master at 2 and
            // members at 0 and 5 the domain reads 2, 0, 5; had the master been excluded or without
            // a fitted observable, none of the three would enter.
            for (int j = 0; j < count; ++j)
                if (system.experiments[static_cast<std::size_t>(j)].masterId == e.id) list.push_back(j);
        }
    }
    return FitDomain(std::move(list));
}

FitDomain FitDomain::wholeSystem(const kinetics::System& system)
{
    std::vector<std::int32_t> list(system.experiments.size());
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = static_cast<std::int32_t>(i);
    return FitDomain(std::move(list));
}

FitDomain FitDomain::fromExperimentIds(const kinetics::System& system, const std::vector<int>& ids)
{
    std::vector<std::int32_t> list;
    list.reserve(ids.size());
    for (int id : ids) {
        for (std::size_t i = 0; i < system.experiments.size(); ++i) {
            if (system.experiments[i].id == id) {
                list.push_back(static_cast<std::int32_t>(i));
                break;
            }
        }
    }
    return FitDomain(std::move(list));
}

bool FitDomain::isCandidate(const kinetics::System& system, const FitConfig& config, int index)
{
    if (!inModel(system, index)) return false;
    if (config.fitDomain == FitConfig::CurrentExperiment) {
        const auto series = kinetics::getSeriesExperimentIndices(system, config.selectedExperiment, true);
        return std::find(series.begin(), series.end(), index) != series.end();
    }
    return !excludedFromGlobalFits(system.experiments[static_cast<std::size_t>(index)]);
}

bool FitDomain::contains(int index) const
{
    return std::find(indices.begin(), indices.end(), index) != indices.end();
}

std::vector<int> FitDomain::ids(const kinetics::System& system) const
{
    std::vector<int> out;
    out.reserve(indices.size());
    for (int i : indices)
        if (inModel(system, i)) out.push_back(system.experiments[static_cast<std::size_t>(i)].id);
    return out;
}

std::vector<std::string> FitDomain::observableConstants(const kinetics::System& system) const
{
    // A mask over the model's experiments, so domain order and repeated indices have no effect on
    // the constants collected.
    std::vector<bool> selection(system.experiments.size(), false);
    for (int i : indices)
        if (inModel(system, i)) selection[static_cast<std::size_t>(i)] = true;
    return kinetics::collectObservableConstants(system, selection);
}

}  // namespace fitting
