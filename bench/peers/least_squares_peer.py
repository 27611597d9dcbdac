#!/usr/bin/python3
"""Peer of bench_solvers: scipy.optimize.least_squares on the same problems.

Usage: least_squares_peer.py STRD_DIR SYNTHETIC_FILE PROBLEM...

Prints one line per solve:
  strd NAME START VARIANT METHOD NFEV NJEV SSE SECONDS_PER_SOLVE STATUS
  synthetic - - - METHOD NFEV NJEV SSE SECONDS_PER_SOLVE STATUS
VARIANT is "free" or "box" (the box of bench_solvers that excludes the
certified minimum). METHOD "lm" is MINPACK's lmder with scipy's defaults
(x_scale=1), "lm-jac" the same with MINPACK's own column scaling
(x_scale='jac'), "trf" scipy's defaults (it also takes the box). Prints
"missing REASON" when scipy is absent.
"""
import math
import re
import sys
import time

try:
    import numpy as np
    from scipy.optimize import least_squares
except Exception as exc:  # scipy or numpy not installed
    print("missing", type(exc).__name__)
    sys.exit(0)


def load_strd(path):
    starts1, starts2, cert = [], [], []
    xs, ys = [], []
    in_data = False
    param = re.compile(r"^\s*b\d+\s*=\s*(\S+)\s+(\S+)\s+(\S+)\s+(\S+)")
    with open(path) as fh:
        for line in fh:
            if in_data:
                parts = line.split()
                if len(parts) >= 2:
                    ys.append(float(parts[0]))
                    xs.append(float(parts[1]))
                continue
            m = param.match(line)
            if m:
                starts1.append(float(m.group(1)))
                starts2.append(float(m.group(2)))
                cert.append(float(m.group(3)))
            elif re.match(r"^Data:\s+y\s+x", line):
                in_data = True
    return np.array(xs), np.array(ys), np.array(starts1), np.array(starts2), np.array(cert)


def model(name):
    """Model value and d model / d b (None unless want_jac)."""
    if name in ("Misra1a", "BoxBOD"):
        def f(b, x, want_jac=True):
            e = np.exp(-b[1] * x)
            return b[0] * (1 - e), (np.column_stack([1 - e, b[0] * x * e]) if want_jac else None)
    elif name == "Chwirut2":
        def f(b, x, want_jac=True):
            e = np.exp(-b[0] * x)
            d = b[1] + b[2] * x
            return e / d, (np.column_stack([-x * e / d, -e / d**2, -x * e / d**2]) if want_jac else None)
    elif name == "DanWood":
        def f(b, x, want_jac=True):
            p = x ** b[1]
            return b[0] * p, (np.column_stack([p, b[0] * p * np.log(x)]) if want_jac else None)
    elif name == "Lanczos3":
        def f(b, x, want_jac=True):
            cols, v = [], 0
            for k in range(3):
                e = np.exp(-b[2 * k + 1] * x)
                v = v + b[2 * k] * e
                cols += [e, -b[2 * k] * x * e]
            return v, (np.column_stack(cols) if want_jac else None)
    elif name == "Rat42":
        def f(b, x, want_jac=True):
            e = np.exp(b[1] - b[2] * x)
            d = 1 + e
            return b[0] / d, (np.column_stack([1 / d, -b[0] * e / d**2, b[0] * x * e / d**2]) if want_jac else None)
    elif name == "Eckerle4":
        def f(b, x, want_jac=True):
            u = (x - b[2]) / b[1]
            e = np.exp(-0.5 * u * u)
            v = b[0] / b[1] * e
            return v, (np.column_stack([e / b[1], v * (u * u - 1) / b[1], v * u / b[1]]) if want_jac else None)
    elif name == "MGH09":
        def f(b, x, want_jac=True):
            num = x * x + x * b[1]
            den = x * x + x * b[2] + b[3]
            return b[0] * num / den, (np.column_stack(
                [num / den, b[0] * x / den, -b[0] * num * x / den**2, -b[0] * num / den**2]) if want_jac else None)
    elif name == "Rat43":
        def f(b, x, want_jac=True):
            e = np.exp(b[1] - b[2] * x)
            d = 1 + e
            p = d ** (-1 / b[3])
            return b[0] * p, (np.column_stack(
                [p, -b[0] * p / b[3] * e / d, b[0] * p / b[3] * x * e / d, b[0] * p * np.log(d) / b[3]**2]) if want_jac else None)
    elif name == "Thurber":
        def f(b, x, want_jac=True):
            x2, x3 = x * x, x ** 3
            num = b[0] + b[1] * x + b[2] * x2 + b[3] * x3
            den = 1 + b[4] * x + b[5] * x2 + b[6] * x3
            q = -num / den**2
            return num / den, (np.column_stack([1 / den, x / den, x2 / den, x3 / den, q * x, q * x2, q * x3]) if want_jac else None)
    else:
        raise KeyError(name)
    return f


def box_for(cert):
    """Parameter 1 kept 10 % short of its certified value, on the side of zero."""
    lb = np.full(cert.size, -np.inf)
    ub = np.full(cert.size, np.inf)
    if cert[0] > 0:
        ub[0] = 0.9 * cert[0]
    else:
        lb[0] = 0.9 * cert[0]
    return lb, ub


class Counted:
    def __init__(self, f, x, y):
        self.f, self.x, self.y = f, x, y
        self.nfev = self.njev = 0

    def fun(self, b):
        self.nfev += 1
        return self.f(b, self.x, False)[0] - self.y

    def jac(self, b):
        self.njev += 1
        return self.f(b, self.x)[1]


def timed(run, min_seconds):
    reps, start = 0, time.perf_counter()
    while True:
        run()
        reps += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return elapsed / reps


METHODS = {"lm": {"method": "lm"}, "lm-jac": {"method": "lm", "x_scale": "jac"}, "trf": {"method": "trf"}}


def solve(f, x, y, x0, method, bounds, min_seconds):
    def run():
        with np.errstate(all="ignore"):
            c = Counted(f, x, y)
            kw = dict(METHODS[method])
            if bounds is not None:
                kw["bounds"] = bounds
            res = least_squares(c.fun, x0, jac=c.jac, **kw)
            return c, res
    c, res = run()
    sse = float(np.sum(res.fun ** 2)) if np.all(np.isfinite(res.fun)) else float("nan")
    seconds = timed(run, min_seconds)
    return c.nfev, c.njev, sse, seconds, res.status


def inside(x0, lb, ub):
    """trf needs a strictly feasible start."""
    x0 = np.array(x0, dtype=float)
    for i in range(x0.size):
        if math.isfinite(ub[i]) and x0[i] >= ub[i]:
            x0[i] = ub[i] - 1e-10 * max(1.0, abs(ub[i]))
        if math.isfinite(lb[i]) and x0[i] <= lb[i]:
            x0[i] = lb[i] + 1e-10 * max(1.0, abs(lb[i]))
    return x0


def main():
    strd_dir, synthetic, problems = sys.argv[1], sys.argv[2], sys.argv[3:]
    for name in problems:
        x, y, s1, s2, cert = load_strd(f"{strd_dir}/{name}.dat")
        f = model(name)
        for start, x0 in ((1, s1), (2, s2)):
            for method in ("lm", "lm-jac", "trf"):
                out = solve(f, x, y, x0, method, None, 0.05)
                print("strd", name, start, "free", method, *out, flush=True)
            lb, ub = box_for(cert)
            out = solve(f, x, y, inside(x0, lb, ub), "trf", (lb, ub), 0.05)
            print("strd", name, start, "box", "trf", *out, flush=True)
    raw = np.fromfile(synthetic, dtype="<f8")
    m = int(raw[0])
    t, yy, p0 = raw[1:1 + m], raw[1 + m:1 + 2 * m], raw[1 + 2 * m:]

    def four_exp(b, t, want_jac=True):
        v = b[0] + 0 * t
        cols = [np.ones_like(t)]
        for k in range(4):
            e = np.exp(-b[2 + 2 * k] * t)
            v = v + b[1 + 2 * k] * e
            if want_jac:
                cols += [e, -b[1 + 2 * k] * t * e]
        return v, (np.column_stack(cols) if want_jac else None)

    # A first solve pays for the allocator's growth to 1e5-sized arrays: untimed.
    solve(four_exp, t, yy, p0, "lm", None, 0.0)
    for method in ("lm", "lm-jac", "trf"):
        out = solve(four_exp, t, yy, p0, method, None, 1.0)
        print("synthetic - - -", method, *out, flush=True)


if __name__ == "__main__":
    main()
