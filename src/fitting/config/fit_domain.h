#pragma once
// The experiments one fit covers, as indices of the model's experiment list, in
// the order in which the fit simulates them and concatenates their residuals.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "kinetics/model/system.h"

namespace fitting {

struct FitDomain {
    std::vector<std::int32_t> indices;

    FitDomain() = default;
    explicit FitDomain(std::vector<std::int32_t> experimentIndices) : indices(std::move(experimentIndices)) {}

    // CurrentExperiment: the selected experiment's series, master first.
    // Global: every experiment with a fitted observable that is not excluded;
    // an equilibrium or pulse-chase series enters whole, through its master.
    static FitDomain of(const kinetics::System& system, const FitConfig& config);
    static FitDomain wholeSystem(const kinetics::System& system);
    // In the order of the ids; unknown ids are skipped, repeated ones repeat.
    static FitDomain fromExperimentIds(const kinetics::System& system, const std::vector<int>& ids);
    // Whether an experiment may take part in a fit of that configuration; fit
    // flags and series masters are not looked at.
    static bool isCandidate(const kinetics::System& system, const FitConfig& config, int index);

    bool contains(int index) const;
    // Ids in domain order; indices outside the model are skipped.
    std::vector<int> ids(const kinetics::System& system) const;
    // Constants used by the observables of the domain's experiments.
    std::vector<std::string> observableConstants(const kinetics::System& system) const;

    std::size_t size() const { return indices.size(); }
    bool empty() const { return indices.empty(); }
    auto begin() const { return indices.begin(); }
    auto end() const { return indices.end(); }

    bool operator==(const FitDomain&) const = default;
};

}  // namespace fitting
