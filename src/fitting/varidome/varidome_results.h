#pragma once
// Result records of a Varidome analysis (trial fits, parameter boundaries,
// pair grids and the whole run) and their binary form in project files.
// Plain values: the worker builds them, the session merges copies.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "primitives/binary_io.h"

namespace fitting {

struct FitResults;

// One fit with one or two parameters held at given values.
struct TrialFitResult {
    double chi2 = 0.0;
    std::unordered_map<std::string, double> params;
    // Stop reason in the codes of FitResults::StopReason.
    std::int32_t status = 0;
    // Counts toward the chi2 range (false for never-computed cells and scan samples).
    bool valid = false;
    // A Fast fit that was refined with the standard solver.
    bool fastRefined = false;

    static TrialFitResult fromFitResults(const FitResults& results);

    bool saveBinary(xcore::MemSink& sink) const;
    // Replaces chi2, params and status. False when a stored count is damaged.
    bool loadBinary(xcore::MemCursor& cursor, int swap);

    bool operator==(const TrialFitResult&) const = default;
};

struct BoundaryResults {
    std::string name;
    double bestFitValue = 0.0;
    double lowerBound = 0.0;
    double upperBound = 0.0;
    bool unboundedLower = false;
    bool unboundedUpper = false;
    std::vector<TrialFitResult> trials;

    bool saveBinary(xcore::MemSink& sink) const;
    bool loadBinary(xcore::MemCursor& cursor, int swap);

    bool operator==(const BoundaryResults&) const = default;
};

struct GridResults {
    std::string param1;  // row axis
    std::string param2;  // column axis
    std::int32_t gridSteps = 0;
    double minChi2 = 0.0;
    double maxChi2 = 0.0;
    double param1Min = 0.0;
    double param1Max = 0.0;
    double param2Min = 0.0;
    double param2Max = 0.0;
    // gridSteps x gridSteps, row-major: cell (i, j) is element i * gridSteps + j.
    std::vector<TrialFitResult> cells;
    std::vector<TrialFitResult> param1Detail;
    std::vector<TrialFitResult> param2Detail;

    bool saveBinary(xcore::MemSink& sink) const;
    bool loadBinary(xcore::MemCursor& cursor, int swap);

    bool operator==(const GridResults&) const = default;
};

struct BaselineFitParameter {
    std::string name;
    double value = 0.0;
    bool free = false;
    std::int32_t kind = 0;
    std::int32_t experiment = 0;
    std::int32_t mixstep = 0;

    bool operator==(const BaselineFitParameter&) const = default;
};

struct VaridomeResults {
    double minChi2 = 0.0;
    double chi2Threshold = 0.0;
    double trialChi2Min = 0.0;
    double trialChi2Max = 0.0;
    std::unordered_map<std::string, BoundaryResults> boundaries;
    std::vector<GridResults> grids;
    std::vector<std::string> paramNames;
    std::vector<std::string> fittedParamNames;
    std::int32_t baselineDof = 0;
    std::int32_t baselineDataPoints = 0;
    std::uint8_t baselineStop = 0;
    bool baselineFastRefined = false;
    std::vector<BaselineFitParameter> baselineParams;
    std::unordered_map<std::string, double> normalizationScales;
    double elapsedSeconds = 0.0;
    // Never set by the program; a value read from a file is written back.
    bool reservedFlag = false;
    bool gridsComplete = false;
    bool cancelled = false;
    std::string errorText;
    // 0 none, 1 baseline, 2 boundaries running, 3 boundaries complete, 4 complete.
    std::uint8_t status = 0;

    bool saveBinary(xcore::MemSink& sink) const;
    // Load into a fresh record: fields outside the file keep their values.
    // False when a stored count is negative or larger than the stream can hold.
    bool loadBinary(xcore::MemCursor& cursor, int swap);

    // The first grid of the pair in either order.
    const GridResults* grid(const std::string& a, const std::string& b) const;
    GridResults* grid(const std::string& a, const std::string& b);

    bool operator==(const VaridomeResults&) const = default;
};

}  // namespace fitting
