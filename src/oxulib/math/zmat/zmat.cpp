// ZMat storage, element conversion, bulk copies and shape changes.
#include "oxulib/math/zmat/zmat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "oxulib/math/zconvert.h"

// Manages a matrix's storage and converts its elements between the six types named here. Storage
// is created through allocate(), which drops the old block and sets the fields, while swap() hands
// a block and its ownership flag to another matrix without copying. Converting reads and writes
// pass through Scalar, so one pair of switches, readReal() and writeElem(), serves the type
// combinations. Growing builds a second matrix and swaps it in at the end; bulk copies move raw
// bytes between equal types.
const char* const zmatTypeStrings[6] = {"uint", "int", "float", "double", "fcomplex", "dcomplex"};

namespace zmat_detail {
// Gives 0 for zmatU32 and -1 for the type 0 of an empty matrix, so a negative result doubles as
// the test for "no usable type".
int typeIndex(int type) { return type >= zmatU32 && type <= zmatC64 ? type - zmatU32 : -1; }
}  // namespace zmat_detail

namespace {

namespace img = xcore::zmat_image;

// One real value on its way between element types: integers keep their
// 32-bit value exactly, floating values their double.
struct Scalar {
    // Selects which of the two values below counts; the other is 0.
    bool integral;
    // 64 bits wide so that both 4294967295u and -1 fit without changing value.
    std::int64_t i;
    double d;
};

Scalar fromU(unsigned int v) { return {true, static_cast<std::int64_t>(v), 0.0}; }
Scalar fromI(int v) { return {true, static_cast<std::int64_t>(v), 0.0}; }
Scalar fromD(double v) { return {false, 0, v}; }

// Integers wrap modulo 2^32, so a stored -1 reads back as 4294967295; floating values take the
// truncating conversion instead.
unsigned int toU(Scalar s) { return s.integral ? static_cast<unsigned int>(static_cast<std::uint64_t>(s.i)) : zTruncToUInt32(s.d); }
int toI(Scalar s)
{
    // Narrowing through the unsigned types keeps the low 32 bits: 4294967295 becomes -1 rather
    // than being clamped.
    return s.integral ? static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.i))) : zTruncToInt32(s.d);
}
// An integer is rounded once, straight to float, without a stop at double.
float toF(Scalar s) { return s.integral ? static_cast<float>(s.i) : zRoundToFloat(s.d); }
double toD(Scalar s) { return s.integral ? static_cast<double>(s.i) : s.d; }

template <class T>
T load(const char* p)
{
    T v;
    // A byte copy puts no alignment demand on p and breaks no aliasing rule, since the storage is
    // a plain char block.
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void store(char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// The real part of an element; false for a type outside the table.
bool readReal(const char* p, int type, Scalar& out)
{
    // The real cases widen to double, which holds every float exactly. For an unknown type, out is
    // left untouched.
    switch (type) {
    case zmatU32: out = fromU(load<unsigned int>(p)); return true;
    case zmatS32: out = fromI(load<int>(p)); return true;
    case zmatF32: out = fromD(load<float>(p)); return true;
    case zmatF64: out = fromD(load<double>(p)); return true;
    case zmatC32: out = fromD(load<FComplex>(p).re); return true;
    case zmatC64: out = fromD(load<DComplex>(p).re); return true;
    default: return false;
    }
}

// Stores a value (re, im) into an element; a real target keeps the real part.
void writeElem(char* p, int type, Scalar re, Scalar im)
{
    switch (type) {
    case zmatU32: store(p, toU(re)); break;
    case zmatS32: store(p, toI(re)); break;
    case zmatF32: store(p, toF(re)); break;
    case zmatF64: store(p, toD(re)); break;
    // The two parts are converted separately, so an integer real part may be paired with a
    // floating imaginary part.
    case zmatC32: store(p, FComplex{toF(re), toF(im)}); break;
    case zmatC64: store(p, DComplex{toD(re), toD(im)}); break;
    default: break;
    }
}

// The type is checked before the index: a fetch on the empty matrix fails "0".
Scalar realOf(const ZMat& m, int row, int col)
{
    if (zmat_detail::typeIndex(m.type) < 0) ZASSERT(0);
    Scalar s{};
    // The result can be ignored because the type was checked above; elemPtr() asserts the index.
    readReal(m.elemPtr(row, col), m.type, s);
    return s;
}

double imagOf(const ZMat& m, const char* p)
{
    if (m.type == zmatC32) return load<FComplex>(p).im;
    if (m.type == zmatC64) return load<DComplex>(p).im;
    return 0.0;
}

std::size_t storageBytes(const ZMat& m)
{
    // Covers whole columns: a 3 x 2 matrix of doubles has a stride of 24 and takes 48 bytes. An
    // empty matrix gives 0, which callers use to skip memcpy on a null pointer.
    return static_cast<std::size_t>(m.colStride) * static_cast<std::size_t>(m.cols > 0 ? m.cols : 0);
}

void allocate(ZMat& m, int r, int c, int t, bool zeroFill);

void releaseStorage(ZMat& m)
{
    // Reads the flag of the block being dropped, so callers must reset flags only after this call.
    // Freeing a null pointer does nothing.
    if (!(m.flags & zmatFlagBorrowed)) std::free(m.data);
    m.data = nullptr;
}

// Appends columns (side 0) or rows (side 1) of `other`.
void grow(ZMat& m, const ZMat& other, bool rowsBelow)
{
    const int size = img::elemSizeOf(other.type);
    if (size == 0) ZASSERT(0);
    // The side being extended adds up and the other takes the larger size: a 2 x 1 matrix put to
    // the right of a 3 x 2 one gives 3 x 3.
    const int newRows = rowsBelow ? m.rows + other.rows : (m.rows > other.rows ? m.rows : other.rows);
    const int newCols = rowsBelow ? (m.cols > other.cols ? m.cols : other.cols) : m.cols + other.cols;
    // Zero-filled, which supplies the elements neither source covers, such as the bottom right one
    // when 2 rows stand beside 3. As the sources are only read until the swap, a matrix can be
    // grown by itself.
    ZMat fresh(newRows, newCols, other.type);
    const auto copyColumns = [&](const ZMat& from, int rowOffset, int colOffset) {
        // Without this return, appending a matrix of 0 rows below would ask elemPtr() for the row
        // just past the end and fail its assertion.
        if (from.rows <= 0 || !from.data) return;
        for (int c = 0; c < from.cols; ++c)
            std::memcpy(fresh.elemPtr(rowOffset, c + colOffset), from.data + static_cast<std::ptrdiff_t>(c) * from.colStride,
                        static_cast<std::size_t>(from.rows) * size);
    };
    // A matrix without a type has no elements to keep, so the result simply takes the type of the
    // other one.
    if (m.type != 0) copyColumns(m, 0, 0);
    if (rowsBelow) copyColumns(other, m.rows, 0);
    else copyColumns(other, 0, m.cols);
    m.swap(fresh);  // the old storage goes with `fresh`, freed unless borrowed
}

}  // namespace

ZMat::ZMat(int r, int c, int t) { alloc(r, c, t); }

ZMat::ZMat(const ZMat& src)
{
    // A source without a type fails the assertion in allocate(), whereas copy() accepts one.
    alloc(src.rows, src.cols, src.type);
    if (storageBytes(*this) > 0) std::memcpy(data, src.data, storageBytes(*this));
}

ZMat::ZMat(ZMat&& src) noexcept { swap(src); }

ZMat& ZMat::operator=(const ZMat& src)
{
    if (this != &src) copy(src);
    return *this;
}

ZMat& ZMat::operator=(ZMat&& src) noexcept
{
    if (this != &src) {
        // Takes the old contents and leaves this matrix empty, so the swap below leaves src empty
        // too. The old block is released at the end of this scope.
        ZMat gone(std::move(*this));
        swap(src);
    }
    return *this;
}

ZMat::~ZMat() { clear(); }

void ZMat::swap(ZMat& o) noexcept
{
    std::swap(rows, o.rows);
    std::swap(cols, o.cols);
    std::swap(type, o.type);
    std::swap(elemSize, o.elemSize);
    std::swap(colStride, o.colStride);
    // Must travel with data: a borrowed block whose flag stayed behind would be freed by its new
    // holder.
    std::swap(flags, o.flags);
    std::swap(data, o.data);
}

void ZMat::alloc(int r, int c, int t) { allocate(*this, r, c, t, true); }
void ZMat::allocUninitialized(int r, int c, int t) { allocate(*this, r, c, t, false); }

namespace {
void allocate(ZMat& m, int r, int c, int t, bool zeroFill)
{
    int& rows = m.rows;
    int& cols = m.cols;
    int& type = m.type;
    int& elemSize = m.elemSize;
    int& colStride = m.colStride;
    int& flags = m.flags;
    char*& data = m.data;
    // The arguments came by value, so a matrix may pass its own rows, cols and type even though
    // they are cleared here. The flags stay until the old block is dropped.
    rows = cols = type = elemSize = colStride = 0;
    releaseStorage(m);
    rows = r;
    cols = c;
    type = t;
    flags = 0;
    const int size = img::elemSizeOf(t);
    if (size == 0) ZASSERT(0);
    ZASSERT(rows >= 0 && cols >= 0);
    // A negative answer means the size is refused; the check comes before the stride is multiplied
    // out in int.
    const std::int64_t bytes = img::elementBytes(r, c, t);
    ZASSERT(bytes >= 0);
    elemSize = size;
    colStride = rows * size;
    // A matrix such as 0 x 5 keeps its type, shape and element size, but its data stays null.
    if (bytes > 0) {
        data = static_cast<char*>(zeroFill ? std::calloc(static_cast<std::size_t>(bytes), 1)
                                           : std::malloc(static_cast<std::size_t>(bytes)));
        ZASSERT(data != nullptr);
    }
}
}  // namespace

void ZMat::clear()
{
    // Comes first because it still needs the borrowed flag that the next line clears.
    releaseStorage(*this);
    rows = cols = type = elemSize = colStride = flags = 0;
}

void ZMat::copy(const ZMat& src)
{
    if (&src == this) return;
    clear();
    // An untyped source leaves this matrix cleared; going on would fail the type assertion in
    // alloc().
    if (src.type == 0) return;
    alloc(src.rows, src.cols, src.type);
    if (storageBytes(*this) > 0) std::memcpy(data, src.data, storageBytes(*this));
}

int ZMat::binaryCompare(const ZMat& o) const
{
    if (rows != o.rows || cols != o.cols || type != o.type) return 0;
    const std::size_t bytes = static_cast<std::size_t>(rows > 0 ? rows : 0) * static_cast<std::size_t>(cols > 0 ? cols : 0) *
                              static_cast<std::size_t>(elemSize);
    if (bytes == 0) return 1;
    // Compares bits and not values: 0.0 and -0.0 differ, while two NaNs with the same bits are
    // equal.
    return std::memcmp(data, o.data, bytes) == 0 ? 1 : 0;
}

void ZMat::zero()
{
    if (data) std::memset(data, 0, storageBytes(*this));
}

unsigned int ZMat::fetchU(int r, int c) const { return toU(realOf(*this, r, c)); }
int ZMat::fetchI(int r, int c) const { return toI(realOf(*this, r, c)); }
float ZMat::fetchF(int r, int c) const { return toF(realOf(*this, r, c)); }
double ZMat::fetchD(int r, int c) const { return toD(realOf(*this, r, c)); }

FComplex ZMat::fetchFC(int r, int c) const
{
    // Runs first, so that type and index are already checked when the imaginary part is fetched.
    const Scalar re = realOf(*this, r, c);
    return {toF(re), zRoundToFloat(imagOf(*this, elemPtr(r, c)))};
}

DComplex ZMat::fetchDC(int r, int c) const
{
    const Scalar re = realOf(*this, r, c);
    return {toD(re), imagOf(*this, elemPtr(r, c))};
}

// A matrix without a type ignores puts (before the index check).
#define ZMAT_PUT(Name, T, Re, Im)                                                                  \
    void ZMat::put##Name(int r, int c, T v)                                                        \
    {                                                                                              \
        if (zmat_detail::typeIndex(type) < 0) return;                                              \
        writeElem(elemPtr(r, c), type, Re, Im);                                                    \
    }
// Real setters pass an integer zero as the imaginary part, which only complex targets store. A
// double put into an integer matrix goes through the truncating conversion.
ZMAT_PUT(U, unsigned int, fromU(v), fromI(0))
ZMAT_PUT(I, int, fromI(v), fromI(0))
ZMAT_PUT(F, float, fromD(v), fromI(0))
ZMAT_PUT(D, double, fromD(v), fromI(0))
ZMAT_PUT(FC, FComplex, fromD(v.re), fromD(v.im))
ZMAT_PUT(DC, DComplex, fromD(v.re), fromD(v.im))
#undef ZMAT_PUT

#define ZMAT_COPY_DATA(Name, T, Code)                                                              \
    void ZMat::copyData##Name(const T* src)                                                        \
    {                                                                                              \
        ZASSERT(type == Code);                                                                     \
        if (storageBytes(*this) > 0) std::memcpy(data, src, storageBytes(*this));                  \
    }                                                                                              \
    void ZMat::copy##Name(const T* src, int r, int c)                                              \
    {                                                                                              \
        if (rows != r || cols != c || type != Code || (r > 0 && c > 0 && !data)) alloc(r, c, Code); \
        copyData##Name(src);                                                                       \
    }
ZMAT_COPY_DATA(U, unsigned int, zmatU32)
ZMAT_COPY_DATA(I, int, zmatS32)
ZMAT_COPY_DATA(F, float, zmatF32)
ZMAT_COPY_DATA(D, double, zmatF64)
ZMAT_COPY_DATA(FC, FComplex, zmatC32)
ZMAT_COPY_DATA(DC, DComplex, zmatC64)
#undef ZMAT_COPY_DATA

void ZMat::copyDataRow(const ZMat& src, int srcRow, int dstRow)
{
    // Row counts may differ. Equal types allow a plain byte copy, done one element at a time
    // because neighbours in a row lie colStride bytes apart.
    ZASSERT(type == src.type && cols == src.cols);
    for (int c = 0; c < cols; ++c) std::memcpy(elemPtr(dstRow, c), src.elemPtr(srcRow, c), static_cast<std::size_t>(elemSize));
}

void ZMat::growCol(const ZMat& rightMat)
{
    ZASSERT(type == 0 || type == rightMat.type);
    grow(*this, rightMat, false);
}

void ZMat::growRow(const ZMat& botMat)
{
    ZASSERT(type == 0 || type == botMat.type);
    grow(*this, botMat, true);
}

void ZMat::growCol(double v)
{
    // The 1 x 1 matrix is zmatF64, so this matrix must be of that type or have none. Adding 5.0 to
    // a 3 x 1 matrix gives a second column of 5, 0, 0.
    ZMat one(1, 1, zmatF64);
    one.getD(0, 0) = v;
    growCol(one);
}

void ZMat::growRow(double v)
{
    ZMat one(1, 1, zmatF64);
    one.getD(0, 0) = v;
    growRow(one);
}

void ZMat::flipOrder()
{
    const std::size_t bytes = storageBytes(*this);
    if (bytes == 0) return;
    // The whole block is copied first, since writing in the new order would overwrite elements not
    // yet moved. In a 2 x 3 matrix, element (1, 0) goes from position 1 to 1 * 3 + 0 = 3, after
    // which elemPtr(1, 0) reaches the former (0, 1).
    std::string temp(data, bytes);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            std::memcpy(data + (static_cast<std::size_t>(r) * cols + c) * elemSize,
                        temp.data() + static_cast<std::size_t>(c) * colStride + static_cast<std::size_t>(r) * elemSize,
                        static_cast<std::size_t>(elemSize));
}

void ZMat::normalizeColumnsSumOne()
{
    if (type != zmatU32 && type != zmatS32 && type != zmatF32 && type != zmatF64) ZASSERT(0);
    for (int c = 0; c < cols; ++c) {
        double sum = 0.0;
        for (int r = 0; r < rows; ++r) sum += fetchD(r, c);
        if (sum == 0.0) continue;  // 0/0 would make the column NaN (or INT_MIN)
        // The sum is complete before the first write, so each element is divided by the original
        // total: 1 and 3 in a float column become 0.25 and 0.75.
        for (int r = 0; r < rows; ++r) putD(r, c, fetchD(r, c) / sum);
    }
}

void ZMat::dump() const
{
    char cell[64];
    std::string line;
    for (int r = 0; r < rows; ++r) {
        line.clear();
        for (int c = 0; c < cols; ++c) {
            // Goes through fetchD(), so a complex element shows its real part only and an unknown
            // type fails the assertion.
            std::snprintf(cell, sizeof cell, "%+3.2le ", fetchD(r, c));
            line += cell;
        }
        line += '\n';
        std::fputs(line.c_str(), stdout);
    }
}
