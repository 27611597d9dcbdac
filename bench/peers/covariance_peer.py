"""numpy pinv(J.T @ J) of a fit Jacobian on one BLAS thread.

Usage: covariance_peer.py J.bin m n K.bin repeats
J (m x n) is little-endian float64 in row-major order; the covariance K (n x n)
is written the same way. Prints the numpy version and the best time in
microseconds.
"""
import os
import sys
import time

# One BLAS thread, set before numpy loads its BLAS.
for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS"):
    os.environ[name] = "1"

try:
    import numpy as np
except ImportError as error:
    print(f"numpy not available: {error}")
    sys.exit(3)


def main(argv):
    j_path, m, n, k_path, repeats = argv[1], int(argv[2]), int(argv[3]), argv[4], int(argv[5])
    j = np.fromfile(j_path, dtype="<f8").reshape((m, n))
    best = float("inf")
    k = None
    for _ in range(repeats):
        start = time.perf_counter()
        k = np.linalg.pinv(j.T @ j)
        best = min(best, time.perf_counter() - start)
    k.astype("<f8").ravel().tofile(k_path)
    print(f"numpy {np.__version__}")
    print(f"covariance_us {best * 1e6:.3f}")


if __name__ == "__main__":
    main(sys.argv)
