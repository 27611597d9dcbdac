/*
 * Interprets solver stop codes for the fit results and chooses the solver a configuration asks
 * for.
 */
#include "fitting/solvers/solver.h"

#include "fitting/config/fit_config.h"
#include "fitting/solvers/levmar_solver.h"

namespace fitting {

// Small gradient, small step, the iteration limit and a cancelled run count as neither converged
// nor failed, so one test is not the negation of the other.
bool converged(SolveStop stop) { return stop == SolveStop::NoReduction || stop == SolveStop::SmallResidual; }

bool failed(SolveStop stop) {
    return stop == SolveStop::None || stop == SolveStop::SingularMatrix || stop == SolveStop::InvalidValues;
}

FitResults::StopReason toStopReason(SolveStop stop) {
    using R = FitResults::StopReason;
    switch (stop) {
    case SolveStop::SmallGradient: return R::SmallGradient;
    case SolveStop::SmallStep: return R::SmallStep;
    case SolveStop::MaxIterations: return R::MaxIterations;
    case SolveStop::SingularMatrix: return R::SingularMatrix;
    case SolveStop::NoReduction: return R::Converged;
    case SolveStop::SmallResidual: return R::SmallResidual;
    case SolveStop::InvalidValues: return R::NumericalError;
    case SolveStop::Aborted: return R::UserAborted;
    // None and values outside the enum end up here.
    default: return R::Unknown;
    }
}

std::unique_ptr<Solver> selectSolver(const FitConfig& config) {
    if (config.solver == 0) return std::make_unique<LevmarSolver>();
    return makeBoundedLmSolver();
}

}  // namespace fitting
