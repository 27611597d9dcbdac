#pragma once
// A frozen copy of a parameter vector's P vectors and values, from which each
// finite-difference column builds its own perturbed copy without touching the
// model.

#include <cstdint>
#include <utility>
#include <vector>

namespace fitting {

struct JacobianSnapshot {
    struct PerturbInfo {
        std::int32_t pIndex = -1;
        bool global = false;
        std::int32_t experiment = -1;
        // (P-vector position, ratio) of each ratio follower.
        std::vector<std::pair<std::int32_t, double>> followers;

        bool operator==(const PerturbInfo&) const = default;
    };

    std::vector<std::vector<double>> pVectors;
    // Every parameter's value when the snapshot was taken.
    std::vector<double> values;
    // One per fitted entry, in fit-index order.
    std::vector<PerturbInfo> perturbations;

    // A copy whose P vectors carry fit entry `fitIndex` moved by `delta`, its
    // ratio followers moved with it; a plain copy for an index out of range.
    JacobianSnapshot withPerturbation(int fitIndex, double delta) const;

    bool operator==(const JacobianSnapshot&) const = default;
};

}  // namespace fitting
