#!/usr/bin/python3
"""Peer of bench_model_fit: a whole model fit of E + S = ES = E + P in scipy.

Usage:
  model_fit_peer.py write DIR   writes exp0.csv .. exp2.csv (header "time,P",
                                then "t,P" lines) and truth.txt
  model_fit_peer.py fit DIR     fits the four rate constants to those files

Model: E + S -> ES (k1), ES -> E + S (k2), ES -> E + P (k3), E + P -> ES (k4),
E0 = 1, S0 = 2, 5, 10, 200 points on [0, 10] per experiment, P measured with
Gaussian noise of 1 % of each experiment's largest P (seeded).

The fit: scipy.optimize.least_squares over solve_ivp(BDF, rtol 1e-8,
atol 1e-10) from start values a factor of two off, once with method 'trf'
and k >= 0, once with 'lm' (a point where the integration fails gets
residuals of 1e3); 2-point Jacobians. Prints per method
  fit METHOD SECONDS NFEV NJEV SSE K1 K2 K3 K4 STATUS
(SECONDS of one fit) or "missing REASON" when scipy is absent.
"""
import os
import sys
import time

try:
    import numpy as np
    from scipy.integrate import solve_ivp
    from scipy.optimize import least_squares
except Exception as exc:  # scipy or numpy not installed
    print("missing", type(exc).__name__)
    sys.exit(0)

TRUTH = np.array([2.0, 1.0, 1.5, 0.3])
START = TRUTH * np.array([2.0, 0.5, 0.5, 2.0])
E0 = 1.0
S0 = [2.0, 5.0, 10.0]
POINTS = 200
DURATION = 10.0
RTOL = 1e-8
ATOL = 1e-10


def rhs(k):
    def f(_t, c):
        e, s, es, p = c
        v1 = k[0] * e * s - k[1] * es
        v2 = k[2] * es - k[3] * e * p
        return [-v1 + v2, -v1, v1 - v2, v2]

    def jac(_t, c):
        e, s, es, p = c
        return [[-k[0] * s - k[3] * p, -k[0] * e, k[1] + k[2], -k[3] * e],
                [-k[0] * s, -k[0] * e, k[1], 0.0],
                [k[0] * s + k[3] * p, k[0] * e, -k[1] - k[2], k[3] * e],
                [-k[3] * p, 0.0, k[2], -k[3] * e]]
    return f, jac


def product(k, s0, t, method="BDF", rtol=RTOL, atol=ATOL):
    f, jac = rhs(k)
    sol = solve_ivp(f, (0.0, t[-1]), [E0, s0, 0.0, 0.0], method=method, t_eval=t, rtol=rtol,
                    atol=atol, jac=jac)
    if not sol.success:
        raise RuntimeError(sol.message)
    return sol.y[3]


def write(folder):
    rng = np.random.default_rng(20261216)
    t = np.linspace(0.0, DURATION, POINTS)
    for i, s0 in enumerate(S0):
        p = product(TRUTH, s0, t, method="Radau", rtol=1e-12, atol=1e-14)
        y = p + rng.normal(0.0, 0.01 * p.max(), p.size)
        with open(os.path.join(folder, f"exp{i}.csv"), "w") as fh:
            fh.write("time,P\n")
            for ti, yi in zip(t, y):
                fh.write(f"{ti:.17g},{yi:.17g}\n")
    with open(os.path.join(folder, "truth.txt"), "w") as fh:
        fh.write(" ".join(f"{v:.17g}" for v in TRUTH) + "\n")


def read(folder):
    data = []
    for i in range(len(S0)):
        rows = np.loadtxt(os.path.join(folder, f"exp{i}.csv"), delimiter=",", skiprows=1)
        data.append((rows[:, 0], rows[:, 1]))
    return data


def fit(folder):
    data = read(folder)

    size = sum(t.size for t, _ in data)

    def residuals(k):
        try:
            return np.concatenate([y - product(k, s0, t) for s0, (t, y) in zip(S0, data)])
        except RuntimeError:  # 'lm' tried a point where the integration fails
            return np.full(size, 1e3)

    for method in ("trf", "lm"):
        best = None
        for _ in range(1):
            kwargs = {"bounds": (0.0, np.inf)} if method == "trf" else {}
            t0 = time.perf_counter()
            r = least_squares(residuals, START, method=method, jac="2-point", **kwargs)
            seconds = time.perf_counter() - t0
            best = (seconds, r) if best is None or seconds < best[0] else best
        seconds, r = best
        sse = float(r.fun @ r.fun)
        njev = r.njev if r.njev is not None else 0
        print("fit", method, f"{seconds:.6g}", r.nfev, njev, f"{sse:.17g}",
              " ".join(f"{v:.17g}" for v in r.x), r.status)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "fit"):
        print("usage: model_fit_peer.py write|fit DIR")
        sys.exit(2)
    (write if sys.argv[1] == "write" else fit)(sys.argv[2])
