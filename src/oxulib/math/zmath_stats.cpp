// Integers, angles, rounding, comparators, histogram helpers, descriptive
// statistics, correlation, line fit and curves of the math module.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "oxulib/math/zconvert.h"
#include "oxulib/math/zmath.h"

namespace {

// The float constant rounds to slightly more than a full turn, so each precision must be reduced
// with its own constant.
constexpr double kTwoPiD = 6.283185307179586;
constexpr float kTwoPiF = 6.2831855f;

// Angles beyond this many turns are reduced with fmod instead of the loops,
// which would take forever (or never end) on huge values.
template <class T>
T reduceHuge(T a, T twoPi)
{
    // fmod keeps the sign of its first argument: -65.25 turns leaves -0.25 turn, which the next
    // step lifts to 0.75.
    if (std::fabs(a) > twoPi * T(64)) {
        a = std::fmod(a, twoPi);
        if (a < T(0)) a += twoPi;
    }
    return a;
}

// Brings an angle into 0 to twoPi with both ends included: exactly twoPi stays, because the loop
// tests with a strict comparison.
template <class T>
T normalizeSubtractFirst(T a, T twoPi)
{
    // NaN and infinities go back unchanged; without this, fmod in reduceHuge would turn an
    // infinity into NaN.
    if (!std::isfinite(a)) return a;
    a = reduceHuge(a, twoPi);
    while (a > twoPi) a -= twoPi;
    while (a < T(0)) a += twoPi;
    return a;
}

// Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2. Comparing the fraction
// avoids adding 0.5 to x, a sum that could itself round up for values just below a half.
int roundToInt(double x)
{
    const double fl = std::floor(x);
    if (x - fl >= 0.5) return zTruncToInt32(fl + 1.0);
    return zTruncToInt32(fl);
}

// Ascending order for the integer scratch buffers (a - b could wrap).
int intOrder(const void* a, const void* b)
{
    const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}

// Chosen by the scratch type S, since qsort walks the scratch buffer and not the values.
template <class V, class S>
int (*comparatorFor())(const void*, const void*)
{
    if constexpr (std::is_same_v<S, double>) return doubleCompare;
    else if constexpr (std::is_same_v<S, float>) return floatCompare;
    else return intOrder;
}

// The shared body of the seven statistics functions: V values, S scratch, O outputs.
template <class V, class S, class O>
void stats(const V* values, S* scratch, int n, O* mean, O* median, O* stddev)
{
    // Empty input sets the requested outputs to zero and leaves scratch untouched. Each output
    // pointer may be null.
    if (n <= 0) {
        if (mean) *mean = 0;
        if (median) *median = 0;
        if (stddev) *stddev = 0;
        return;
    }
    // A caller's scratch must hold n elements and comes back filled with the sorted values, even
    // when no median is wanted. Without one, a temporary buffer is used, and only if the median is
    // requested.
    if (median || scratch) {
        std::vector<S> temp;
        S* buf = scratch;
        if (!buf) {
            temp.resize(static_cast<std::size_t>(n));
            buf = temp.data();
        }
        for (int i = 0; i < n; ++i) buf[i] = static_cast<S>(values[i]);
        std::qsort(buf, static_cast<std::size_t>(n), sizeof(S), comparatorFor<V, S>());
        if (median) {
            // An even count averages the two middle values: 1, 2, 3, 4 gives 2.5. Integers are
            // converted to float before the addition, so their sum cannot overflow int.
            if (n % 2 == 1) {
                *median = static_cast<O>(buf[n / 2]);
            } else if constexpr (std::is_same_v<O, double>) {
                *median = (buf[n / 2 - 1] + buf[n / 2]) * 0.5;
            } else {
                *median = (static_cast<float>(buf[n / 2 - 1]) + static_cast<float>(buf[n / 2])) * 0.5f;
            }
        }
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += static_cast<double>(values[i]);
    const double m = sum / n;
    if (mean) *mean = static_cast<O>(m);
    if (stddev) {
        double ss = 0.0;
        for (int i = 0; i < n; ++i) {
            const double d = static_cast<double>(values[i]) - m;
            ss += d * d;
        }
        // Divides by n - 1, the sample form; the special case keeps a single value from dividing
        // zero by zero, so its deviation is 0. For 2, 4, 9 the mean is 5, the squares sum to 26
        // and the result is sqrt(13).
        const double denom = n < 3 ? 1.0 : n - 1.0;
        *stddev = static_cast<O>(std::sqrt(ss / denom));
    }
}

// Gathers all sums in one pass, in Acc, so int input is accumulated in double. Both series need
// some spread, as a constant one makes the divisor zero.
template <class T, class Acc>
Acc pearson(const T* x, const T* y, int n)
{
    Acc sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        const Acc a = static_cast<Acc>(x[i]), b = static_cast<Acc>(y[i]);
        sx += a;
        sy += b;
        sxx += a * a;
        syy += b * b;
        sxy += a * b;
    }
    const Acc nn = static_cast<Acc>(n);
    return (nn * sxy - sx * sy) / std::sqrt((nn * sxx - sx * sx) * (nn * syy - sy * sy));
}

}  // namespace

int zmathIsPow2(int n)
{
    // Subtracting 1 flips the lowest set bit and those below it, so a single-bit value shares
    // nothing with its predecessor: 8 & 7 is 0, 12 & 11 is 8. Zero also yields 1. Unsigned
    // arithmetic keeps the subtraction defined for every int.
    const std::uint32_t u = static_cast<std::uint32_t>(n);
    return (u & (u - 1u)) == 0u ? 1 : 0;
}

int zmathNextPow2(int n)
{
    // The smallest result is 2, and a power of two from there on maps to itself: 5 gives 8, 8
    // gives 8.
    if (n < 3) return 2;
    // Past 2^30 the next doubling would not fit in an int, so 0 signals that there is no answer.
    if (n > (1 << 30)) return 0;
    int p = 2;
    while (p < n) p <<= 1;
    return p;
}

double zmathDegToRadD(double deg) { return deg / 360.0 * kTwoPiD; }
float zmathDegToRadF(float deg) { return deg / 360.0f * kTwoPiF; }
double zmathRadToDegD(double rad) { return rad / kTwoPiD * 360.0; }
float zmathRadToDegF(float rad) { return rad / kTwoPiF * 360.0f; }

int zmathRoundToInt(double x) { return roundToInt(x); }
int zmathRoundToInt(float x) { return roundToInt(static_cast<double>(x)); }

float zmathAngleNormalizeF(float a) { return normalizeSubtractFirst(a, kTwoPiF); }
double zmathAngleNormalizeD(double a) { return normalizeSubtractFirst(a, kTwoPiD); }

float zmathAngleNormalize(float a)
{
    if (!std::isfinite(a)) return a;
    a = reduceHuge(a, kTwoPiF);
    while (a < 0.0f) a += kTwoPiF;
    while (a > kTwoPiF) a -= kTwoPiF;
    return a;
}

int doubleCompare(const void* a, const void* b)
{
    // A NaN difference, as from two equal infinities, fails both tests and compares as 0.
    const double d = *static_cast<const double*>(a) - *static_cast<const double*>(b);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int floatCompare(const void* a, const void* b)
{
    const float d = *static_cast<const float*>(a) - *static_cast<const float*>(b);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int intCompare(const void* a, const void* b)
{
    // Returns the difference itself, so 3 against 5 gives -2. Its sign is meaningful only while
    // the true difference fits in an int; intOrder has no such limit.
    return static_cast<int>(static_cast<std::uint32_t>(*static_cast<const int*>(a)) -
                            static_cast<std::uint32_t>(*static_cast<const int*>(b)));
}

int intCompareDescending(const void* a, const void* b) { return intCompare(b, a); }

// Treats counts as a histogram in which bin i spans i to i + 1, and returns the interpolated
// position where half the total is reached.
double zmathMedianI(int* counts, int n, int total)
{
    if (n <= 0) return 0.0;
    // A total of -1 asks for the sum to be computed here; any other value is used as given.
    if (total == -1) {
        total = 0;
        for (int i = 0; i < n; ++i) total = static_cast<int>(static_cast<std::uint32_t>(total) + static_cast<std::uint32_t>(counts[i]));
    }
    const double half = total * 0.5;
    double running = 0.0;
    for (int i = 0; i < n; ++i) {
        const double before = running;
        running += counts[i];
        // Counts 2, 4, 2 give half = 4. Bin 1 raises the running sum from 2 to 6, so the result is
        // 1 + (4 - 2) / 4 = 1.5.
        if (half <= running) return i + (half - before) / counts[i];
    }
    return 0.0;
}

// Count-weighted mean bin index of a window that grows evenly around center until it holds more
// than the given fraction of the total. center must be a valid index, as it is read directly.
double zmathEnclosedMean(int* counts, int n, int center, double fraction)
{
    if (n <= 1) return 0.0;
    long long total = 0;
    for (int i = 0; i < n; ++i) total += counts[i];
    const int threshold = zTruncToInt32(fraction * static_cast<double>(static_cast<int>(total)));
    double count = counts[center];
    double moment = static_cast<double>(center) * counts[center];
    // Bins beyond either end are skipped while the other side keeps growing. With counts 0, 4, 4,
    // 2, 0, center 1 and fraction 0.5, the threshold is 5; the first step reaches count 8 and
    // moment 12, giving 1.5.
    for (int k = 1; k < n; ++k) {
        if (center - k >= 0) {
            count += counts[center - k];
            moment += static_cast<double>(center - k) * counts[center - k];
        }
        if (center + k < n) {
            count += counts[center + k];
            moment += static_cast<double>(center + k) * counts[center + k];
        }
        // The comparison is strict, so a fraction of 1 is never exceeded for non-negative counts
        // and the function ends with 0.
        if (count > threshold) return moment / count;
    }
    return 0.0;
}

void zmathStatsD(double* v, double* s, int n, double* mean, double* median, double* sd) { stats(v, s, n, mean, median, sd); }
void zmathStatsF(float* v, float* s, int n, float* mean, float* median, float* sd) { stats(v, s, n, mean, median, sd); }
void zmathStatsI(int* v, int* s, int n, float* mean, float* median, float* sd) { stats(v, s, n, mean, median, sd); }
void zmathStatsUB(unsigned char* v, int* s, int n, float* mean, float* median, float* sd) { stats(v, s, n, mean, median, sd); }
void zmathStatsSB(signed char* v, int* s, int n, float* mean, float* median, float* sd) { stats(v, s, n, mean, median, sd); }
void zmathStatsUS(unsigned short* v, int* s, int n, float* mean, float* median, float* sd) { stats(v, s, n, mean, median, sd); }
void zmathStatsSS(short* v, int* s, int n, float* mean, float* median, float* sd) { stats(v, s, n, mean, median, sd); }

double zmathPearsonI(int* x, int* y, int n) { return pearson<int, double>(x, y, n); }
double zmathPearsonD(double* x, double* y, int n) { return pearson<double, double>(x, y, n); }
float zmathPearsonF(float* x, float* y, int n) { return pearson<float, float>(x, y, n); }

int zmathLinearRegression2f(FVec2* points, int n, float& intercept, float& slope, float& r)
{
    if (n <= 0) return 0;
    float sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sx += points[i].x;
        sy += points[i].y;
        sxx += points[i].x * points[i].x;
        syy += points[i].y * points[i].y;
        sxy += points[i].x * points[i].y;
    }
    // A return of 0 leaves the three outputs unwritten, so callers must check it before reading
    // them.
    if (sx == 0.0f || sxx == 0.0f || sy == 0.0f || syy == 0.0f) return 0;
    const float nn = static_cast<float>(n);
    // Least squares from raw sums: points (1,3) and (2,5) give slope (26 - 24) / (10 - 9) = 2 and
    // intercept 4 - 3 = 1.
    slope = (nn * sxy - sx * sy) / (nn * sxx - sx * sx);
    intercept = sy / nn - slope * sx / nn;
    r = (nn * sxy - sx * sy) / (std::sqrt(nn * sxx - sx * sx) * std::sqrt(nn * syy - sy * sy));
    return 1;
}

float zmathSigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

float zmathSigmoidFittedCurve(float x, float x0, float y0, float x1, float y1, float g, float h)
{
    const float xm = x0 + g * (x1 - x0);
    // w is the distance from xm to the nearer end, so z is h in size there. With x from 0 to 10
    // and g = 0.25, xm and w are both 2.5. g must lie strictly between 0 and 1 and the ends must
    // differ, or w is zero.
    const float w = std::fmin(std::fabs(g * (x1 - x0)), std::fabs((1.0f - g) * (x1 - x0)));
    const float z = (x - xm) * h / w;
    const float half = (y1 - y0) * 0.5f;
    return y0 + half + half / (1.0f + std::exp(-z));
}

float zmathBumpFunction(float x, float y, float amplitude, float cx, float cy, float k)
{
    // k weights only the y offset: 1 gives a round bump, 4 halves its extent in y. The peak,
    // amplitude, is at (cx, cy).
    return amplitude * std::exp(-((x - cx) * (x - cx) + k * (y - cy) * (y - cy)));
}

double zmathMaxVecD(double* p, int n, int strideBytes)
{
    // The lowest finite double, also returned when n is zero or less. NaN entries never replace
    // it, since their comparison is false.
    double best = -1.7976931348623157e308;
    const char* at = reinterpret_cast<const char*>(p);
    for (int i = 0; i < n; ++i, at += strideBytes) {
        double v;
        // The stride is in bytes, so an element may be unaligned for a double; copying it out
        // avoids a misaligned read.
        std::memcpy(&v, at, sizeof v);
        if (v > best) best = v;
    }
    return best;
}

// Traps stay off on every supported platform.
void zmathActivateFPExceptions() {}
void zmathDeactivateFPExceptions() {}
