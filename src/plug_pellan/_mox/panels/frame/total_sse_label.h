#pragma once
// The total-SSE display: the total followed by the normalisation kinds the
// observables used, or "Mixed Sigma" when they used more than one.

#include <cstdint>
#include <string>
#include <vector>

#include "kinetics/model/system.h"

namespace mox::panels {

// From the kinds as recorded per observable (-1: no measured trace, named by
// nothing; 0 to 6 named once each; anything else "Invalid").
std::string totalSseDisplayLabel(double total, const std::vector<std::int32_t>& kinds);
// From the kinds of every observable of every experiment of the model; an
// experiment measured as a whole spectral matrix adds "whole spectra".
std::string totalSseDisplayLabel(double total, const kinetics::System& model);
// The sum of the SSE every experiment holds now (a series counted through its
// master), as the simulation cycle sums it.
double modelTotalSse(const kinetics::System& model);

}  // namespace mox::panels
