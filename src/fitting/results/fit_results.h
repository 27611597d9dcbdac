#pragma once
// Outcome of one model fit or analytic fit: why the solver stopped, the fit
// statistics, one record per model parameter, the covariance, the simulated
// traces at the solution and the extras of constrained, spectral, Fast and
// analytic series fits. A plain value: copies are deep, nothing is shared.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "kinetics/data/trace.h"
#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "primitives/binary_io.h"

namespace kinetics {
class System;
}

namespace fitting {

class FitSession;

struct FitResults {
    // Every enumeration is stored as a 32-bit integer.
    enum class StopReason : std::int32_t {
        Unknown = 0,
        Converged = 1,
        MaxIterations = 2,
        SmallGradient = 3,
        SmallStep = 4,
        SmallResidual = 5,
        UserAborted = 6,
        NumericalError = 7,
        SingularMatrix = 8,
        Unsupported = 9,
    };

    enum class KktStatus : std::int32_t {
        Unknown = 0,
        Converged = 1,
        NearStationary = 2,
        NotStationary = 3,
    };

    enum class CovarianceStatus : std::int32_t {
        NotComputed = 0,
        Available = 1,
        InvalidDimensions = 2,
        NonfiniteJacobian = 3,
        NonfiniteResult = 4,
    };

    // The side of a box bound a fitted value sits on.
    enum class BoundSide : std::int32_t { None = 0, Lower = 1, Upper = 2 };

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
        // Natural units.
        double value = 0.0;
        // Standard error.
        double error = 0.0;
        bool errorAvailable = false;
        double initialValue = 0.0;
        // Whether the solver adjusted the parameter.
        bool wasFit = false;
        kinetics::ParameterKind kind = kinetics::ParameterKind::RateConstant;
        // Index of the owning experiment in the model, -1 for model-wide parameters.
        std::int32_t experiment = -1;
        // Follows a rate-link master.
        bool isRatio = false;
        std::string ratioMaster;
        // value / master value.
        double ratio = 1.0;
        // Mixing-step position of an experiment-level parameter.
        std::int32_t mixstep = 0;
        BoundSide atBound = BoundSide::None;
    };

    // Accuracy report of a Fast-solver fit.
    struct FastReport {
        std::string mode = "fast";
        std::vector<double> accuracies;
        std::vector<double> tolerances;
        std::vector<double> noise;
        bool noiseEstimated = false;
        double chi2Standard = std::numeric_limits<double>::quiet_NaN();
        double chi2Fast = std::numeric_limits<double>::quiet_NaN();
        double chi2RelativeDifference = std::numeric_limits<double>::quiet_NaN();
        double parameterOffset = std::numeric_limits<double>::quiet_NaN();
        std::string worstParameter;
        double worstParameterOffset = 0.0;
        bool refined = false;
        double checkSeconds = 0.0;
        // Rate constants fitted as logarithms at or below ln(1e-15).
        std::vector<std::string> floorRates;
        std::int32_t integratorFallbacks = 0;
    };

    StopReason stopReason = StopReason::Unknown;
    // Solver message; for Unsupported the reason.
    std::string stopReasonDetail;
    std::int32_t iterations = 0;
    // Refit level of the finite-difference step the fit ended with: the
    // configuration's, or finer when a Classic fit went on at finer steps.
    std::int32_t refit = 0;
    KktVerdict kkt;
    std::optional<FastReport> fastReport;
    double chi2 = 0.0;
    // Data points minus fitted parameters.
    std::int32_t dof = 0;
    // Residual standard deviation; scales the errors when errorsScaledBySigma.
    double sigma = 0.0;
    double gammaQ = 0.0;
    bool errorsScaledBySigma = false;
    double aic = 0.0;
    std::int32_t funcEvals = 0;
    std::int32_t jacEvals = 0;
    // One per model parameter, in the order of the fit's parameter vector.
    std::vector<ParameterResult> parameters;
    std::vector<std::int32_t> experimentIds;
    // Experiment index -> sum of squares at the solution.
    std::unordered_map<std::int32_t, double> experimentSSE;
    // Experiment id (or data-set id of an analytic fit) -> simulated observables.
    std::map<std::int32_t, kinetics::Trace> fitTraces;
    // One complete result per data set of an analytic fit series.
    std::vector<FitResults> batchResults;
    std::vector<double> batchValues;
    std::vector<std::int32_t> batchIds;
    // -1 all observables.
    std::int32_t analyticObservable = -1;
    std::int32_t analyticType = 0;
    bool fitSpectra = false;
    double spectraResidualSSE = 0.0;
    std::string cycleProducts;
    std::string pathProducts;
    // 1 + p / dof * F(0.95; p, dof); 0 when not computable.
    double chi2LimitFactor = 0.0;
    double reservedStatistic = 0.0;
    // Row-major covarianceSize x covarianceSize, in fitting-array order.
    std::optional<std::vector<double>> covariance;
    // Fitted parameters whose Jacobian column is all zero.
    std::vector<std::string> insensitiveParameters;
    // In memory only, recomputed with the traces: the titrations whose end states were
    // still changing at the solution (`kinetics::unsettledTitrationsText`); empty when none.
    std::string unsettledTitrations;
    double conditionNumber = 0.0;
    std::int32_t covarianceSize = 0;
    CovarianceStatus covarianceStatus = CovarianceStatus::NotComputed;
    double elapsedSeconds = 0.0;
    // Stamp of the archived spectral result collections, 0 = none.
    std::uint32_t spectraFitStamp = 0;
    kinetics::ParameterSnapshot snapshot;

    // ---- Construction ----
    void clear();
    static StopReason fromLevmarInfo(int info);
    static StopReason fromGSLStatus(int status);
    // The published result of a finished session.
    static FitResults fromSession(const FitSession& session);

    // ---- Queries ----
    const ParameterResult* parameterByName(std::string_view name) const;
    const ParameterResult* parameterByNameAndExperiment(std::string_view name, int experiment, int mixstep) const;
    int fittedParameterCount() const;
    // The data points the fit counted: its degrees of freedom plus its fitted parameters.
    std::int64_t dataPointCount() const;
    // Whether a fit could have counted these: no more points than a 32-bit count
    // holds, and not fewer than none with every listed parameter fitted.
    bool hasPossibleDataPointCount() const;
    bool acceptableAsModelFit() const;
    bool acceptableAsAnalyticFit() const;

    static std::string stopReasonString(StopReason reason);
    static std::string kktStatusString(KktStatus status);
    static std::string covarianceStatusString(CovarianceStatus status);
    static CovarianceStatus covarianceStatusFromString(std::string_view text);

    // ---- Writing back ----
    // Every record's value, fitted or not; returns how many parameters were written.
    int applyToSystem(kinetics::System& system) const;
    // Model-level records always, experiment-level records only when fitted.
    int applyAcceptedToSystem(kinetics::System& system) const;
    // Simulates a clone of the model at these values and keeps every experiment's
    // observables under its id; the tolerance overrides equilibrium and pulse-chase runs.
    void populateFitTraces(const kinetics::System& system, std::optional<double> tolerance = std::nullopt);

    // ---- Statistics and texts ----
    // gammaQ, chi2LimitFactor, aic and reservedStatistic from chi2 and dof.
    static void populateDerivedStatistics(FitResults& results, int fittedCount);
    std::string exportStatus() const;
    std::string convergenceLabel() const;
    static std::string unsupportedMessage(std::string_view reason);

    // ---- Persistence ----
    // Fixed field order, host byte order, no version.
    void saveBinary(xcore::MemSink& sink) const;
    // A damaged or truncated record returns false, leaves the cursor failed and this
    // record unchanged. Unrecorded fields keep their values; errorAvailable, mixstep
    // and covarianceStatus are rebuilt.
    bool loadBinary(xcore::MemCursor& cursor, int swap);
    nlohmann::ordered_json toJson() const;
    // A value of the wrong type counts as missing; a non-object gives a default record.
    static FitResults fromJson(const nlohmann::json& json);
    static FitResults fromJson(const nlohmann::ordered_json& json);
};

}  // namespace fitting
