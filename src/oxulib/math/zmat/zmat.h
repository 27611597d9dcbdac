#pragma once
// ZMat: the base library's dense two-dimensional matrix. Public fields, a
// run-time element type, one zero-filled column-major block of storage;
// preconditions are fatal assertions. Element (row, col) lies at byte
// col * colStride + row * elemSize. Storage of one matrix stays below 2^31
// bytes. A matrix is used by one thread at a time.

#include <cstddef>
#include <cstdio>

#include "oxulib/debug/zassert.h"
#include "primitives/zmat_image.h"

struct FComplex {
    float re;
    float im;
};

struct DComplex {
    double re;
    double im;
};

enum {
    zmatU32 = xcore::zmat_image::kTypeU32,
    zmatS32 = xcore::zmat_image::kTypeS32,
    zmatF32 = xcore::zmat_image::kTypeF32,
    zmatF64 = xcore::zmat_image::kTypeF64,
    zmatC32 = xcore::zmat_image::kTypeC32,
    zmatC64 = xcore::zmat_image::kTypeC64,
};

// CSV type words, indexed by type code minus 101.
extern const char* const zmatTypeStrings[6];

// flags bit 0: the storage is borrowed and never freed by the matrix.
inline constexpr int zmatFlagBorrowed = 1;

struct ZMat {
    int rows = 0;
    int cols = 0;
    int type = 0;
    int elemSize = 0;
    int colStride = 0;
    int flags = 0;
    char* data = nullptr;

    ZMat() = default;
    ZMat(int rows, int cols, int type);
    // The source must have a type.
    ZMat(const ZMat& src);
    ZMat(ZMat&& src) noexcept;
    // Copies (an empty source empties this one); onto itself does nothing.
    ZMat& operator=(const ZMat& src);
    ZMat& operator=(ZMat&& src) noexcept;
    ~ZMat();

    // New zero-filled storage; the old contents are never kept.
    void alloc(int rows, int cols, int type);
    // As alloc, but the storage is left unset: for callers that overwrite every byte.
    void allocUninitialized(int rows, int cols, int type);
    void clear();
    void copy(const ZMat& src);
    int binaryCompare(const ZMat& other) const;
    void zero();
    // Exchanges every field with another matrix.
    void swap(ZMat& other) noexcept;

    // ---- typed access (no type check) --------------------------------------
    char* elemPtr(int row, int col) const
    {
        ZASSERT(row >= 0 && row < rows && col >= 0 && col < cols);
        return data + static_cast<std::ptrdiff_t>(col) * colStride + static_cast<std::ptrdiff_t>(row) * elemSize;
    }
    unsigned int& getU(int row, int col) { return *reinterpret_cast<unsigned int*>(elemPtr(row, col)); }
    int& getI(int row, int col) { return *reinterpret_cast<int*>(elemPtr(row, col)); }
    float& getF(int row, int col) { return *reinterpret_cast<float*>(elemPtr(row, col)); }
    double& getD(int row, int col) { return *reinterpret_cast<double*>(elemPtr(row, col)); }
    FComplex& getFC(int row, int col) { return *reinterpret_cast<FComplex*>(elemPtr(row, col)); }
    DComplex& getDC(int row, int col) { return *reinterpret_cast<DComplex*>(elemPtr(row, col)); }

    // ---- converting reads (a type outside 101..106 fails "0") --------------
    unsigned int fetchU(int row, int col) const;
    int fetchI(int row, int col) const;
    float fetchF(int row, int col) const;
    double fetchD(int row, int col) const;
    FComplex fetchFC(int row, int col) const;
    DComplex fetchDC(int row, int col) const;

    // ---- converting writes (nothing on a matrix without a type) ------------
    void putU(int row, int col, unsigned int v);
    void putI(int row, int col, int v);
    void putF(int row, int col, float v);
    void putD(int row, int col, double v);
    void putFC(int row, int col, FComplex v);
    void putDC(int row, int col, DComplex v);

    // ---- bulk copies (column-major sources) --------------------------------
    void copyDataU(const unsigned int* src);
    void copyDataI(const int* src);
    void copyDataF(const float* src);
    void copyDataD(const double* src);
    void copyDataFC(const FComplex* src);
    void copyDataDC(const DComplex* src);
    void copyU(const unsigned int* src, int rows, int cols);
    void copyI(const int* src, int rows, int cols);
    void copyF(const float* src, int rows, int cols);
    void copyD(const double* src, int rows, int cols);
    void copyFC(const FComplex* src, int rows, int cols);
    void copyDC(const DComplex* src, int rows, int cols);
    void copyDataRow(const ZMat& src, int srcRow, int dstRow);

    // ---- shape changes -----------------------------------------------------
    void growCol(const ZMat& rightMat);
    void growRow(const ZMat& botMat);
    void growCol(double v);
    void growRow(double v);
    // Rewrites the storage in row-major order; the fields stay as they were.
    void flipOrder();
    // Each column divided by its sum; a column summing to 0 stays as it is.
    void normalizeColumnsSumOne();
    // The elements, row by row, as "%+3.2le " on standard output.
    void dump() const;

    // ---- files (untrusted: a bad image gives 0 and leaves the matrix) -----
    int saveBin(const char* path) const;
    int saveBin(std::FILE* file) const;
    // A malloc'ed block: 32-bit total size, then the image. The caller frees it.
    int* saveBin() const;
    int loadBin(const char* path);
    int loadBin(std::FILE* file);
    // A block made by saveBin(); its total size is taken from its first field.
    int loadBin(const int* block);
    int loadBin(const void* block, std::size_t bytes);
    int saveCSV(const char* path) const;
    int loadCSV(const char* path);
};

// Element conversions shared by the matrix code (float to integer by the
// x86 rule: NaN or out of range gives the minimum).
namespace zmat_detail {
int typeIndex(int type);  // 0..5, or -1
}
