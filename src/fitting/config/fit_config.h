#pragma once
// What one fit does: the experiments it covers, the solver with its limits and
// tolerances, fixed and bounded parameters, normalisation and per-experiment
// settings. A plain value: the project keeps one, every fit and Varidome trial
// works on its own copy.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fitting/config/analytic_types.h"
#include "kinetics/data/trace.h"
#include "primitives/binary_io.h"

namespace fitting {

struct FitConfig {
    // Any stored value other than 1 behaves as Global.
    enum FitDomain : std::int32_t {
        CurrentExperiment = 1,
        Global = 2,
    };

    struct ExperimentConfig {
        double weight = 1.0;
        bool excluded = false;
        double timeBegin = 0.0;
        double timeEnd = std::numeric_limits<double>::max();

        bool operator==(const ExperimentConfig&) const = default;
    };

    struct ValidationResult {
        bool valid = true;
        std::vector<std::string> errors;
    };

    FitDomain fitDomain = Global;
    std::int32_t selectedExperiment = 0;
    // Fitter family of the settings: 0 GSL, 1 Levmar, 2 Simplex.
    std::int32_t algorithm = 1;
    // 0 levmar-library solver, 1 bounded Levenberg-Marquardt, 2 Fast mode.
    std::int32_t solver = 0;
    bool fastLnRates = false;
    // Per-experiment accuracy of the native fast simulation (solver 2).
    std::vector<double> fastAccuracy;
    std::int32_t maxIterations = 500;
    // Seconds; 0 or less means no limit.
    double maxFitTime = 0.0;
    bool verbose = false;
    double finiteDiffScale = 1e-4;
    double integratorTolerance = 1e-7;
    double integratorMaxStepFraction = 0.01;
    double boundedDiffStep = 0.001;
    bool sensitivityJacobian = false;
    bool columnScaling = false;
    std::int32_t refit = 0;
    double minParamDelta = 1e-12;
    bool jacobianFull = true;
    double levmarTol1 = 1e-8;
    double levmarTol2 = 1e-8;
    double levmarTol3 = 1e-12;
    double levmarInitialMu = 1e-4;
    std::int32_t jacobianThreads = 1;
    bool skipCovariance = false;
    bool varidomeTrial = false;
    bool jacobianParityCheck = false;
    // 2 = two-pass "AnchorBySSE" scaling of concentration series.
    std::int32_t scalingStrategy = 0;
    bool useBoxConstraints = false;
    bool fitLnRates = false;
    bool smallRateScaling = false;
    bool useThermodynamicConstraints = false;
    bool usePathConstraints = false;
    // Keyed by the parameter's fit name (fitDataParamName).
    std::unordered_map<std::string, double> fixedParameters;
    // Name -> (lower, upper).
    std::unordered_map<std::string, std::pair<double, double>> parameterBounds;
    double scaleConstantLB = 0.9;
    double scaleConstantUB = 1.1;
    double offsetConstantLB = -0.1;
    double offsetConstantUB = 0.1;
    double fitConcentrationBoundaryPercent = 5.0;
    bool useSLERP = true;
    double sampleFudge = 1.0;
    bool userDefinedRange = false;
    double fitTimeBegin = 0.0;
    double fitTimeEnd = std::numeric_limits<double>::max();
    kinetics::normalizeType normalization = kinetics::normalizeType::None;
    bool forceHomogeneous = false;
    // A FitFunctionCode: none, an analytic function's legacy code, or the model fit.
    std::int32_t function = kNoFitFunction;
    std::int32_t polynomialDegree = 3;
    // 0 None, 1 Simulated, 2 Empirical.
    std::int32_t data = 0;
    bool fitNegativeErrors = false;
    bool spectraComponentsPerExperiment = false;
    bool spectraAllowNegativeAbsorbance = true;
    bool spectraTotal3D = false;
    std::vector<ExperimentConfig> experiments;
    // Fast mode: when positive, the bounded solver's predicted-decrease
    // tolerance. Neither recorded nor in the JSON form.
    double fastDecreaseTolerance = 0.0;
    // Classic finer-step rounds: a finite-difference step that would fall below
    // minParamDelta (and so drop its column) is taken at minParamDelta, as long
    // as the unrefined step keeps the column. Neither recorded nor in the JSON form.
    bool floorFiniteDiffSteps = false;
    // Varidome trial fits: the chi2 their result is held against. When positive,
    // Classic finer-step rounds run only while they could still bring the chi2
    // below it (infinity: never). Neither recorded nor in the JSON form.
    double trialChi2Threshold = 0.0;

    // Every member back to its default.
    void clear();

    ValidationResult validate() const;

    // Keys in a fixed order, for the fit log.
    nlohmann::ordered_json toJson() const;

    // The binary record of project files: recorded members only, no version
    // and no size prefix, maps in ascending byte order of their names.
    void saveBinary(xcore::MemSink& sink) const;
    // Reads the record (swap non-zero: byte-swap every value). Only a record
    // read in full changes the recorded members; otherwise the configuration
    // is unchanged, the cursor failed and the result false.
    bool loadBinary(xcore::MemCursor& cursor, int swap);

    // Key = parameter name + one letter: "U" the upper bound, any other the lower.
    double getParamBound(std::string_view key, double fallback) const;
    // An absent name is first entered with [0, 1e15].
    void setParamBound(std::string_view key, double value);

    bool operator==(const FitConfig&) const = default;
};

}  // namespace fitting
