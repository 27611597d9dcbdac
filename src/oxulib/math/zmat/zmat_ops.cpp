// Matrix arithmetic and the start of a non-negative factorisation.
#include "oxulib/math/zmat/zmat_ops.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "oxulib/math/zconvert.h"
#include "oxulib/math/zmath.h"

namespace {

// Element arithmetic by type: integers wrap, division by 0 gives 0.
struct U32 {
    using T = std::uint32_t;
    static T add(T a, T b) { return a + b; }
    static T sub(T a, T b) { return a - b; }
    static T mul(T a, T b) { return a * b; }
    static T div(T a, T b) { return b == 0 ? 0 : a / b; }
    static double toDouble(T a) { return a; }
};

struct S32 {
    using T = std::int32_t;
    // The sum is formed in unsigned arithmetic because signed overflow is undefined in C++;
    // INT_MAX + 1 becomes INT_MIN here. The casts in sub and mul serve the same purpose.
    static T add(T a, T b) { return static_cast<T>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)); }
    static T sub(T a, T b) { return static_cast<T>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)); }
    static T mul(T a, T b) { return static_cast<T>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)); }
    static T div(T a, T b)
    {
        if (b == 0) return 0;
        // The plain quotient INT_MIN / -1 does not fit in 32 bits, so a divisor of -1 is handled
        // as an unsigned negation that wraps.
        if (b == -1) return static_cast<T>(0u - static_cast<std::uint32_t>(a));  // INT_MIN / -1 = INT_MIN
        return a / b;
    }
    static double toDouble(T a) { return a; }
};

template <class F>
struct Real {
    using T = F;
    static T add(T a, T b) { return a + b; }
    static T sub(T a, T b) { return a - b; }
    static T mul(T a, T b) { return a * b; }
    // No zero test here, unlike the integer types: IEEE division yields an infinity, or NaN for 0
    // / 0.
    static T div(T a, T b) { return a / b; }
    static double toDouble(T a) { return a; }
};

template <class C>
struct Cplx {
    using T = C;
    static T add(T a, T b) { return {a.re + b.re, a.im + b.im}; }
    static T sub(T a, T b) { return {a.re - b.re, a.im - b.im}; }
    static T mul(T a, T b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
    static T div(T a, T b)
    {
        // Multiplies numerator and denominator by the conjugate of b, leaving the real divisor
        // |b|^2. (1 + 2i) / (3 + 4i) has d = 25 and gives (11 + 2i) / 25 = 0.44 + 0.08i.
        const auto d = b.re * b.re + b.im * b.im;
        return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
    }
};

// Calls f with the arithmetic of the type; nothing for a type outside the table.
template <class Fn>
void dispatch(int type, Fn&& f)
{
    // The object passed to f is an empty tag whose type carries the arithmetic. A generic lambda
    // is instantiated for all six cases, so its body must compile for the complex types too, even
    // where the caller rules them out at run time.
    switch (type) {
    case zmatU32: f(U32{}); break;
    case zmatS32: f(S32{}); break;
    case zmatF32: f(Real<float>{}); break;
    case zmatF64: f(Real<double>{}); break;
    case zmatC32: f(Cplx<FComplex>{}); break;
    case zmatC64: f(Cplx<DComplex>{}); break;
    default: break;
    }
}

void ensure(ZMat& m, int rows, int cols, int type)
{
    // Storage that already fits is kept along with its old values, so callers must overwrite or
    // clear it. That reuse is also what lets a result be one of the operands. The data test
    // catches a matrix that has a shape but no storage; an empty one may stay null.
    if (m.rows != rows || m.cols != cols || m.type != type || (!m.data && rows > 0 && cols > 0)) m.alloc(rows, cols, type);
}

std::size_t countOf(const ZMat& m)
{
    // Widening before the product keeps large shapes from overflowing int: 50000 x 50000 is 2.5e9
    // elements. Negative dimensions count as 0.
    return static_cast<std::size_t>(m.rows > 0 ? m.rows : 0) * static_cast<std::size_t>(m.cols > 0 ? m.cols : 0);
}

template <class T>
T* typed(const ZMat& m)
{
    // Nothing checks T against m.type; callers pick T from a switch on the type. The result is
    // writable even through a const ZMat, since constness does not reach the pointed-to elements.
    return reinterpret_cast<T*>(m.data);
}

void assertIndex(int row, int col, int rows, int cols) { ZASSERT(row >= 0 && row < rows && col >= 0 && col < cols); }

// Operator tag for the element-wise functions.
enum class Op { Mul, Div, Add, Sub };

// Shared body of the four element-wise functions. It walks both operands as flat arrays, and since
// r[i] depends on a[i] and b[i] alone, writing over an operand does no harm.
void elementWise(ZMat& lft, ZMat& rgt, ZMat& result, Op op)
{
    ZASSERT(lft.rows == rgt.rows);
    ZASSERT(lft.cols == rgt.cols);
    ZASSERT(lft.type == rgt.type);
    // Must come before the typed pointers are taken, because an allocation can replace
    // result.data.
    ensure(result, lft.rows, lft.cols, lft.type);
    const std::size_t n = countOf(lft);
    dispatch(lft.type, [&](auto ar) {
        using A = decltype(ar);
        using T = typename A::T;
        const T* a = typed<T>(lft);
        const T* b = typed<T>(rgt);
        T* r = typed<T>(result);
        // Choosing the operation outside the loops leaves one simple loop per operation, with no
        // branch per element.
        switch (op) {
        case Op::Mul: for (std::size_t i = 0; i < n; ++i) r[i] = A::mul(a[i], b[i]); break;
        case Op::Div: for (std::size_t i = 0; i < n; ++i) r[i] = A::div(a[i], b[i]); break;
        case Op::Add: for (std::size_t i = 0; i < n; ++i) r[i] = A::add(a[i], b[i]); break;
        case Op::Sub: for (std::size_t i = 0; i < n; ++i) r[i] = A::sub(a[i], b[i]); break;
        }
    });
}

// C (n x m) = A (n x K) . B (K x m), column-major. Tiled over rows and the
// inner dimension, four result columns at a time; every element still sums
// its products in increasing k, starting from 0.
template <class A>
void mulKernel(const typename A::T* a, const typename A::T* b, typename A::T* c, int n, int K, int m)
{
    using T = typename A::T;
    // A tile of A is at most 256 rows by 64 columns, which is 128 KiB for doubles, and it is
    // reused for all m result columns before the next tile is touched.
    constexpr int kRowBlock = 256;
    constexpr int kInnerBlock = 64;
    for (int i0 = 0; i0 < n; i0 += kRowBlock) {
        const int i1 = i0 + kRowBlock < n ? i0 + kRowBlock : n;
        // Each inner tile adds onto what earlier tiles left in c, so the caller must hand over c
        // cleared. The tiles have to run in ascending k0: floating-point sums depend on order, and
        // this keeps the order of a plain k loop. K = 100 gives the ranges 0..63 and 64..99.
        for (int k0 = 0; k0 < K; k0 += kInnerBlock) {
            const int k1 = k0 + kInnerBlock < K ? k0 + kInnerBlock : K;
            int j = 0;
            // With m = 10 this loop handles columns 0..3 and 4..7, and j = 8 and 9 are left for
            // the single-column loop below.
            for (; j + 4 <= m; j += 4) {
                T* c0 = c + static_cast<std::size_t>(j) * n;
                T* c1 = c0 + n;
                T* c2 = c1 + n;
                T* c3 = c2 + n;
                const T* b0 = b + static_cast<std::size_t>(j) * K;
                const T* b1 = b0 + K;
                const T* b2 = b1 + K;
                const T* b3 = b2 + K;
                for (int k = k0; k < k1; ++k) {
                    const T* ak = a + static_cast<std::size_t>(k) * n;
                    // The four factors are fixed while i runs, so they are loaded once and one
                    // column of A is streamed into four columns of C.
                    const T v0 = b0[k], v1 = b1[k], v2 = b2[k], v3 = b3[k];
                    for (int i = i0; i < i1; ++i) {
                        const T x = ak[i];
                        c0[i] = A::add(c0[i], A::mul(x, v0));
                        c1[i] = A::add(c1[i], A::mul(x, v1));
                        c2[i] = A::add(c2[i], A::mul(x, v2));
                        c3[i] = A::add(c3[i], A::mul(x, v3));
                    }
                }
            }
            // Same sums for the up to three columns left over, so a column's value does not depend
            // on which loop computed it.
            for (; j < m; ++j) {
                T* cj = c + static_cast<std::size_t>(j) * n;
                const T* bj = b + static_cast<std::size_t>(j) * K;
                for (int k = k0; k < k1; ++k) {
                    const T* ak = a + static_cast<std::size_t>(k) * n;
                    const T v = bj[k];
                    for (int i = i0; i < i1; ++i) cj[i] = A::add(cj[i], A::mul(ak[i], v));
                }
            }
        }
    }
}

}  // namespace

void zmatIdentity(ZMat& mat)
{
    ZASSERT(mat.rows == mat.cols);
    // Clearing has to precede the diagonal writes, as the loop touches no other element.
    mat.zero();
    for (int i = 0; i < mat.rows; ++i) mat.putD(i, i, 1.0);
}

double zmatDot(ZMat& lft, ZMat& rgt)
{
    ZASSERT(lft.rows == rgt.rows && lft.cols == rgt.cols);
    int n = 0;
    // Column-major storage keeps a single row and a single column equally contiguous, so one flat
    // index serves both shapes. A 1 x 1 pair takes the first branch with n = 1.
    if (lft.rows == 1) n = lft.cols;
    else if (lft.cols == 1) n = lft.rows;
    else ZASSERT(0);
    if (lft.type == zmatC32 || lft.type == zmatC64) ZASSERT(0);
    double sum = 0.0;
    dispatch(lft.type, [&](auto ar) {
        using A = decltype(ar);
        if constexpr (requires(typename A::T x) { A::toDouble(x); }) {
            using T = typename A::T;
            const T* a = typed<T>(lft);
            const T* b = typed<T>(rgt);
            // The product is formed in the element type and only then widened, so integers wrap
            // before they are summed: for zmatS32, 100000 * 100000 contributes 1410065408.
            for (int i = 0; i < n; ++i) sum += A::toDouble(A::mul(a[i], b[i]));
        }
    });
    return sum;
}

void zmatMul(ZMat& lft, ZMat& rgt, ZMat& result)
{
    ZASSERT(lft.cols == rgt.rows && lft.type == rgt.type);
    // The result is cleared before the operands are read, so sharing a matrix would destroy an
    // input.
    ZASSERT(&result != &lft && &result != &rgt);
    ensure(result, lft.rows, rgt.cols, lft.type);
    // Needed even when ensure kept the storage, because mulKernel accumulates into it. It also
    // supplies the answer for an inner dimension of 0, where the sums are empty.
    result.zero();
    if (countOf(result) == 0 || lft.cols <= 0) return;
    dispatch(lft.type, [&](auto ar) {
        using A = decltype(ar);
        using T = typename A::T;
        mulKernel<A>(typed<T>(lft), typed<T>(rgt), typed<T>(result), lft.rows, lft.cols, rgt.cols);
    });
}

void zmatTranspose(ZMat& src, ZMat& result)
{
    ZASSERT(&result != &src);
    ensure(result, src.cols, src.rows, src.type);
    // Elements are moved as raw bytes, so the loop needs no dispatch by type. For a 2 x 3 source,
    // element (0, 2) sits at index 2 * 2 + 0 = 4 and lands at 0 * 3 + 2 = 2.
    const std::size_t size = static_cast<std::size_t>(src.elemSize);
    for (int c = 0; c < src.cols; ++c)
        for (int r = 0; r < src.rows; ++r)
            std::memcpy(result.data + (static_cast<std::size_t>(r) * result.rows + c) * size,
                        src.data + (static_cast<std::size_t>(c) * src.rows + r) * size, size);
}

void zmatScalarMul(ZMat& src, double scalar, ZMat& result)
{
    ensure(result, src.rows, src.cols, src.type);
    const std::size_t n = countOf(src);
    switch (src.type) {
    case zmatU32: {
        const auto* a = typed<std::uint32_t>(src);
        auto* r = typed<std::uint32_t>(result);
        // A double holds any 32-bit integer exactly, so the product is rounded once. The helper
        // does the conversion because a bare cast of an out-of-range double is undefined.
        for (std::size_t i = 0; i < n; ++i) r[i] = zTruncToUInt32(a[i] * scalar);
        break;
    }
    case zmatS32: {
        const auto* a = typed<std::int32_t>(src);
        auto* r = typed<std::int32_t>(result);
        for (std::size_t i = 0; i < n; ++i) r[i] = zTruncToInt32(a[i] * scalar);
        break;
    }
    case zmatF32:
    case zmatC32: {
        // A real factor scales both parts alike, so a complex matrix is treated as twice as many
        // reals: 3 elements become 6 floats.
        const std::size_t parts = src.type == zmatC32 ? 2 * n : n;
        const auto* a = typed<float>(src);
        auto* r = typed<float>(result);
        for (std::size_t i = 0; i < parts; ++i) r[i] = zRoundToFloat(static_cast<double>(a[i]) * scalar);
        break;
    }
    case zmatF64:
    case zmatC64: {
        const std::size_t parts = src.type == zmatC64 ? 2 * n : n;
        const auto* a = typed<double>(src);
        auto* r = typed<double>(result);
        for (std::size_t i = 0; i < parts; ++i) r[i] = a[i] * scalar;
        break;
    }
    // For other types the result has been given its shape but its elements are not written.
    default: break;
    }
}

void zmatElemMul(ZMat& lft, ZMat& rgt, ZMat& result) { elementWise(lft, rgt, result, Op::Mul); }
void zmatElemDiv(ZMat& lft, ZMat& rgt, ZMat& result) { elementWise(lft, rgt, result, Op::Div); }
void zmatAdd(ZMat& lft, ZMat& rgt, ZMat& result) { elementWise(lft, rgt, result, Op::Add); }
void zmatSub(ZMat& lft, ZMat& rgt, ZMat& result) { elementWise(lft, rgt, result, Op::Sub); }

void zmatGetCol(ZMat& src, int col, ZMat& result)
{
    // Only col is under test; row 0 with at least one assumed row lets a matrix without rows pass.
    assertIndex(0, col, src.rows > 0 ? src.rows : 1, src.cols);
    ensure(result, src.rows, 1, src.type);
    // A column is contiguous, so one copy of colStride bytes moves it. The result must not be src:
    // ensure could re-allocate it before the column is read.
    if (src.rows > 0)
        std::memcpy(result.data, src.data + static_cast<std::size_t>(col) * src.colStride, static_cast<std::size_t>(src.colStride));
}

void zmatGetRow(ZMat& src, int row, ZMat& result)
{
    assertIndex(row, 0, src.rows, src.cols > 0 ? src.cols : 1);
    ensure(result, 1, src.cols, src.type);
    // Neighbours in a row lie a whole column apart, hence one copy per element.
    for (int c = 0; c < src.cols; ++c) std::memcpy(result.elemPtr(0, c), src.elemPtr(row, c), static_cast<std::size_t>(src.elemSize));
}

void zmatVectorToDiagonalMatrix(ZMat& vec, ZMat& mat)
{
    ZASSERT(vec.type == zmatF64);
    // The loop below writes the diagonal alone; the other elements are whatever alloc leaves
    // there. Only column 0 of vec is read.
    mat.alloc(vec.rows, vec.rows, zmatF64);
    for (int i = 0; i < vec.rows; ++i) mat.getD(i, i) = vec.getD(i, 0);
}

void zmatDiagonalMatrixToVector(ZMat& mat, ZMat& vec)
{
    ZASSERT(mat.type == zmatF64);
    // A non-square matrix yields its shorter dimension: 3 x 5 gives 3 values.
    const int n = mat.rows < mat.cols ? mat.rows : mat.cols;
    vec.alloc(n, 1, zmatF64);
    for (int i = 0; i < n; ++i) vec.getD(i, 0) = mat.getD(i, i);
}

void zmatSortColsByRow0Value(ZMat& mat)
{
    ZASSERT(mat.type == zmatF64);
    if (mat.rows <= 0 || mat.cols < 2) return;
    // Each item is a whole column of colStride bytes. The comparator reads the double at its
    // start, which is the row-0 element, so this depends on column-major zmatF64 storage with at
    // least one row.
    std::qsort(mat.data, static_cast<std::size_t>(mat.cols), static_cast<std::size_t>(mat.colStride), doubleCompare);
}

void zmatReverseCols(ZMat& mat)
{
    if (mat.cols < 2 || mat.colStride <= 0) return;
    const std::size_t stride = static_cast<std::size_t>(mat.colStride);
    std::vector<char> temp(stride);
    // Swaps from both ends towards the middle; with 5 columns, 0 and 4 then 1 and 3 trade places
    // and column 2 stays.
    for (int i = 0; i < mat.cols / 2; ++i) {
        char* a = mat.data + static_cast<std::size_t>(i) * stride;
        char* b = mat.data + static_cast<std::size_t>(mat.cols - 1 - i) * stride;
        std::memcpy(temp.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, temp.data(), stride);
    }
}

void zmatNonNegativeFactorStart(ZMat& inputMat, ZMat& archtypeMat, ZMat& coefMat, ZMat& errorMat, int p)
{
    ZASSERT(inputMat.type == zmatF32);
    const int n = inputMat.rows, m = inputMat.cols;
    archtypeMat.alloc(n, p, zmatF32);
    coefMat.alloc(p, m, zmatF32);
    errorMat.alloc(n, m, zmatF32);
    float* in = typed<float>(inputMat);
    // This alters the caller's matrix. A zero becomes 1e-9, while an entry of 1 is unchanged
    // because float spacing there is about 1.2e-7.
    for (std::size_t i = 0; i < countOf(inputMat); ++i) in[i] += 1e-9f;
    // Gives multiples of 1/32000 from 0 up to 31999/32000, so 1 is not reached.
    const auto draw = [] { return static_cast<float>(std::rand() % 32000) / 32000.0f; };
    // Draws alternate between archetype column i and coefficient row i; reordering the loops would
    // change the start values obtained from a given srand seed.
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < n; ++j) archtypeMat.getF(j, i) = draw();
        for (int k = 0; k < m; ++k) coefMat.getF(i, k) = draw();
    }
    // Runs after the draws and rescales the archetypes; the coefficients keep their drawn values.
    archtypeMat.normalizeColumnsSumOne();
}

void zmatNonNegativeFactorIterate(ZMat&, ZMat&, ZMat&, ZMat&) { ZASSERT(0); }
