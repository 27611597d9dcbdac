"""numpy.linalg.svd(full_matrices=False) of a matrix, timed.

Usage: svd_peer.py A.bin rows cols S.bin repeats
A (rows x cols) is little-endian float64 in column-major order; the singular
values are written to S.bin the same way. Prints the numpy version and the best
processor time of one decomposition in milliseconds (processor time, since the
benchmark machine may be shared).
"""
import sys
import time

try:
    import numpy as np
except ImportError as error:
    print(f"numpy not available: {error}")
    sys.exit(3)


def main(argv):
    a_path, rows, cols = argv[1], int(argv[2]), int(argv[3])
    s_path, repeats = argv[4], int(argv[5])
    a = np.fromfile(a_path, dtype="<f8").reshape((rows, cols), order="F")
    best = float("inf")
    s = None
    for _ in range(repeats):
        start = time.process_time()
        _, s, _ = np.linalg.svd(a, full_matrices=False)
        best = min(best, time.process_time() - start)
    s.astype("<f8").tofile(s_path)
    print(f"numpy {np.__version__}")
    print(f"svd_ms {best * 1e3:.6f}")


if __name__ == "__main__":
    main(sys.argv)
