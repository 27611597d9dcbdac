#pragma once
// Transformed observables: one expression per selected SVD component that
// writes the component's time course as the included plain observables, each
// times its amplitude parameter "svd_<id><component><observable>".

#include <cstdint>
#include <string>
#include <vector>

#include "kinetics/data/absorbance_records.h"
#include "spectra/amplitudes/svd_names.h"

namespace kinetics {
struct Experiment;
}

namespace spectra {

struct ObservableSelection {
    std::int32_t index = 0;
    std::string expression;
    // An observable-spectra entry exists, whatever id it holds.
    bool hasKnownSpectrum = false;
    // The stored plot flag; true without an entry.
    bool plotted = true;
};

struct TransformedObservableConfig {
    std::int32_t experimentId = 0;
    std::vector<ObservableSelection> observables;
    std::vector<bool> componentSelected;
    std::vector<double> singularValues;
};

struct TransformedObservable {
    std::string expression;
    std::int32_t componentIndex = -1;
    double scale = 1.0;
};

struct TransformedObservablesResult {
    std::vector<TransformedObservable> observables;
    std::int32_t selectedComponentCount = 0;
    std::int32_t includedObservableCount = 0;
};

TransformedObservableConfig buildObservableConfig(const kinetics::Experiment& experiment,
                                                  const SvdDecomposition& decomposition);

// Included observables are plotted ones without a known spectrum. A parameter
// name that two different (experiment, component, observable) triples share,
// among the new expressions and the other experiments' triples (see
// svdNameTriples), is warned about; the expressions stay as they are.
TransformedObservablesResult buildTransformedObservables(const TransformedObservableConfig& config,
                                                         const std::vector<SvdNameTriple>& otherTriples = {});

} // namespace spectra
