#pragma once
// The label of an observable's plot check, and the experiment's two data
// flags: what is assigned to its observables.

#include <string>

#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"

namespace mox {

// The caption under the heading "Observables": how a row takes a new
// observable and how one becomes a pulse-chase observable.
std::string observablesHint();

// "S2", "S2_c" (measured data assigned in some mixing step), "S2_s" (its
// spectrum names a trace of the repository) or "S2_cs". An experiment out of
// range gives the bare number.
std::string observableCheckText(const kinetics::System& model, const kinetics::TraceRepository& repository,
                                int experiment, int observable);

// Whether the observable's spectrum id names a trace of the repository.
bool observableSpectrumExists(const kinetics::System& model, const kinetics::TraceRepository& repository,
                              int experiment, int observable);

struct ObservableDataFlags {
    // Some observable has measured data, or the experiment an observable-spectra id other than 0.
    bool data = false;
    // Some observable's spectrum is a trace of the repository.
    bool spectra = false;
};
ObservableDataFlags observableDataFlags(const kinetics::System& model, const kinetics::TraceRepository& repository,
                                        int experiment);

}  // namespace mox
