#include "fitting/solvers/solver.h"

#include "fitting/config/fit_config.h"
#include "fitting/solvers/levmar_solver.h"

namespace fitting {

bool converged(SolveStop stop) { return stop == SolveStop::NoReduction || stop == SolveStop::SmallResidual; }

bool failed(SolveStop stop) {
    return stop == SolveStop::None || stop == SolveStop::SingularMatrix || stop == SolveStop::InvalidValues;
}

std::int32_t toStopReason(SolveStop stop) {
    switch (stop) {
    case SolveStop::SmallGradient: return 3;
    case SolveStop::SmallStep: return 4;
    case SolveStop::MaxIterations: return 2;
    case SolveStop::SingularMatrix: return 8;
    case SolveStop::NoReduction: return 1;
    case SolveStop::SmallResidual: return 5;
    case SolveStop::InvalidValues: return 7;
    case SolveStop::Aborted: return 6;
    default: return 0;
    }
}

std::unique_ptr<Solver> selectSolver(const FitConfig& config) {
    if (config.solver == 0) return std::make_unique<LevmarSolver>();
    return makeBoundedLmSolver();
}

}  // namespace fitting
