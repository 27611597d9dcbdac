#pragma once
// Linear-equation solvers over a ZMat or a raw row-major array of doubles,
// by LU, singular value or QR decomposition of the NR3 kernel. Numerical
// failures follow the kernel's convention (printed text, then the int 1
// thrown); only the SVD solver's decompose turns them into 0.

#include "nr3/containers.h"
#include "oxulib/math/zmat/zmat.h"

struct LUdcmp;
struct QRdcmp;
struct SVD;

class ZMatLinEqSolver {
public:
    double* data = nullptr;  // row-major elements as the decomposition reads them
    int rows = 0;
    int cols = 0;
    ZMat rowMajorMat;        // the row-major copy when the input was not usable as it stood
    int colMajor = 0;

    virtual ~ZMatLinEqSolver() = default;
    virtual int decompose() = 0;
    // b of `rows` values, x of `cols` values.
    virtual int solve(double* b, double* x) = 0;
};

class ZMatLinEqSolver_NR3 : public ZMatLinEqSolver {
public:
    NRmatrix<double> nrMat;  // borrowing view of `data`

    // A matrix in column-major order (colMajor 1) or whose storage is already
    // row-major (colMajor 0, e.g. after flipOrder; it must outlive the solver).
    // Other element types than zmatF64 are converted into the row-major copy.
    ZMatLinEqSolver_NR3(ZMat& mat, int colMajor);
    // A row-major array of the caller (not copied); colMajor must be 0.
    ZMatLinEqSolver_NR3(double* rowMajor, int rows, int cols, int colMajor);
};

class ZMatLUSolver_NR3 : public ZMatLinEqSolver_NR3 {
public:
    LUdcmp* luDecomp = nullptr;
    // Row scales of the last factorisation, kept so that a repeated decompose
    // (one per step attempt in the stiff integrator) allocates nothing.
    NRvector<double> rowScale;

    using ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3;
    ~ZMatLUSolver_NR3() override;
    ZMatLUSolver_NR3(const ZMatLUSolver_NR3&) = delete;
    ZMatLUSolver_NR3& operator=(const ZMatLUSolver_NR3&) = delete;
    // Factorises the current contents of the matrix; after the first call the
    // existing decomposition is refilled in place.
    int decompose() final;
    // 0 without a decomposition.
    int solve(double* b, double* x) final;

private:
    bool refactorInPlace();
};

class ZMatSVDSolver_NR3 : public ZMatLinEqSolver_NR3 {
public:
    SVD* svdDecomp = nullptr;

    using ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3;
    ~ZMatSVDSolver_NR3() override;
    ZMatSVDSolver_NR3(const ZMatSVDSolver_NR3&) = delete;
    ZMatSVDSolver_NR3& operator=(const ZMatSVDSolver_NR3&) = delete;
    int decompose() override;
    int solve(double* b, double* x) override;
    // One right-hand side per column of B; X becomes cols x B.cols zmatF64.
    int solveMat(ZMat& B, ZMat& X);
    int rank();
    // A = U diag(W) Vt.
    void zmatGet(ZMat& U, ZMat& W, ZMat& Vt);
};

class ZMatQRSolver_NR3 : public ZMatLinEqSolver_NR3 {
public:
    QRdcmp* qrDecomp = nullptr;

    using ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3;
    ~ZMatQRSolver_NR3() override;
    ZMatQRSolver_NR3(const ZMatQRSolver_NR3&) = delete;
    ZMatQRSolver_NR3& operator=(const ZMatQRSolver_NR3&) = delete;
    int decompose() override;
    int solve(double* b, double* x) override;
    int solveMat(ZMat& B, ZMat& X);
};

// The singular value decomposition of A (not changed); when it fails, U, W
// and Vt are left empty.
void zmatSVD_NR3(ZMat& A, ZMat& U, ZMat& W, ZMat& Vt);
void copyNRMatToZMat(NRmatrix<double>& src, ZMat& dst);
void dump_nrmat(NRmatrix<double>& m);
