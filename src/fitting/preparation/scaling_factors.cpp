/*
 * Recognizes scaling factors by name, groups experiments into concentration series and decides
 * which factors are held or freed. The series path runs from identifyConcentrationSeries through
 * computeScalingFactorAnchors to applyScalingConstraints, which edits the fixed parameters of a
 * configuration. The lists in a series record are parallel, so index k means the same experiment
 * in each of them. computePerExperimentSSE fills in the sums of squares, which the choice of
 * anchors doesn't use.
 */
#include "fitting/preparation/scaling_factors.h"

#include "kinetics/model/regex.h"
#include "kinetics/model/series.h"

namespace fitting {

namespace {

// An empty name falls back to the description, and with neither the label is empty. "Experiment
// 3b" becomes "3b", so its factor is "scale_3b", which isScalingFactorName accepts.
std::string experimentLabel(const kinetics::Experiment& experiment)
{
    std::string label;
    if (experiment.metadata.name && !experiment.metadata.name->empty()) {
        label = *experiment.metadata.name;
    } else if (experiment.metadata.description) {
        label = *experiment.metadata.description;
    }
    constexpr std::string_view prefix = "Experiment ";
    if (label.starts_with(prefix)) label.erase(0, prefix.size());
    return label;
}

}  // namespace

bool isScalingFactorName(std::string_view name)
{
    // Compiled once, thread-safely, and only read afterwards.
    static const kinetics::Regex pattern("scale_\\d+[a-z]");
    return pattern.fullMatch(name);
}

bool hasScalingFactors(const kinetics::System& system)
{
    for (const auto& p : system.parameters) {
        if (isScalingFactorName(p.name)) return true;
    }
    return false;
}

std::vector<std::string> getScalingFactorNames(const kinetics::System& system)
{
    std::vector<std::string> names;
    for (const auto& p : system.parameters) {
        if (isScalingFactorName(p.name)) names.push_back(p.name);
    }
    return names;
}

std::vector<SeriesScalingInfo> identifyConcentrationSeries(const kinetics::System& system)
{
    std::vector<SeriesScalingInfo> series;
    for (std::size_t i = 0; i < system.experiments.size(); ++i) {
        const auto& master = system.experiments[i];
        // Only a series master that has no master itself opens a record; members are reached
        // through it and get none of their own.
        if (master.seriesMixstep < 0 || master.masterId != -1) continue;
        SeriesScalingInfo info;
        info.master = static_cast<std::int32_t>(i);
        for (const kinetics::Experiment* e : kinetics::getSeriesExperiments(system, static_cast<int>(i), true)) {
            const auto index = kinetics::findExperimentIndex(system, e->id);
            // Skipping before either push keeps the experiment and name lists the same length.
            if (!index) continue;
            info.experiments.push_back(*index);
            info.factorNames.push_back("scale_" + experimentLabel(*e));
        }
        info.sumsOfSquares.assign(info.experiments.size(), 0.0);
        series.push_back(std::move(info));
    }
    return series;
}

void computePerExperimentSSE(const kinetics::System& system, const FitResults& results,
                             std::vector<SeriesScalingInfo>& series)
{
    // The fallback is an even share: a chi2 of 12 over 4 experiments gives 3 for each one without
    // an entry.
    const double share = results.chi2 / static_cast<double>(system.experiments.size());
    for (auto& info : series) {
        info.sumsOfSquares.resize(info.experiments.size());
        for (std::size_t k = 0; k < info.experiments.size(); ++k) {
            const auto it = results.experimentSSE.find(info.experiments[k]);
            info.sumsOfSquares[k] = it != results.experimentSSE.end() ? it->second : share;
        }
    }
}

ScalingFactorConstraints computeScalingFactorAnchors(const std::vector<SeriesScalingInfo>& series)
{
    ScalingFactorConstraints constraints;
    for (const auto& info : series) {
        // Taking front() needs at least one name, and a record whose lists differ in length is
        // left out entirely.
        if (info.experiments.empty() || info.factorNames.size() != info.experiments.size()) continue;
        constraints.anchors.insert(info.factorNames.front());
        for (std::size_t k = 1; k < info.factorNames.size(); ++k) constraints.free.insert(info.factorNames[k]);
    }
    return constraints;
}

void applyScalingConstraints(FitConfig& config, const ScalingFactorConstraints& constraints)
{
    // Anchors go in first and free names come out second, so a name in both sets ends up free. An
    // anchor that is already fixed at 0.8 stays at 0.8.
    for (const auto& name : constraints.anchors) config.fixedParameters.try_emplace(name, 1.0);
    for (const auto& name : constraints.free) config.fixedParameters.erase(name);
}

FitConfig withAllScalingFactorsFixed(const FitConfig& config, const kinetics::System& system)
{
    FitConfig fixed = config;
    for (const auto& p : system.parameters) {
        // Unlike an anchor, each factor is pinned at its current model value, replacing an earlier
        // fixed one. The caller's configuration stays as it was.
        if (isScalingFactorName(p.name)) fixed.fixedParameters[p.name] = p.value;
    }
    return fixed;
}

}  // namespace fitting
