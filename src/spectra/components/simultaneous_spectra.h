#pragma once
// One set of component spectra shared by several experiments on the same
// wavelength grid: their time points are stacked into one solve, then each
// experiment is reconstructed on its own and the residual blocks concatenated.

#include <string>
#include <vector>

#include "spectra/components/component_spectra.h"

namespace spectra {

// spectra: the solved components only (known ones stay fixed in each input's
// target); residualOffsets: start of each input's block. One input gives
// solveComponentSpectra's result unchanged. Errors: "No input data", the
// validation texts, "All spectra are known, nothing to solve", "Failed to
// concatenate matrices" (also for inputs of different widths), and the
// structural texts of solveComponentSpectra.
ComponentSpectraResult solveComponentSpectraSimultaneous(const std::vector<ComponentSpectraSolverInput>& inputs,
                                                         const ComponentSpectraSolverConfig& config);

// Empty when the inputs may be solved together, else the first inconsistency
// (names, then wavelength counts, then presence of known spectra).
std::string validateForSimultaneousFit(const std::vector<ComponentSpectraSolverInput>& inputs);

} // namespace spectra
