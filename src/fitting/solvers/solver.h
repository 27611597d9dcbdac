#pragma once
// The contract between a fit and a least-squares solver: the problem (residual
// and Jacobian callbacks), its setup (bounds, flags, linear equalities),
// the outcome record and the solver interface. Every fit of the program (model,
// analytic, Varidome trial) goes through it.
//
// Signs: residuals are measured minus model (weighted); the Jacobian callback
// returns +d(model)/dp, i.e. minus the derivative of the residuals.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fitting/results/fit_results.h"

namespace fitting {

struct FitConfig;

// Result codes of the problem callbacks.
inline constexpr int kEvalOk = 0;
inline constexpr int kEvalFailed = -1;
inline constexpr int kEvalOverflow = -2;
inline constexpr int kEvalCancelled = -3;

struct LeastSquaresProblem {
    std::int32_t nParams = 0;  // m parameters
    std::int32_t nData = 0;    // n residuals
    // Writes nData residuals (measured - model). 0 success, -3 cancelled, other failure.
    std::function<int(const double* params, double* out)> residuals;
    // Writes the nData x nParams Jacobian of the model values, row-major.
    std::function<int(const double* params, double* out)> jacobianFn;
};

// A x = b over the fitting-space vector; A row-major rows x cols.
struct LinearConstraints {
    std::vector<double> A;
    std::vector<double> b;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::vector<std::string> labels;
};

struct ProblemSpec {
    bool forBoundedSolver = false;
    // Fitting-space bounds; an empty `lower` means no bounds.
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<bool> lnFlags;
    std::vector<bool> rateConstantFlags;
    LinearConstraints constraints;
};

enum class SolveStop : std::uint8_t {
    None = 0,
    SmallGradient = 1,
    SmallStep = 2,
    MaxIterations = 3,
    SingularMatrix = 4,
    NoReduction = 5,
    SmallResidual = 6,
    InvalidValues = 7,
    Aborted = 8,
};

struct SolveReport {
    SolveStop stop = SolveStop::None;
    std::int32_t iterations = 0;
    std::int32_t funcEvals = 0;
    std::int32_t jacEvals = 0;
    double initialChi2 = 0.0;
    double finalChi2 = 0.0;
    std::string message;
    // nData x nParams, row-major, the callback's own block at the returned point;
    // empty when none is available there.
    std::vector<double> jacobian;
    // The callback's residuals at the returned point where the solver holds them
    // beside that Jacobian; else empty.
    std::vector<double> residuals;
    // The solver's own pass over `jacobian` beside `residuals`, where it took one:
    // the norm of each column and g = -jacobian^T residuals; else empty. Whoever
    // changes either of them drops it.
    std::vector<double> columnNorms;
    std::vector<double> gradient;
};

bool converged(SolveStop stop);
bool failed(SolveStop stop);
// The fit results' stop reason of a solver stop.
FitResults::StopReason toStopReason(SolveStop stop);

// Capability bits.
inline constexpr unsigned kSolverBoxBounds = 0x1;
inline constexpr unsigned kSolverLinearEqualities = 0x100;
inline constexpr unsigned kSolverScalesColumns = 0x10000;

class Solver {
public:
    virtual ~Solver() = default;
    virtual std::string_view name() const = 0;
    virtual unsigned capabilities() const = 0;
    // x: start on entry, solution on return (also after an early stop).
    virtual SolveReport minimize(const LeastSquaresProblem& problem, const ProblemSpec& setup,
                                 const FitConfig& config, std::span<double> x) const = 0;
};

std::unique_ptr<Solver> makeBoundedLmSolver();

// solver 0 (Classic) -> LevmarSolver; any other value -> the bounded solver.
std::unique_ptr<Solver> selectSolver(const FitConfig& config);

}  // namespace fitting
