#pragma once
// Our own Levenberg-Marquardt core (Madsen, Nielsen and Tingleff's method): damped
// normal equations J^T J + mu I with mu0 = tau * max diag(J^T J), Nielsen's
// damping update and doubling of nu after a rejection. Three entry points with an
// analytic Jacobian: unconstrained, box bounds, box bounds with linear equalities
// (the constrained steps come from the shared box subproblem).
//
// Conventions follow the classic interface: m parameters, n measurements, `func`
// writes the model vector hx (n), `jacf` its n x m derivative row-major; the error
// minimised is x - hx (x null means zeros). No global state.

namespace fitting::lm {

inline constexpr int kOptionCount = 5;  // tau, eps1 (||J^T e||inf), eps2 (||dp|| <= eps2 ||p||), eps3 (||e||^2), unused
inline constexpr int kInfoCount = 10;

// info: [0] ||e||^2 at the start, [1] at the end, [2] ||J^T e||inf (projected
// when constrained), [3] ||dp||^2, [4] mu / max diag(J^T J), [5] iterations,
// [6] reason: 1 small gradient, 2 small dp, 3 iteration limit, 4 singular matrix,
// 5 no further reduction possible, 6 small ||e||^2, 7 invalid (non-finite) values,
// 0 argument error; [7] model evaluations, [8] Jacobian evaluations,
// [9] linear systems solved.
// Return: the iteration count, or -1 with reason 4, 7 or 0.

using ModelFn = void (*)(double* p, double* hx, int m, int n, void* adata);
using JacobianFn = void (*)(double* p, double* jac, int m, int n, void* adata);

int levmarDer(ModelFn func, JacobianFn jacf, double* p, const double* x, int m, int n, int itmax,
              const double* opts, double* info, void* adata);

// lb/ub: m entries each (infinite values mean no bound on that side).
int levmarBoxDer(ModelFn func, JacobianFn jacf, double* p, const double* x, int m, int n,
                 const double* lb, const double* ub, int itmax, const double* opts, double* info,
                 void* adata);

// A: k x m row-major with full row rank, b: k entries; lb/ub may be null (unbounded).
int levmarBoxEqDer(ModelFn func, JacobianFn jacf, double* p, const double* x, int m, int n,
                   const double* lb, const double* ub, const double* A, const double* b, int k,
                   int itmax, const double* opts, double* info, void* adata);

}  // namespace fitting::lm
