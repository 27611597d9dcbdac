#pragma once
// Self-modelling of spectra: component spectra S = X V as combinations of the
// SVD basis V and concentrations M = D S+, with the k x k transform X chosen
// by BFGS (numerical gradient) to minimise a penalty on negative spectra and
// concentrations, ill-conditioned spectra and long spectral curves.
//
// Non-negativity is a soft penalty: the results come out near zero where the
// data want negative values, never exactly constrained.

#include <cstdint>
#include <string>
#include <vector>

#include "kinetics/data/absorbance_records.h"
#include "spectra/self_modelling/self_model_input.h"

namespace spectra {

struct SelfModelResult {
    // W time points (the spectral axis) x k components, time-major.
    SpectralMatrix spectra;
    // T times x k components, time-major.
    SpectralMatrix concentrations;
    // X, k x k row-major.
    std::vector<double> transform;
    double objective = 0.0;
    std::int32_t iterations = 0;
    bool converged = false;
    std::string error;
};

// Starts from the identity transform. Bad sizes give "Invalid input:
// dimensions mismatch" and no iteration.
SelfModelResult solveSelfModel(const SelfModelInput& input, const SelfModelConfig& config);

namespace detail {

struct SelfModelEvaluation {
    double objective = 0.0;
    std::vector<double> spectra;        // k x W, row-major
    std::vector<double> concentrations; // T x k, row-major
};

// Zero and empty when the input fails the size checks or the transform is not k x k.
SelfModelEvaluation evaluateAtTransform(const SelfModelInput& input, const std::vector<double>& transform,
                                        const SelfModelConfig& config);

// All matrices row-major in vectors of doubles.
std::vector<double> computeE(const std::vector<double>& X, const std::vector<double>& V, int k, int W);
// M = D S+ (T x k); zeros when S cannot be decomposed.
std::vector<double> computeC(const std::vector<double>& D, const std::vector<double>& S, int T, int W, int k);
double sseNegatives(const std::vector<double>& values, int rows, int cols);
// sigma_max / max(sigma_min, 1e-15); 1 when S cannot be decomposed.
double computeConditionNumber(const std::vector<double>& S, int rows, int cols);
double computeSpectraLength(const std::vector<double>& S, int k, int W, const std::vector<double>& axis);

} // namespace detail

} // namespace spectra
