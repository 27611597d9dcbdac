"""scipy.optimize.minimize(method='BFGS') on the self-modelling penalty.

Usage: self_model_peer.py basis.bin data.bin axis.bin k W T repeats
basis (k x W) and data (T x W) are little-endian float64, row-major; axis holds
W values. The penalty, for the k x k transform X starting at the identity:
S = X basis, M = data pinv(S),
f = 50 nS [data min >= -0.05] + wM nM + (cond(S)^2 - 1) + length(S),
nS and nM the sums of squares of the negative entries, wM 50 when the data
minimum is below -0.5 and 1 otherwise, length(S) the summed polyline length
of the spectra over the axis. The gradient is the same central difference
(step 0.1) the program uses; at most 200 iterations. Prints the scipy version,
the best processor time in ms, the final penalty, the iteration count and X.
"""
import sys
import time

try:
    import numpy as np
    import scipy
    from scipy.optimize import minimize
except ImportError as error:
    print(f"scipy not available: {error}")
    sys.exit(3)


def main(argv):
    basis_path, data_path, axis_path = argv[1], argv[2], argv[3]
    k, w, t, repeats = int(argv[4]), int(argv[5]), int(argv[6]), int(argv[7])
    basis = np.fromfile(basis_path, dtype="<f8").reshape((k, w))
    data = np.fromfile(data_path, dtype="<f8").reshape((t, w))
    axis = np.fromfile(axis_path, dtype="<f8")
    dmin = data.min()
    dx = np.diff(axis)

    def penalty(x):
        s = x.reshape((k, k)) @ basis
        sv = np.linalg.svd(s, compute_uv=False)
        m = data @ np.linalg.pinv(s, rcond=1e-12)
        ns = np.sum(np.minimum(s, 0.0) ** 2)
        nm = np.sum(np.minimum(m, 0.0) ** 2)
        kappa = sv[0] / max(sv[-1], 1e-15)
        length = np.sum(np.sqrt(np.diff(s, axis=1) ** 2 + dx ** 2))
        ps = ns * 50.0 if dmin >= -0.05 else 0.0
        wm = 50.0 if dmin < -0.5 else 1.0
        return ps + nm * wm + (kappa * kappa - 1.0) + length

    def gradient(x):
        g = np.empty_like(x)
        for i in range(x.size):
            up = x.copy()
            up[i] += 0.1
            down = x.copy()
            down[i] -= 0.1
            g[i] = (penalty(up) - penalty(down)) / 0.2
        return g

    best = float("inf")
    result = None
    for _ in range(repeats):
        start = time.process_time()
        result = minimize(penalty, np.eye(k).ravel(), jac=gradient, method="BFGS",
                          options={"maxiter": 200})
        best = min(best, time.process_time() - start)
    print(f"scipy {scipy.__version__}")
    print(f"ms {best * 1e3:.6f}")
    print(f"penalty {result.fun:.10g}")
    print(f"iterations {result.nit}")
    print("x " + " ".join(f"{v:.17g}" for v in result.x))


if __name__ == "__main__":
    main(sys.argv)
