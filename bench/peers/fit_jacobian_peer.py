#!/usr/bin/python3
"""Peer of bench_fit_evaluation: one finite-difference Jacobian of a model-fit
objective in scipy, as least_squares(jac='2-point') takes it, over a stiff
solve_ivp (BDF) of the same model, data and tolerance.

Usage: fit_jacobian_peer.py INPUT

INPUT lines: "tolerance T", "rates k1 .. k8" (reaction 2i forward, 2i+1
reverse of the chain A = B = C = D = E), then per experiment
"experiment A0 B0 C0 D0 E0" and "data t1 y1 t2 y2 ...".
Fitted: the 8 rate constants and A0 of experiments 0 and 1.

Prints "jacobian_ms MS" (best of several) and "objective_error E" (largest
residual difference against a Radau solve at 1e-12), or "missing REASON".
"""
import sys
import time

try:
    import numpy as np
    from scipy.integrate import solve_ivp
    from scipy.optimize import least_squares
except Exception as exc:  # numpy or scipy not installed
    print("missing", type(exc).__name__)
    sys.exit(0)

try:
    from scipy.optimize._numdiff import approx_derivative
except Exception:  # private module moved: time least_squares itself
    approx_derivative = None

WEIGHTS = np.array([1.0, 0.6, 1.4, 0.3, 0.8])


def read(path):
    tol, rates, experiments = None, None, []
    with open(path) as fh:
        for line in fh:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "tolerance":
                tol = float(parts[1])
            elif parts[0] == "rates":
                rates = np.array([float(v) for v in parts[1:]])
            elif parts[0] == "experiment":
                experiments.append({"c0": np.array([float(v) for v in parts[1:]])})
            elif parts[0] == "data":
                values = np.array([float(v) for v in parts[1:]])
                experiments[-1]["t"] = values[0::2]
                experiments[-1]["y"] = values[1::2]
    return tol, rates, experiments


def matrix(k):
    m = np.zeros((5, 5))
    for i in range(4):
        kf, kr = k[2 * i], k[2 * i + 1]
        m[i, i] -= kf
        m[i + 1, i] += kf
        m[i + 1, i + 1] -= kr
        m[i, i + 1] += kr
    return m


def residuals(p, experiments, rtol, atol, method):
    k = p[:8]
    m = matrix(k)
    out = []
    for e, x in enumerate(experiments):
        c0 = x["c0"].copy()
        if e < 2:
            c0[0] = p[8 + e]
        t = x["t"]
        sol = solve_ivp(lambda _t, c: m @ c, (t[0], t[-1]), c0, method=method, t_eval=t,
                        rtol=rtol, atol=atol, jac=lambda _t, _c: m)
        out.append(WEIGHTS @ sol.y - x["y"])
    return np.concatenate(out)


def main():
    tol, rates, experiments = read(sys.argv[1])
    p0 = np.concatenate([rates, [experiments[0]["c0"][0], experiments[1]["c0"][0]]])
    fun = lambda p: residuals(p, experiments, tol, tol, "BDF")
    f0 = fun(p0)
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        if approx_derivative is not None:
            approx_derivative(fun, p0, method="2-point", f0=f0)
        else:
            least_squares(fun, p0, jac="2-point", max_nfev=1)
        best = min(best, time.perf_counter() - start)
    reference = residuals(p0, experiments, 1e-12, 1e-12, "Radau")
    print("jacobian_ms", best * 1e3)
    print("objective_error", float(np.max(np.abs(f0 - reference))))


if __name__ == "__main__":
    main()
