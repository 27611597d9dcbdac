/*
 * Decides whether a model fit may start and assembles the setup it would run with. For a first
 * fit, prepareModelFit selects the observables, then looks for missing sigmas, for zero rates in
 * constraints and for an empty selection, and reports at most one of these as the status. A refit
 * skips those checks and takes its start values from the last results. Both paths end in
 * finalizeModelFitConfig, which settles the configuration. The fit size and the total 3D obstacles
 * are separate questions about the same model and configuration.
 */
#include "fitting/preparation/model_fit_preparation.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "fitting/config/fit_domain.h"
#include "fitting/constraints/cycle_products.h"
#include "fitting/preparation/scaling_factors.h"
#include "fitting/results/fit_session.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/experiment_queries.h"

namespace fitting {

namespace {

// An observable without an entry counts as plotted; only an explicit false takes it out of the
// fit.
bool isPlotted(const kinetics::Experiment& experiment, int observable)
{
    const auto it = experiment.metadata.plottedObservables.find(observable);
    return it == experiment.metadata.plottedObservables.end() || it->second;
}

bool constraintListsActive(const FitConfig& config, const ConstraintUIData& constraints)
{
    return (config.useThermodynamicConstraints && !constraints.cycles.empty()) ||
           (config.usePathConstraints && !constraints.paths.empty());
}

}  // namespace

// Experiments outside the fit keep an empty list instead of being dropped, so position i in the
// result is still experiment i of the model.
std::vector<std::vector<std::int32_t>> selectModelFitObservables(const kinetics::System& system,
                                                                 const FitConfig& config)
{
    std::vector<std::vector<std::int32_t>> selection(system.experiments.size());
    for (std::size_t i = 0; i < system.experiments.size(); ++i) {
        if (!FitDomain::isCandidate(system, config, static_cast<int>(i))) continue;
        const kinetics::Experiment& e = system.experiments[i];
        // A spectral experiment is fitted as a whole, so it needs no measured trace and one
        // observable stands for it. If observable 0 is hidden and 1 and 2 are plotted, the list is
        // {1}.
        const bool spectral = config.spectraTotal3D && kinetics::isSpectraFitExperiment(e);
        for (std::size_t j = 0; j < e.observables.size(); ++j) {
            const int o = static_cast<int>(j);
            bool hasData = spectral;
            if (!hasData) {
                const auto trace = system.getMeasuredTrace(static_cast<int>(i), o);
                hasData = trace != nullptr && trace->columnCount() > 0;
            }
            if (!hasData || !isPlotted(e, o)) continue;
            selection[i].push_back(o);
            if (spectral) break;
        }
    }
    return selection;
}

std::vector<Total3DObstacle> total3DSpectraObstacles(const kinetics::System& system, const FitConfig& config)
{
    std::vector<Total3DObstacle> out;
    if (!config.spectraTotal3D) return out;
    for (std::size_t i = 0; i < system.experiments.size(); ++i) {
        const int index = static_cast<int>(i);
        if (!FitDomain::isCandidate(system, config, index)) continue;
        const kinetics::Experiment& e = system.experiments[i];
        if (kinetics::isSpectraFitExperiment(e)) {
            // The dereference relies on isSpectraFitExperiment accepting only experiments that
            // have a spectralData id.
            const int id = *e.metadata.spectralData;
            const kinetics::TraceRepository* repository = system.repository;
            // Either a stored trace or a spectral matrix under this id is enough. Without a
            // repository the spectra count as missing.
            if (repository == nullptr || (!repository->contains(id) && !repository->getSpectralMatrix(id)))
                out.push_back({index, Total3DObstacle::SpectraMissing});
            continue;
        }
        const bool transformed = std::any_of(e.observables.begin(), e.observables.end(), [](const std::string& o) {
            return o.find("svd_") != std::string::npos;
        });
        // One SVD observable or the amplitude flag is enough to report the experiment; an unset
        // flag counts as false. Spectral experiments never get here, so an experiment has at most
        // one obstacle.
        if (transformed || e.metadata.amplitudesSVD.value_or(false)) out.push_back({index, Total3DObstacle::NoSpectra});
    }
    return out;
}

FitConfig finalizeModelFitConfig(FitConfig config, const kinetics::System& system, const FitResults* lastResults,
                                 bool keepFixedScalingFactors)
{
    config.fitNegativeErrors = true;
    // Only a thread count of exactly 1 is replaced; other settings pass through.
    if (config.jacobianThreads == 1) config.jacobianThreads = 0;
    // Scaling factors that the last run held fixed are fixed again at the values it reported,
    // replacing any entry already in the map. Those it fitted are not added, so a refit can go on
    // moving them.
    if (lastResults != nullptr && keepFixedScalingFactors) {
        for (const auto& p : lastResults->parameters) {
            if (!p.wasFit && isScalingFactorName(p.name)) config.fixedParameters[p.name] = p.value;
        }
    }
    // This overrides whatever strategy the caller chose, as soon as the model holds one scaling
    // factor.
    if (hasScalingFactors(system)) config.scalingStrategy = 2;
    return config;
}

// Builds a complete session just to count, so it costs as much as that construction. Without a
// parameter vector the count stays 0, and canStart then answers no.
ModelFitSize modelFitSize(const kinetics::System& system, const FitConfig& config,
                          const std::optional<kinetics::ParameterSnapshot>& startValues)
{
    // The session the run builds first, so the counts are the ones it would refuse on.
    const FitSession session = startValues ? FitSession(system, config, config.useBoxConstraints, *startValues)
                                           : FitSession(system, config, config.useBoxConstraints);
    ModelFitSize size;
    if (session.paramVector) size.parameters = static_cast<std::int32_t>(session.paramVector->fittingArray.size());
    size.dataPoints = session.dataPointCount;
    return size;
}

namespace {

// Plot flags are ignored on purpose of the count: one candidate with two measured but hidden
// observables gives 1 and 2, which tells hidden data apart from absent data.
void countFitCandidates(const kinetics::System& system, const FitConfig& config, ModelFitSetup& setup)
{
    for (std::size_t i = 0; i < system.experiments.size(); ++i) {
        if (!FitDomain::isCandidate(system, config, static_cast<int>(i))) continue;
        ++setup.candidateExperiments;
        const kinetics::Experiment& e = system.experiments[i];
        for (std::size_t j = 0; j < e.observables.size(); ++j) {
            const auto trace = system.getMeasuredTrace(static_cast<int>(i), static_cast<int>(j));
            if (trace != nullptr && trace->columnCount() > 0) ++setup.observablesWithData;
        }
    }
}

}  // namespace

ModelFitSetup prepareModelFit(const kinetics::System& system, FitConfig config, const FitResults& lastResults,
                              const ConstraintUIData& constraints, std::string message, bool normalizationWarned,
                              bool zeroRatesWarned)
{
    ModelFitSetup setup;
    if (config.refit == 0) {
        setup.selectedObservables = selectModelFitObservables(system, config);
        bool sigmaMissing = false;
        for (std::size_t i = 0; i < setup.selectedObservables.size(); ++i) {
            for (const std::int32_t o : setup.selectedObservables[i]) {
                ++setup.selectedCount;
                const auto trace = system.getMeasuredTrace(static_cast<int>(i), o);
                // A single selected observable without sigmas is enough to raise the flag for the
                // whole fit.
                if (trace == nullptr || !trace->hasSigma()) sigmaMissing = true;
            }
        }
        // Normalization concerns the weight of curves against each other, so one selected
        // observable never triggers this warning.
        if (setup.selectedCount >= 2 && !normalizationWarned && !config.forceHomogeneous &&
            config.normalization != kinetics::normalizeType::None && sigmaMissing) {
            // One call reports one warning. After the user accepts this one, the caller passes
            // normalizationWarned as true, and the next call goes on to the zero-rate check.
            setup.status = ModelFitSetup::SigmaMissing;
        } else if (!zeroRatesWarned && constraintListsActive(config, constraints)) {
            const std::vector<double> rates = modelRateValues(system);
            if (constraintsContainZeroRate(constraints.cycles, rates) ||
                constraintsContainZeroRate(constraints.paths, rates)) {
                setup.status = ModelFitSetup::ZeroRateInConstraint;
            }
        }
        // An earlier warning keeps its status, so an empty selection is reported only once the
        // zero-rate question is settled.
        if (setup.selectedCount == 0 && setup.status == ModelFitSetup::Go) {
            setup.status = ModelFitSetup::NothingToFit;
            countFitCandidates(system, config, setup);
        }
    }
    // This only logs; the status stays Go and the fit may start. It applies to refits too, as it
    // sits outside the first-fit block.
    if (setup.status == ModelFitSetup::Go && (config.function == kModelFitFunction || config.function == kNoFitFunction) &&
        !config.useBoxConstraints && config.solver == 0 && constraintListsActive(config, constraints)) {
        spdlog::warn("fit: box constraints are off, so the thermodynamic cycle and path constraints are not applied; "
                     "set Mox_fitLevmarBox=1 to apply them");
    }
    setup.hasScalingFactors = hasScalingFactors(system);
    const bool refit = config.refit > 0;
    // The configuration is moved away here, so everything that reads it, including the refit flag,
    // has to come before this line.
    setup.config = finalizeModelFitConfig(std::move(config), system, &lastResults, refit);
    if (refit) setup.startValues = kinetics::ParameterSnapshot::from(lastResults);
    setup.message = std::move(message);
    return setup;
}

}  // namespace fitting
