#pragma once
// One solve of a prepared fit session: a residual-function fit (the session
// carries a ResidualComputer) or a model fit over the fit simulator with
// bounds, ln and rate-constant flags and the cycle and path equalities. The
// outcome lands in the session's results; the report is returned.

#include <functional>

#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/results/fit_session.h"
#include "fitting/solvers/solver.h"

namespace fitting {

// `state` may be null only for residual-function fits. Refusals never throw:
// they return stop None with the refusal text as the message.
SolveReport solveFit(const Solver& solver, FitSession& session, FitThreadState* state);

// The model-fit path of solveFit, without the Fast deadline wrapper.
SolveReport solveModelFit(const Solver& solver, FitSession& session, FitThreadState& state);

// A fresh thread state over the session's model, a copy of its configuration,
// its data-point count and domain, pointing at the session's parameter vector.
// An empty checker runs unchecked.
FitThreadState prepareForSolve(FitSession& session, std::function<bool()> abortChecker);

}  // namespace fitting
