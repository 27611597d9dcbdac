"""scipy.optimize.nnls looped over the columns of a spectra problem.

Usage: nnls_peer.py Q.bin Y.bin m n k S.bin repeats
Q (m x n) and Y (m x k) are little-endian float64 in column-major order; the
solution S (n x k) is written the same way. Prints the scipy version and the
best time per column in microseconds.
"""
import sys
import time

try:
    import numpy as np
    import scipy
    from scipy.optimize import nnls
except ImportError as error:
    print(f"scipy not available: {error}")
    sys.exit(3)


def main(argv):
    q_path, y_path = argv[1], argv[2]
    m, n, k = int(argv[3]), int(argv[4]), int(argv[5])
    s_path, repeats = argv[6], int(argv[7])
    q = np.fromfile(q_path, dtype="<f8").reshape((m, n), order="F")
    y = np.fromfile(y_path, dtype="<f8").reshape((m, k), order="F")
    columns = [np.ascontiguousarray(y[:, j]) for j in range(k)]
    s = np.zeros((n, k), order="F")
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for j in range(k):
            s[:, j] = nnls(q, columns[j])[0]
        best = min(best, time.perf_counter() - start)
    s.astype("<f8").ravel(order="F").tofile(s_path)
    print(f"scipy {scipy.__version__}, numpy {np.__version__}")
    print(f"per_wavelength_us {best / k * 1e6:.6f}")


if __name__ == "__main__":
    main(sys.argv)
