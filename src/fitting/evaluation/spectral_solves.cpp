// Amplitude updates and spectral residuals of a fit.
#include "fitting/evaluation/spectral_solves.h"

#include <algorithm>
#include <cstddef>

#include <spdlog/spdlog.h>

namespace fitting {

// Only solves and collects; the model stays as it is until applyCoefficientsToSystem writes the
// updates into it.
SVDCoefficientUpdates computeSVDAmplitudeCoefficients(const FitSimulator& simulator,
                                                      const SimulationResults& results)
{
    SVDCoefficientUpdates out;
    const kinetics::System& model = simulator.model();
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        const kinetics::Experiment& e = model.experiments[i];
        // An unset flag counts as off, and experiments that follow a master are skipped.
        if (!e.metadata.amplitudesSVD.value_or(false) || e.masterId >= 0) continue;
        const int index = static_cast<int>(i);
        const spectra::AmplitudeCoefficients c =
            simulator.solveAmplitudeCoefficients(index, results, spectra::SVDSolverConfig{false, 1e-12});
        // A solve without coefficients leaves no trace in the output, so `experiments` lists only
        // those that gave some.
        if (c.coefficients.empty() || c.coefficients.front().empty()) continue;
        auto named = simulator.coefficientsToParameters(index, c);
        const std::size_t columns = c.coefficients.front().size();
        // The triples carry the experiment's id, not its index, and count from 1: a 2 by 3 matrix
        // gives (1, 1) to (2, 3), six in all. The second bound guards rows shorter than the first.
        for (std::size_t r = 0; r < c.coefficients.size(); ++r)
            for (std::size_t q = 0; q < columns && q < c.coefficients[r].size(); ++q)
                out.triples.push_back({e.id, static_cast<int>(r + 1), static_cast<int>(q + 1)});
        out.updates.insert(out.updates.end(), std::make_move_iterator(named.begin()),
                           std::make_move_iterator(named.end()));
        out.experiments.push_back(index);
    }
    return out;
}

void applyCoefficientsToSystem(kinetics::System& model, const SVDCoefficientUpdates& updates)
{
    if (updates.updates.empty() || model.parameters.empty()) return;
    // The model's own transformed observables plus what was solved: a text that
    // two of them share sends a value to the wrong parameter.
    std::vector<spectra::SvdNameTriple> triples = spectra::svdNameTriples(model, -1);
    triples.insert(triples.end(), updates.triples.begin(), updates.triples.end());
    // This only warns; the values are still assigned below.
    spectra::warnSvdNameCollisions(triples);
    for (const auto& [name, value] : updates.updates) {
        // The first parameter of that name takes the value, and a name the model lacks is skipped.
        // If two updates share a name, the later one wins.
        const auto it = std::find_if(model.parameters.begin(), model.parameters.end(),
                                     [&](const kinetics::ParameterInfo& p) { return p.name == name; });
        if (it != model.parameters.end()) it->value = value;
    }
}

spectra::ComponentSpectraSolverConfig componentSpectraConfig(const FitConfig& config)
{
    spectra::ComponentSpectraSolverConfig out;
    out.allowNegativeAbsorbance = config.spectraAllowNegativeAbsorbance;
    out.componentsPerExperiment = config.spectraComponentsPerExperiment;
    out.reservedFlag = false;
    // Passes on the sign choice of the other residuals, so spectral and observable rows are both
    // measured minus simulated or both the reverse.
    out.observedMinusCalculated = config.fitNegativeErrors;
    return out;
}

spectra::ComponentSpectraResult solveSpectralResiduals(const FitSimulator& simulator,
                                                       const std::vector<int>& experiments,
                                                       const SimulationResults& results, const FitConfig& config)
{
    const spectra::ComponentSpectraSolverConfig solver = componentSpectraConfig(config);
    // Shared component spectra couple the experiments, so they are solved in one call; otherwise
    // each is solved alone and the results are joined.
    if (!config.spectraComponentsPerExperiment)
        return simulator.solveComponentSpectraSimultaneous(experiments, results, solver);
    spectra::ComponentSpectraResult combined;
    for (const int e : experiments) {
        spectra::ComponentSpectraResult one = simulator.solveComponentSpectra(e, results, solver);
        // The first error ends the loop and returns that experiment's result, dropping what was
        // combined so far.
        if (!one.error.empty()) return one;
        // The offset is taken before the residuals are appended, so it marks where this experiment
        // starts: 100 and 50 residuals give offsets 0 and 100, in the order of `experiments`.
        combined.residualOffsets.push_back(static_cast<std::int32_t>(combined.residuals.size()));
        combined.residuals.insert(combined.residuals.end(), one.residuals.begin(), one.residuals.end());
        combined.sumOfSquares += one.sumOfSquares;
    }
    // Only offsets, residuals and the sum of squares are filled in; the other fields keep their
    // defaults.
    return combined;
}

}  // namespace fitting
