#pragma once
// Outcome of a model fit. Only the per-parameter results are held so far: they
// are what a parameter snapshot is taken from.

#include <cstdint>
#include <string>
#include <vector>

namespace fitting {

struct FitResults {
    enum class KktStatus : std::int32_t {
        Unknown = 0,
        Converged = 1,
        NearStationary = 2,
        NotStationary = 3,
    };

    // First-order optimality check of a fit's solution; all 0 by default.
    struct KktVerdict {
        KktStatus status = KktStatus::Unknown;
        double projectedGradient = 0.0;
        double relativeProjectedGradient = 0.0;
        // Parameters on a bound.
        std::int32_t activeBounds = 0;
        std::int32_t signViolations = 0;
        double equalityResidual = 0.0;
        double boundViolation = 0.0;
    };

    struct ParameterResult {
        // The parameter's fit name.
        std::string name;
        // Value the fit ended with.
        double value = 0.0;
        // Whether the solver adjusted the parameter.
        bool wasFit = false;
        // Index of the owning experiment in the model, -1 for model-wide parameters.
        std::int32_t experiment = -1;
        // Mixing-step position of an experiment-level parameter.
        std::int32_t mixstep = 0;
    };

    // One per model parameter, in the order of the fit's parameter vector.
    std::vector<ParameterResult> parameters;
};

}  // namespace fitting
