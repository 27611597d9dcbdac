#pragma once
// Model-wide display state: the reaction-network view's defaults and the
// per-experiment plot flags that the model panel sets for every experiment.

#include <cstdint>
#include <string>
#include <vector>

#include "kinetics/model/system.h"

namespace mox {

// Empties the reaction text, shows the network view and records the file name.
void modelViewInfoDefaults(kinetics::System& model, const std::string& filename);

void setAllDisplayObservableSSE(kinetics::System& model, bool on);
void setAllPlotSimSteps(kinetics::System& model, bool on);
// Flips "plotResiduals" (unset counts as false) of every experiment with measured data.
void toggleResidualPlotsWhereMeasured(kinetics::System& model);

// The names of the normalisation types in a list, each once in order of first
// appearance, blank-separated; -1 entries are skipped.
std::string normalizeTypesLabel(const std::vector<std::int32_t>& types);

// What an experiment's SSE sums, said beside it: "whole spectra" when it is the
// SSE of its whole spectral matrix, else the names of the normalisation types of
// its observables.
inline constexpr const char* kWholeSpectraSseLabel = "whole spectra";
std::string experimentSseLabel(const kinetics::System& model, int experiment);

}  // namespace mox
