#pragma once
// The vector a least-squares solver moves: which model parameters are fitted
// and how (classification, transforms, box bounds, ratio links), the fitted
// values written back into a model, and the per-experiment P vectors that the
// simulator reads, with cheap perturbations for finite-difference Jacobians.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_domain.h"
#include "fitting/parameters/fit_parameter.h"
#include "fitting/parameters/jacobian_snapshot.h"
#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter_snapshot.h"

namespace fitting {

struct FitParameterVector {
    // Where a fitted entry sits in the P vectors.
    struct PMapping {
        // Negative when the entry has no place.
        std::int32_t pIndex = -1;
        // The same position in every experiment's P vector.
        bool global = false;
        // The experiment whose P vector holds a non-global entry.
        std::int32_t experiment = -1;

        bool operator==(const PMapping&) const = default;
    };

    // Rate constants are fitted as natural logarithms (where the constraint allows).
    bool lnRates = false;
    // The solver enforces box bounds; Positive and Negative are then not squared.
    bool bounded = false;
    bool hasSystemParameters = false;
    std::vector<FitParameter> parameters;
    // Fitting space, one entry per parameter that is neither Ratio nor Fixed.
    std::vector<double> fittingArray;
    std::vector<double> lowerBounds;
    std::vector<double> upperBounds;
    // Position in `parameters` of each fitted entry.
    std::vector<std::size_t> fitToParam;
    // One per experiment of the model, as of the last initializePVectors.
    std::vector<std::vector<double>> pVectors;
    // One per fitted entry.
    std::vector<PMapping> pMappings;
    // Master name -> positions in `parameters` of its Ratio followers, ascending.
    std::unordered_map<std::string, std::vector<std::size_t>> ratioDependencies;

    FitParameterVector() = default;
    // The whole model, unbounded solver, no configuration.
    FitParameterVector(const kinetics::System& system, bool useBox);
    FitParameterVector(const kinetics::System& system, const FitDomain& domain, const FitConfig& config);
    // Starting from the snapshot's values.
    FitParameterVector(const kinetics::System& system, const FitDomain& domain, const FitConfig& config,
                       const kinetics::ParameterSnapshot& snapshot);

    // An analytic fit: one Bounded (or Fixed) rate-constant-kind entry per value,
    // no transforms. `lower`, `upper` and non-empty `fixed` hold at least as many
    // entries as `initial`; a missing name becomes "p" and the index.
    static FitParameterVector forAnalytic(const std::vector<double>& initial, const std::vector<double>& lower,
                                          const std::vector<double>& upper, const std::vector<std::string>& names,
                                          const std::vector<bool>& fixed);

    // ---- Building steps, in the constructors' order ----
    void buildFromSystem(const kinetics::System& system, bool useBox, const FitDomain& domain);
    void buildFromSystem(const kinetics::System& system, bool useBox, const FitDomain& domain,
                         const std::unordered_map<std::string, double>& fixedValues);
    void buildFromSystemWithSnapshot(const kinetics::System& system, bool useBox, const FitDomain& domain,
                                     const std::unordered_map<std::string, double>& fixedValues,
                                     const kinetics::ParameterSnapshot& snapshot);
    void buildFittingArray();
    void buildBoundsArraysFromSystem(const kinetics::System& system);
    void buildBoundsArraysFromSystem(const kinetics::System& system, const FitConfig& config);
    void buildRatioDependencies();

    // ---- Values and transforms ----
    double toFittingSpace(double value, ConstraintType constraint, kinetics::ParameterKind kind) const;
    double fromFittingSpace(double x, ConstraintType constraint, kinetics::ParameterKind kind) const;
    double getValue(std::size_t fitIndex) const;
    // Only the fitting array changes, not the parameter's value.
    void setValue(std::size_t fitIndex, double value);
    bool lnRate(const FitParameter& parameter) const;
    void updateFromFittingArray();
    // A solver's trial point of the fitting array's length; the array is not changed.
    void updateFromExternalArray(const double* x);
    void updateFittingArray();
    // Ratio followers take ratio x their master's value; no update does this itself.
    void computeRatioParamValues();
    // The first parameter with that name; the fitting array is not changed.
    void setSolvedValue(std::string_view name, double value);
    void applyToSystem(kinetics::System& system) const;

    // ---- Lookups ----
    const FitParameter& paramByFitIndex(std::size_t fitIndex) const;
    const FitParameter* paramByName(std::string_view name) const;
    const FitParameter* paramByNameAndExperiment(std::string_view name, int experiment, int mixstep) const;

    // The finite-difference step for natural value `value` of fitted entry
    // `fitIndex` (evaluated at value - result) that keeps the point inside the
    // entry's bounds, halving `step` at most 60 times.
    double inwardStep(std::size_t fitIndex, double value, double step) const;

    // ---- Per-experiment P vectors ----
    // Rate constants, observable constants, five condition values, the
    // series-reagent concentration slot and the mixing-step-0 initial
    // concentrations, from the current values.
    std::vector<double> buildPVector(const kinetics::System& system, int experiment) const;
    void initializePVectors(const kinetics::System& system);
    void syncPVectors(const kinetics::System& system);
    void buildPMappings(const kinetics::System& system);
    const double* getP(int experiment) const;
    void perturb(int fitIndex, double delta);
    void restore(int fitIndex, double delta);
    double getParamValue(int fitIndex) const;
    void updateParamInPVectors(const FitParameter& parameter, double delta);
    // The model's own parameter list as the fit has it; empty without model parameters.
    std::vector<double> buildGlobalParameterValues(const kinetics::System& system) const;
    // Moves one entry and its ratio followers in a list from buildGlobalParameterValues.
    void applyPerturbationToGlobalValues(std::vector<double>& values, int fitIndex, double delta) const;
    JacobianSnapshot snapshot() const;

    bool operator==(const FitParameterVector&) const = default;

private:
    void clearAll();
    void applySnapshot(const kinetics::ParameterSnapshot& snapshot);
    void applyFixedValues(const kinetics::System& system, const std::unordered_map<std::string, double>& fixedValues);
};

}  // namespace fitting
