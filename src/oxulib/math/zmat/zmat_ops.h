#pragma once
// Free functions over ZMat: identity, dot and matrix products, transpose,
// scalar and element-wise arithmetic, row and column extraction, diagonal
// conversions, column sorting and reversal, the start of a non-negative
// factorisation. Results go into a caller-supplied matrix, re-allocated only
// when its shape or type differs. Integers wrap at 32 bits.

#include "oxulib/math/zmat/zmat.h"

// Square zmatF64: zeros with a diagonal of 1.
void zmatIdentity(ZMat& mat);
// Two row vectors or two column vectors (not complex), summed in double.
double zmatDot(ZMat& lft, ZMat& rgt);
// result = lft x rgt, each element summed over k in increasing order; the
// result must be distinct from the operands.
void zmatMul(ZMat& lft, ZMat& rgt, ZMat& result);
void zmatTranspose(ZMat& src, ZMat& result);
void zmatScalarMul(ZMat& src, double scalar, ZMat& result);
// Element by element; the result may be one of the operands. Integer
// division by 0 gives 0 and INT_MIN / -1 gives INT_MIN.
void zmatElemMul(ZMat& lft, ZMat& rgt, ZMat& result);
void zmatElemDiv(ZMat& lft, ZMat& rgt, ZMat& result);
void zmatAdd(ZMat& lft, ZMat& rgt, ZMat& result);
void zmatSub(ZMat& lft, ZMat& rgt, ZMat& result);
void zmatGetCol(ZMat& src, int col, ZMat& result);
void zmatGetRow(ZMat& src, int row, ZMat& result);
void zmatVectorToDiagonalMatrix(ZMat& vec, ZMat& mat);
void zmatDiagonalMatrixToVector(ZMat& mat, ZMat& vec);
// Whole columns ordered by their row-0 value (qsort: not stable).
void zmatSortColsByRow0Value(ZMat& mat);
void zmatReverseCols(ZMat& mat);
// Start values from rand(): archetypes n x p (columns summing to 1),
// coefficients p x m, a zero error matrix; adds 1e-9 to the input.
void zmatNonNegativeFactorStart(ZMat& inputMat, ZMat& archtypeMat, ZMat& coefMat, ZMat& errorMat, int p);
// No update step is defined: always a fatal assertion.
void zmatNonNegativeFactorIterate(ZMat& inputMat, ZMat& archtypeMat, ZMat& coefMat, ZMat& errorMat);
