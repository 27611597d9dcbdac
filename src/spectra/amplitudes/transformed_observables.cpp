/*
 * Turns the chosen SVD components into expressions over an experiment's observables.
 * buildObservableConfig gathers the selection flags, singular values and observables into plain
 * data, and buildTransformedObservables works from that alone, writing one sum per selected
 * component with an amplitude name for each term. The names are then checked together with the
 * triples passed in; a clash is logged and does not alter the result.
 */
#include "spectra/amplitudes/transformed_observables.h"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "kinetics/model/system.h"

namespace spectra {

namespace {

bool included(const ObservableSelection& o) { return o.plotted && !o.hasKnownSpectrum; }

} // namespace

TransformedObservableConfig buildObservableConfig(const kinetics::Experiment& experiment,
                                                  const SvdDecomposition& decomposition)
{
    TransformedObservableConfig config;
    config.experimentId = experiment.id;
    config.componentSelected = decomposition.selected;
    config.singularValues = decomposition.singularValues;
    const kinetics::ExperimentMetadata& md = experiment.metadata;
    for (std::size_t i = 0; i < experiment.observables.size(); ++i) {
        ObservableSelection o;
        o.index = std::int32_t(i);
        o.expression = experiment.observables[i];
        o.hasKnownSpectrum = md.observableSpectraIds.contains(o.index);
        const auto plot = md.plottedObservables.find(o.index);
        o.plotted = plot == md.plottedObservables.end() || plot->second;
        config.observables.push_back(std::move(o));
    }
    return config;
}

TransformedObservablesResult buildTransformedObservables(const TransformedObservableConfig& config,
                                                         const std::vector<SvdNameTriple>& otherTriples)
{
    TransformedObservablesResult result;
    result.selectedComponentCount =
        std::int32_t(std::count(config.componentSelected.begin(), config.componentSelected.end(), true));
    result.includedObservableCount =
        std::int32_t(std::count_if(config.observables.begin(), config.observables.end(), included));
    // Both counts are already set here, so a caller can see which of them left the result without
    // observables.
    if (result.selectedComponentCount == 0 || result.includedObservableCount == 0)
        return result;

    std::vector<SvdNameTriple> names = otherTriples;
    int rank = 0;
    for (std::size_t g = 0; g < config.componentSelected.size(); ++g) {
        if (!config.componentSelected[g])
            continue;
        // Ranks number the selected components without gaps, while componentIndex keeps the place
        // in the decomposition: with components 0 and 2 selected, component 2 has rank 2.
        ++rank;
        std::string expression;
        int j = 0;
        for (const ObservableSelection& o : config.observables) {
            if (!included(o))
                continue;
            ++j;
            // For experiment 3, rank 1 and observables A and B this gives "(A)*svd_311 +
            // (B)*svd_312". The brackets keep a compound observable whole, and svdNameTriples
            // searches for ")*svd_", so the form must match there.
            expression += fmt::format("{}({})*svd_{}{}{}", j == 1 ? "" : " + ", o.expression, config.experimentId,
                                      rank, j);
            names.push_back({config.experimentId, rank, j});
        }
        TransformedObservable t;
        t.expression = std::move(expression);
        t.componentIndex = std::int32_t(g);
        t.scale = g < config.singularValues.size() ? config.singularValues[g] : 1.0;
        result.observables.push_back(std::move(t));
    }
    warnSvdNameCollisions(names);
    return result;
}

} // namespace spectra
