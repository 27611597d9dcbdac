/*
 * Exercises ViewState, which keeps view records and named integers under the ids of traces,
 * collections and matrices. collectionState and traceState create a record on first use, while the
 * has and OrNull queries only look. The touch functions insert a named integer if it is not there
 * and return a reference to the stored one. Removal works by id within one kind, and invalidation
 * drops cached bounds but keeps the records.
 */
#include "plug_pellan/_mox/session/repository_view_state.h"

#include <gtest/gtest.h>

namespace {

using mox::session::CachedPlotBounds;
using mox::session::ViewState;

TEST(RepositoryViewState, NewRecordsHaveDefaults)
{
    ViewState v;
    // Asked before collectionState(3), because that call creates the record and these answers
    // would then change.
    EXPECT_FALSE(v.hasCollectionState(3));
    EXPECT_EQ(v.collectionStateOrNull(3), nullptr);

    const auto& c = v.collectionState(3);
    EXPECT_FALSE(c.selected);
    EXPECT_EQ(c.viewMode, 0);
    EXPECT_FALSE(c.logX || c.logZ || c.singularValueScale || c.showErrorBars);
    EXPECT_EQ(c.selectedMemberId, -1);
    EXPECT_FALSE(c.cachedBounds.has_value());
    // Comparing addresses shows that the lookup returns the stored record and not a copy.
    EXPECT_EQ(v.collectionStateOrNull(3), &c);

    EXPECT_EQ(v.traceStateOrNull(4), nullptr);
    const auto& t = v.traceState(4);
    EXPECT_TRUE(t.visible);
    EXPECT_FALSE(t.highlighted);
    EXPECT_TRUE(v.hasTraceState(4));
    EXPECT_EQ(v.traceStateOrNull(4), &t);
}

TEST(RepositoryViewState, StateIsKeptBetweenCalls)
{
    ViewState v;
    auto& c = v.collectionState(7);
    c.selected = true;
    c.selectedMemberId = 12;
    // Two steps lead from 0 to 2 and the third returns to 0, so the mode runs in a cycle of three.
    for (int press = 0; press < 2; ++press)
        c.stepViewMode();
    EXPECT_EQ(v.collectionState(7).viewMode, 2);
    v.collectionState(7).stepViewMode();
    EXPECT_EQ(v.collectionState(7).viewMode, 0);
    EXPECT_TRUE(v.collectionState(7).selected);
    EXPECT_EQ(v.collectionState(7).selectedMemberId, 12);
}

TEST(RepositoryViewState, TouchKeepsExistingValue)
{
    ViewState v;
    // The last argument counts only when the key is new. Writing 0 through the reference changes
    // the stored value, so the next touch returns 0 although it passes 1, and the one passing 7
    // still returns the same address.
    std::int64_t& residual = v.touchCollectionInteger(5, "displayResidual", 1);
    EXPECT_EQ(residual, 1);
    residual = 0;
    EXPECT_EQ(v.touchCollectionInteger(5, "displayResidual", 1), 0);
    EXPECT_EQ(&v.touchCollectionInteger(5, "displayResidual", 7), &residual);
    // Other ids, other keys and other kinds are separate.
    EXPECT_EQ(v.touchCollectionInteger(6, "displayResidual", 1), 1);
    EXPECT_EQ(v.touchCollectionInteger(5, "other", 3), 3);
    EXPECT_EQ(v.touchMatrixInteger(5, "displayResidual", 9), 9);
    EXPECT_EQ(v.touchTraceInteger(5, "displayResidual", -4), -4);
}

TEST(RepositoryViewState, RemovalsTakeEveryKeyOfTheIdOnly)
{
    ViewState v;
    v.collectionState(5);
    v.collectionState(6);
    // Several keys under id 5, with entries for ids 4 and 6 on either side, expose a removal that
    // stops early or runs into a neighbour.
    for (const char* key : {"", "a", "displayResidual", "zzz"}) {
        v.touchCollectionInteger(5, key, 1);
        v.touchTraceInteger(5, key, 1);
    }
    v.touchCollectionInteger(4, "zzz", 1);
    v.touchCollectionInteger(6, "displayResidual", 1);
    v.touchCollectionInteger(6, "", 1);
    v.touchMatrixInteger(5, "displayResidual", 1);
    v.traceState(5);
    v.traceState(6);

    v.removeCollection(5);
    EXPECT_FALSE(v.hasCollectionState(5));
    EXPECT_TRUE(v.hasCollectionState(6));
    EXPECT_EQ(v.collectionIntegers,
              (ViewState::NamedIntegers{{{4, "zzz"}, 1}, {{6, ""}, 1}, {{6, "displayResidual"}, 1}}));
    // Id 5 is also in use for a matrix and for four trace integers. Removing the collection leaves
    // them alone, since the kinds do not share an id space.
    EXPECT_EQ(v.matrixIntegers.size(), 1u);
    EXPECT_EQ(v.traceIntegers.size(), 4u);
    EXPECT_TRUE(v.hasTraceState(5));

    v.removeTrace(5);
    EXPECT_TRUE(v.traceIntegers.empty());
    EXPECT_FALSE(v.hasTraceState(5));
    EXPECT_TRUE(v.hasTraceState(6));
    v.removeCollection(99); // nothing to remove
    EXPECT_EQ(v.collectionIntegers.size(), 3u);
}

TEST(RepositoryViewState, BoundsCaches)
{
    ViewState v;
    const CachedPlotBounds bounds{0, 1, 2, 3, 4, 5};
    v.collectionState(1).cachedBounds = bounds;
    v.collectionState(2).cachedBounds = bounds;
    v.collectionState(3).cachedBounds = bounds;

    v.invalidateBoundsCache(1);
    EXPECT_FALSE(v.collectionState(1).cachedBounds.has_value());
    EXPECT_EQ(v.collectionState(2).cachedBounds, bounds);
    // Invalidating an unknown id must not create a record for it, as collectionState would.
    v.invalidateBoundsCache(42);
    EXPECT_FALSE(v.hasCollectionState(42));

    v.invalidateAllBoundsCaches();
    EXPECT_FALSE(v.collectionState(2).cachedBounds.has_value());
    EXPECT_FALSE(v.collectionState(3).cachedBounds.has_value());
    // The three records survive; only their cached bounds are gone.
    EXPECT_EQ(v.collectionStates.size(), 3u);
}

TEST(RepositoryViewState, ClearEmptiesEverything)
{
    ViewState v;
    v.traceState(1);
    v.collectionState(2);
    v.touchTraceInteger(1, "k", 1);
    v.touchCollectionInteger(2, "k", 1);
    v.touchMatrixInteger(3, "k", 1);
    v.clear();
    EXPECT_TRUE(v.traceStates.empty());
    EXPECT_TRUE(v.collectionStates.empty());
    EXPECT_TRUE(v.traceIntegers.empty());
    EXPECT_TRUE(v.collectionIntegers.empty());
    EXPECT_TRUE(v.matrixIntegers.empty());
    // Returns the new default 8. A leftover entry would have answered with the 1 stored before the
    // clear.
    EXPECT_EQ(v.touchMatrixInteger(3, "k", 8), 8);
}

} // namespace
