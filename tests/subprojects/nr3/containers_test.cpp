/*
 * Pins down who owns the memory behind NRmatrix and NRvector. A container built with nrBorrow
 * works on the caller's array in place, a copy of it gets storage of its own, and a move keeps the
 * borrowing. The last test uses this to have SVD::solve deliver its answer straight into a plain
 * array.
 */
#include "nr3/containers.h"

#include <vector>

#include <gtest/gtest.h>

#include "nr3/svd.h"

namespace {

TEST(NrContainers, BorrowedStorageIsNeverFreedAndCopiesOwn)
{
    std::vector<double> caller = {1, 2, 3, 4, 5, 6};
    {
        NRmatrix<double> view(2, 3, caller.data(), nrBorrow);
        EXPECT_TRUE(view.borrowed());
        EXPECT_EQ(view[1][0], 4.0);
        view[0][2] = 30.0;  // writes the caller's memory
        NRmatrix<double> copy(view);
        EXPECT_FALSE(copy.borrowed());
        copy[0][0] = -1.0;
        // Same shape: assignment copies into the borrowed block.
        NRmatrix<double> other(2, 3, 9.0);
        view = other;
        EXPECT_TRUE(view.borrowed());
    }
    // All six are 9: the assignment overwrote the 30 written through view, and the -1 went only to
    // copy.
    EXPECT_EQ(caller, std::vector<double>(6, 9.0));

    std::vector<double> values = {1, 2, 3};
    {
        NRvector<double> view(3, values.data(), nrBorrow);
        NRvector<double> copy(view);
        copy[0] = -1.0;
        view[2] = 7.0;
        NRvector<double> moved(std::move(view));
        EXPECT_TRUE(moved.borrowed());
        // A new length replaces the view by owned storage, leaving the caller's alone.
        moved.resize(5);
        EXPECT_FALSE(moved.borrowed());
    }
    EXPECT_EQ(values, (std::vector<double>{1, 2, 7}));
}

TEST(NrContainers, EmptyShapesHaveNoStorage)
{
    NRmatrix<double> noRows(0, 4);
    EXPECT_EQ(noRows.nrows(), 0);
    EXPECT_EQ(noRows.data(), nullptr);
    NRmatrix<double> noCols(3, 0);
    EXPECT_EQ(noCols.nrows(), 3);
    EXPECT_EQ(noCols.data(), nullptr);
    NRvector<int> none(0);
    EXPECT_EQ(none.data(), nullptr);
}

TEST(NrContainers, SolveWritesIntoBorrowedCallerArrays)
{
    // The matrix is diag(2, 4), so b = (2, 8) gives x = (2 / 2, 8 / 4) = (1, 2).
    const double a[] = {2, 0, 0, 4};
    double b[] = {2, 8};
    double x[] = {0, 0};
    SVD svd(NRmatrix<double>(2, 2, a));
    const NRvector<double> bv(2, b, nrBorrow);
    NRvector<double> xv(2, x, nrBorrow);
    svd.solve(bv, xv, -1);
    EXPECT_DOUBLE_EQ(x[0], 1.0);
    EXPECT_DOUBLE_EQ(x[1], 2.0);
}

} // namespace
