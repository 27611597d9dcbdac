#include "nr3/nnls.h"

#include <algorithm>
#include <cmath>

namespace nr3 {

namespace {

constexpr double kIndependence = 0.01;
constexpr double kStepSentinel = 2.0;
constexpr int kPassesPerColumn = 30;

double signOf(double a, double b)
{
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

// Inlined into the solver, where the strides are the constant 1.
inline void h12(int mode, int lpivot, int l1, int m, double* u, int iue, double& up, double* c,
                int ice, int icv, int ncv)
{
    if (lpivot <= 0 || lpivot >= l1 || l1 > m)
        return;
    double& pivot = u[(lpivot - 1) * iue];
    double cl = std::fabs(pivot);
    if (mode != 2) {
        // The largest magnitude; four running maxima give the same value.
        double c1 = 0.0;
        double c2 = 0.0;
        double c3 = 0.0;
        int j = l1;
        for (; j + 3 <= m; j += 4) {
            cl = std::max(std::fabs(u[(j - 1) * iue]), cl);
            c1 = std::max(std::fabs(u[j * iue]), c1);
            c2 = std::max(std::fabs(u[(j + 1) * iue]), c2);
            c3 = std::max(std::fabs(u[(j + 2) * iue]), c3);
        }
        for (; j <= m; ++j)
            cl = std::max(std::fabs(u[(j - 1) * iue]), cl);
        cl = std::max(std::max(cl, c1), std::max(c2, c3));
        if (!(cl > 0.0))
            return;
        const double clinv = 1.0 / cl;
        double t = pivot * clinv;
        double sm = t * t;
        for (int j = l1; j <= m; ++j) {
            t = u[(j - 1) * iue] * clinv;
            sm += t * t;
        }
        cl *= std::sqrt(sm);
        if (pivot > 0.0)
            cl = -cl;
        up = pivot - cl;
        pivot = cl;
    } else if (!(cl > 0.0)) {
        return;
    }
    if (ncv <= 0)
        return;
    double b = up * pivot;
    if (!(b < 0.0))
        return;
    b = 1.0 / b;
    for (int k = 0; k < ncv; ++k) {
        double* cv = c + k * icv;
        double& cp = cv[(lpivot - 1) * ice];
        double sm = cp * up;
        for (int i = l1; i <= m; ++i)
            sm += cv[(i - 1) * ice] * u[(i - 1) * iue];
        if (sm != 0.0) {
            sm *= b;
            cp += sm * up;
            for (int i = l1; i <= m; ++i)
                cv[(i - 1) * ice] += sm * u[(i - 1) * iue];
        }
    }
}

inline void g1(double a, double b, double& cterm, double& sterm, double& sig)
{
    if (std::fabs(a) > std::fabs(b)) {
        const double xr = b / a;
        const double yr = std::sqrt(1.0 + xr * xr);
        cterm = signOf(1.0 / yr, a);
        sterm = cterm * xr;
        sig = std::fabs(a) * yr;
    } else if (b != 0.0) {
        const double xr = a / b;
        const double yr = std::sqrt(1.0 + xr * xr);
        sterm = signOf(1.0 / yr, b);
        cterm = sterm * xr;
        sig = std::fabs(b) * yr;
    } else {
        sig = 0.0;
        cterm = 0.0;
        sterm = 1.0;
    }
}

// s[c] += sum over i in [lo, hi) of v[c][i] * x[i] for K vectors at once. Each
// sum still runs in index order, so the bits are those of one vector at a
// time; the interleaving only hides the latency of the additions.
template <int K>
[[gnu::always_inline]] inline void accumulateK(const double* const* v, const double* x, int lo, int hi, double* s)
{
    double a[K];
    for (int c = 0; c < K; ++c)
        a[c] = s[c];
    for (int i = lo; i < hi; ++i) {
        const double xi = x[i];
        for (int c = 0; c < K; ++c)
            a[c] += v[c][i] * xi;
    }
    for (int c = 0; c < K; ++c)
        s[c] = a[c];
}

constexpr int kChunk = 8;

// The same for count <= kChunk vectors.
void accumulate(const double* const* v, int count, const double* x, int lo, int hi, double* s)
{
    switch (count) {
    case 8: accumulateK<8>(v, x, lo, hi, s); break;
    case 7: accumulateK<7>(v, x, lo, hi, s); break;
    case 6: accumulateK<6>(v, x, lo, hi, s); break;
    case 5: accumulateK<5>(v, x, lo, hi, s); break;
    case 4: accumulateK<4>(v, x, lo, hi, s); break;
    case 3: accumulateK<3>(v, x, lo, hi, s); break;
    case 2: accumulateK<2>(v, x, lo, hi, s); break;
    case 1: accumulateK<1>(v, x, lo, hi, s); break;
    default: break;
    }
}

// The factor of an h12 application at pivot p (1-based) with elements p + 1..m,
// or 0 when the published routine would return without applying anything.
double applicationFactor(int p, int m, const double* u, double up)
{
    if (p <= 0 || p + 1 > m)
        return 0.0;
    const double pivot = u[p - 1];
    if (!(std::fabs(pivot) > 0.0))
        return 0.0;
    const double b = up * pivot;
    if (!(b < 0.0))
        return 0.0;
    return 1.0 / b;
}

// The h12 application to c, given its sum c(p) up + sum of c(i) u(i).
inline void applyWithSum(int p, int m, const double* u, double up, double factor, double* c, double sm)
{
    if (sm != 0.0) {
        sm *= factor;
        c[p - 1] += sm * up;
        for (int i = p; i < m; ++i)
            c[i] += sm * u[i];
    }
}

inline void g2(double cterm, double sterm, double& x, double& y)
{
    const double xr = cterm * x + sterm * y;
    y = -sterm * x + cterm * y;
    x = xr;
}

} // namespace

void householderH12(int mode, int lpivot, int l1, int m, double* u, int iue, double& up, double* c,
                    int ice, int icv, int ncv)
{
    h12(mode, lpivot, l1, m, u, iue, up, c, ice, icv, ncv);
}

void givensG1(double a, double b, double& cterm, double& sterm, double& sig)
{
    g1(a, b, cterm, sterm, sig);
}

// Positions are 0-based here; index holds 0-based columns until the end. The
// positive set P is index[0, nsetp), the zero set Z is index[nsetp, n).
NnlsMode nnls(double* a, int lda, int m, int n, double* b, double* x, double* w, double* zz,
              int* index, double* rnorm)
{
    if (m <= 0 || n <= 0)
        return NnlsMode::BadDimensions;
    auto col = [a, lda](int j) { return a + std::ptrdiff_t(j) * lda; };

    NnlsMode mode = NnlsMode::Solved;
    const int itmax = kPassesPerColumn * n;
    int iter = 0;
    for (int i = 0; i < n; ++i) {
        x[i] = 0.0;
        index[i] = i;
    }
    int nsetp = 0;
    double up = 0.0;

    // zz <- solution of the triangle of the P columns for the right side in zz.
    auto solveTriangle = [&]() {
        int jj = 0;
        for (int l = 0; l < nsetp; ++l) {
            const int ip = nsetp - 1 - l;
            if (l != 0) {
                const double* cj = col(jj);
                const double z = zz[ip + 1];
                for (int ii = 0; ii <= ip; ++ii)
                    zz[ii] -= cj[ii] * z;
            }
            jj = index[ip];
            zz[ip] /= col(jj)[ip];
        }
    };

    for (;;) {
        // Main loop: stop when Z is empty or P already has m columns.
        if (nsetp >= n || nsetp >= m)
            break;
        // Dual vector of Z.
        for (int iz = nsetp; iz < n; iz += kChunk) {
            const int count = std::min(kChunk, n - iz);
            const double* v[kChunk];
            double sums[kChunk] = {};
            for (int c = 0; c < count; ++c)
                v[c] = col(index[iz + c]);
            accumulate(v, count, b, nsetp, m, sums);
            for (int c = 0; c < count; ++c)
                w[index[iz + c]] = sums[c];
        }

        // Pick the candidate with the largest dual value that is independent
        // enough of P and would enter with a positive value. While Z is small,
        // the transformation of b and of the other Z columns share one pass
        // that is used only when the candidate is accepted.
        int izAccepted = -1;
        bool appliedToZ = false;
        for (;;) {
            double wmax = 0.0;
            int izmax = -1;
            for (int iz = nsetp; iz < n; ++iz) {
                const int j = index[iz];
                if (w[j] > wmax) {
                    wmax = w[j];
                    izmax = iz;
                }
            }
            if (izmax < 0)
                break;  // Kuhn-Tucker conditions hold
            const int j = index[izmax];
            double* cj = col(j);
            const double asave = cj[nsetp];
            h12(1, nsetp + 1, nsetp + 2, m, cj, 1, up, nullptr, 1, 1, 0);
            double unorm = 0.0;
            for (int l = 0; l < nsetp; ++l)
                unorm += cj[l] * cj[l];
            unorm = std::sqrt(unorm);
            if ((unorm + std::fabs(cj[nsetp]) * kIndependence) - unorm > 0.0) {
                const int p = nsetp + 1;
                const double factor = applicationFactor(p, m, cj, up);
                const int count = n - nsetp;  // b and the Z columns other than j
                if (factor != 0.0 && count <= kChunk) {
                    double* v[kChunk];
                    v[0] = b;
                    for (int iz = nsetp, c = 1; iz < n; ++iz)
                        if (iz != izmax)
                            v[c++] = col(index[iz]);
                    double sums[kChunk];
                    for (int c = 0; c < count; ++c)
                        sums[c] = v[c][p - 1] * up;
                    accumulate(v, count, cj, p, m, sums);
                    double zp = b[p - 1];
                    if (sums[0] != 0.0)
                        zp += (sums[0] * factor) * up;
                    if (zp / cj[nsetp] > 0.0) {
                        for (int c = 0; c < count; ++c)
                            applyWithSum(p, m, cj, up, factor, v[c], sums[c]);
                        for (int l = 0; l < m; ++l)
                            zz[l] = b[l];
                        izAccepted = izmax;
                        appliedToZ = true;
                        break;
                    }
                } else {
                    for (int l = 0; l < m; ++l)
                        zz[l] = b[l];
                    h12(2, nsetp + 1, nsetp + 2, m, cj, 1, up, zz, 1, 1, 1);
                    const double ztest = zz[nsetp] / cj[nsetp];
                    if (ztest > 0.0) {
                        for (int l = 0; l < m; ++l)
                            b[l] = zz[l];
                        izAccepted = izmax;
                        break;
                    }
                }
            }
            cj[nsetp] = asave;
            w[j] = 0.0;
        }
        if (izAccepted < 0)
            break;

        // Move the accepted column from Z to P.
        const int j = index[izAccepted];
        double* cj = col(j);
        index[izAccepted] = index[nsetp];
        index[nsetp] = j;
        ++nsetp;
        if (!appliedToZ) {
            const double factor = applicationFactor(nsetp, m, cj, up);
            if (factor != 0.0)
                for (int iz = nsetp; iz < n; iz += kChunk) {
                    const int count = std::min(kChunk, n - iz);
                    double* v[kChunk];
                    double sums[kChunk];
                    for (int c = 0; c < count; ++c) {
                        v[c] = col(index[iz + c]);
                        sums[c] = v[c][nsetp - 1] * up;
                    }
                    accumulate(v, count, cj, nsetp, m, sums);
                    for (int c = 0; c < count; ++c)
                        applyWithSum(nsetp, m, cj, up, factor, v[c], sums[c]);
                }
        }
        if (nsetp != m)
            for (int l = nsetp; l < m; ++l)
                cj[l] = 0.0;
        w[j] = 0.0;
        solveTriangle();

        // Inner loop: step toward the new solution while a P value would not be positive.
        bool limit = false;
        for (;;) {
            if (iter >= itmax) {
                mode = NnlsMode::IterationLimit;
                limit = true;
                break;
            }
            ++iter;
            double alpha = kStepSentinel;
            int jj = -1;
            for (int ip = 0; ip < nsetp; ++ip) {
                const int l = index[ip];
                if (zz[ip] <= 0.0) {
                    const double t = -x[l] / (zz[ip] - x[l]);
                    if (alpha > t) {
                        alpha = t;
                        jj = ip;
                    }
                }
            }
            if (alpha == kStepSentinel)
                break;
            for (int ip = 0; ip < nsetp; ++ip) {
                const int l = index[ip];
                x[l] += alpha * (zz[ip] - x[l]);
            }
            // Move P position jj (and then any other non-positive one) back to Z,
            // restoring the triangle by Givens rotations.
            while (jj >= 0) {
                const int i = index[jj];
                x[i] = 0.0;
                for (int pos = jj + 1; pos < nsetp; ++pos) {
                    const int ii = index[pos];
                    index[pos - 1] = ii;
                    double* ci = col(ii);
                    double cc = 0.0;
                    double ss = 0.0;
                    g1(ci[pos - 1], ci[pos], cc, ss, ci[pos - 1]);
                    ci[pos] = 0.0;
                    for (int l = 0; l < n; ++l)
                        if (l != ii) {
                            double* cl = col(l);
                            g2(cc, ss, cl[pos - 1], cl[pos]);
                        }
                    g2(cc, ss, b[pos - 1], b[pos]);
                }
                --nsetp;
                index[nsetp] = i;
                jj = -1;
                for (int ip = 0; ip < nsetp; ++ip)
                    if (x[index[ip]] <= 0.0) {
                        jj = ip;
                        break;
                    }
            }
            for (int l = 0; l < m; ++l)
                zz[l] = b[l];
            solveTriangle();
        }
        if (limit)
            break;
        for (int ip = 0; ip < nsetp; ++ip)
            x[index[ip]] = zz[ip];
    }

    if (rnorm != nullptr) {
        double sm = 0.0;
        if (nsetp < m)
            for (int l = nsetp; l < m; ++l)
                sm += b[l] * b[l];
        *rnorm = std::sqrt(sm);
    }
    if (nsetp >= m)
        for (int j = 0; j < n; ++j)
            w[j] = 0.0;
    for (int i = 0; i < n; ++i)
        ++index[i];
    return mode;
}

} // namespace nr3
