#!/usr/bin/python3
"""Reference fits of the seventeen analytic functions by scipy's curve_fit.

Fixed synthetic data sets (seeded noise), one per family, unweighted and with
per-point sigmas, force positive on (rates and binding constants fitted as
square roots). Writes one block per fit: the data, the start values, and the
values, standard errors and chi2 that curve_fit reports, converted to the
squared quantities where a root was fitted (value p^2, error 2|p| err(p)).

Unweighted errors are curve_fit's own (scaled by chi2/(n-p)); with sigmas,
absolute_sigma=True. Usage: analytic_peer_fits.py OUTPUT [--time]
"""
import sys
import time

import numpy as np
from scipy.optimize import curve_fit

# Families: type, degree, names, squared positions, truth, x grid.
def exps(v, burst):
    def f(x, *p):
        y = np.zeros_like(x)
        for i in range(v):
            y = y + p[2 * i] * (1 - np.exp(-p[2 * i + 1] ** 2 * x))
        if burst:
            return y + p[2 * v] * x + p[2 * v + 1]
        return y + p[2 * v]
    return f


def sites(m):
    from math import comb

    def f(x, *p):
        beta = 1.0
        N = np.zeros_like(x)
        D = np.ones_like(x)
        for i in range(1, m + 1):
            beta = beta * p[i] ** 2
            N = N + comb(m - 1, i - 1) * beta * x ** i
            D = D + comb(m, i) * beta * x ** i
        return p[0] * N / D + p[m + 1]
    return f


def poly(d):
    def f(x, *p):
        y = np.full_like(x, p[d])
        for i in range(d):
            y = y + p[i] * x ** (i + 1)
        return y
    return f


def quad(x, a, kd, e, a0):
    Kd, E = kd ** 2, e ** 2
    S = Kd + E + x
    return a * (S - np.sqrt(S * S - 4 * E * x)) / (2 * E) + a0


FAMILIES = [
    # name, type, degree, function of the stored values, squared positions, truth (natural), x
    ("line", 1, 3, lambda x, b, a0: b * x + a0, [], [0.7, -1.2], np.linspace(0, 5, 25)),
    ("poly1", 2, 1, poly(1), [], [0.8, 2.0], np.linspace(-1, 3, 25)),
    ("poly2", 2, 2, poly(2), [], [0.8, -0.3, 2.0], np.linspace(-1, 3, 25)),
    ("poly3", 2, 3, poly(3), [], [0.8, -0.3, 0.05, 2.0], np.linspace(-1, 3, 30)),
    ("exp1", 3, 3, exps(1, False), [1], [2.0, 0.8, 0.3], np.linspace(0, 8, 40)),
    ("exp2", 4, 3, exps(2, False), [1, 3], [1.5, 3.0, 1.0, 0.3, 0.2], np.geomspace(0.01, 20, 60)),
    ("exp3", 5, 3, exps(3, False), [1, 3, 5], [1.0, 10.0, 1.5, 1.0, 1.0, 0.1, 0.1],
     np.geomspace(0.002, 60, 90)),
    ("exp4", 6, 3, exps(4, False), [1, 3, 5, 7], [1.0, 30.0, 1.2, 3.0, 1.0, 0.3, 0.8, 0.03, 0.1],
     np.geomspace(0.001, 200, 140)),
    ("burst1", 7, 3, exps(1, True), [1], [1.5, 2.0, 0.05, 0.1], np.linspace(0, 10, 50)),
    ("burst2", 8, 3, exps(2, True), [1, 3], [1.0, 5.0, 0.8, 0.5, 0.02, 0.1], np.geomspace(0.005, 30, 80)),
    ("burst3", 9, 3, exps(3, True), [1, 3, 5], [1.0, 20.0, 0.8, 2.0, 0.6, 0.2, 0.01, 0.1],
     np.geomspace(0.001, 60, 120)),
    ("hyperbola", 10, 3, lambda x, a, kd, a0: a * x / (kd ** 2 + x) + a0, [1], [2.0, 1.5, 0.1],
     np.linspace(0.1, 10, 30)),
    ("michaelis", 11, 3, lambda x, kc, km: kc ** 2 * x / (km ** 2 + x), [0, 1], [3.0, 2.0], np.linspace(0.2, 20, 30)),
    ("hyperbola2", 12, 3, lambda x, kon, kc: kon ** 2 * x / (kon ** 2 * x / kc ** 2 + 1), [0, 1], [1.5, 3.0],
     np.linspace(0.1, 10, 30)),
    ("quadratic", 13, 3, quad, [1, 2], [2.0, 0.5, 2.0, 0.1], np.linspace(0, 8, 40)),
    ("hill", 14, 3, lambda x, a, k, n, a0: a * x ** n / ((k ** 2) ** n + x ** n) + a0, [1], [2.0, 1.5, 2.2, 0.1],
     np.linspace(0.1, 6, 40)),
    ("sites2", 15, 3, sites(2), [1, 2], [2.0, 1.0, 0.3, 0.1], np.geomspace(0.01, 100, 40)),
    ("sites3", 16, 3, sites(3), [1, 2, 3], [2.0, 2.0, 0.5, 0.1, 0.1], np.geomspace(0.01, 200, 50)),
    ("sites4", 17, 3, sites(4), [1, 2, 3, 4], [2.0, 4.0, 1.0, 0.25, 0.05, 0.1], np.geomspace(0.005, 500, 60)),
]


def roots(values, squared):
    return [np.sqrt(v) if i in squared else v for i, v in enumerate(values)]


def fmt(values):
    return " ".join("%.17g" % v for v in values)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "analytic_peer_fits.txt"
    timing = "--time" in sys.argv
    rng = np.random.RandomState(20261216)
    lines = ["# scipy %s curve_fit (method lm), force positive on" % __import__("scipy").__version__]
    for name, t, degree, f, squared, truth, x in FAMILIES:
        x = np.asarray(x, dtype=float)
        clean = f(x, *roots(truth, squared))
        scale = 0.01 * (np.max(clean) - np.min(clean))
        for weighted in (0, 1):
            sigma = scale * (0.5 + rng.uniform(size=x.size)) if weighted else None
            noise = rng.normal(size=x.size) * (sigma if weighted else scale)
            y = clean + noise
            start = [v * (1.15 if i % 2 == 0 else 0.9) for i, v in enumerate(truth)]
            p0 = roots(start, squared)
            t0 = time.perf_counter()
            reps = 20 if timing else 1
            for _ in range(reps):
                popt, pcov = curve_fit(f, x, y, p0=p0, sigma=sigma, absolute_sigma=bool(weighted), method="lm",
                                       ftol=1e-15, xtol=1e-15, gtol=1e-15, maxfev=100000)
            seconds = (time.perf_counter() - t0) / reps
            err = np.sqrt(np.diag(pcov))
            values = [p ** 2 if i in squared else p for i, p in enumerate(popt)]
            errors = [2 * abs(p) * e if i in squared else e for i, (p, e) in enumerate(zip(popt, err))]
            r = (y - f(x, *popt)) / (sigma if weighted else 1.0)
            lines.append("case %s type %d degree %d weighted %d n %d" % (name, t, degree, weighted, x.size))
            lines.append("x " + fmt(x))
            lines.append("y " + fmt(y))
            lines.append("sigma " + (fmt(sigma) if weighted else "-"))
            lines.append("start " + fmt(start))
            lines.append("value " + fmt(values))
            lines.append("error " + fmt(errors))
            lines.append("chi2 %.17g" % float(np.dot(r, r)))
            lines.append("seconds %.9g" % seconds)
            lines.append("end")
    with open(out, "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
