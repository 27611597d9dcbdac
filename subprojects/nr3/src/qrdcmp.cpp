/*
 * Factors a square matrix by Householder reflections into an orthogonal part, kept transposed, and
 * an upper triangle, then solves by multiplying b with the first and back-substituting through the
 * second. A zero pivot only sets a flag during construction; solve is what refuses such a matrix.
 */
#include "nr3/qrdcmp.h"

#include <cmath>

#include "nr3/error.h"

QRdcmp::QRdcmp(const NRmatrix<double>& a) : size(a.nrows()), qTransposed(), rFactor(a), singular(false)
{
    if (a.nrows() != a.ncols()) nrError("QRdcmp needs a square matrix");
    const int n = size;
    qTransposed.assign(n, n, 0.0);
    if (n == 0) return;
    NRmatrix<double>& r = rFactor;
    NRvector<double> norm(n, 0.0), diag(n, 0.0);
    for (int k = 0; k < n - 1; ++k) {
        double scale = 0.0;
        for (int i = k; i < n; ++i) scale = std::fmax(scale, std::fabs(r[i][k]));
        if (scale == 0.0) {
            singular = true;
            norm[k] = diag[k] = 0.0;
            continue;
        }
        double sum = 0.0;
        for (int i = k; i < n; ++i) {
            r[i][k] /= scale;
            sum += r[i][k] * r[i][k];
        }
        // sigma takes the sign of the pivot so that the addition below cannot cancel. For a column
        // (3, 4) the scale is 4, the scaled column (0.75, 1), sigma 1.25, norm 1.25 * 2 = 2.5 and
        // diag -5.
        const double sigma = r[k][k] >= 0.0 ? std::sqrt(sum) : -std::sqrt(sum);
        r[k][k] += sigma;
        norm[k] = sigma * r[k][k];
        diag[k] = -scale * sigma;
        for (int j = k + 1; j < n; ++j) {
            double s = 0.0;
            for (int i = k; i < n; ++i) s += r[i][k] * r[i][j];
            const double tau = s / norm[k];
            for (int i = k; i < n; ++i) r[i][j] -= tau * r[i][k];
        }
    }
    diag[n - 1] = r[n - 1][n - 1];
    if (diag[n - 1] == 0.0) singular = true;
    for (int i = 0; i < n; ++i) qTransposed[i][i] = 1.0;
    for (int k = 0; k < n - 1; ++k) {
        // A zero norm marks a column that got no reflection.
        if (norm[k] == 0.0) continue;
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int i = k; i < n; ++i) s += r[i][k] * qTransposed[i][j];
            s /= norm[k];
            for (int i = k; i < n; ++i) qTransposed[i][j] -= s * r[i][k];
        }
    }
    // The reflectors occupy the diagonal and the part below it until here, so this step must
    // follow the accumulation of qTransposed.
    for (int i = 0; i < n; ++i) {
        r[i][i] = diag[i];
        for (int j = 0; j < i; ++j) r[i][j] = 0.0;
    }
}

void QRdcmp::solve(const NRvector<double>& b, NRvector<double>& x) const
{
    if (b.size() != size || x.size() != size) nrError("QRdcmp::solve bad sizes");
    const int n = size;
    NRvector<double> qtb(n, 0.0);
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += qTransposed[i][j] * b[j];
        qtb[i] = s;
    }
    if (singular) nrError("attempting solve in a singular QR");
    for (int i = n - 1; i >= 0; --i) {
        double s = qtb[i];
        for (int j = i + 1; j < n; ++j) s -= rFactor[i][j] * x[j];
        x[i] = s / rFactor[i][i];
    }
}
