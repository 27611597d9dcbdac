// Pausing the calculation: the button's look and the replay on resume.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "plug_pellan/_mox/panels/frame/calculation_resume.h"

namespace {

using mox::panels::resumeReplayOrder;

// Entries are experiment numbers, but -1 stands for everything: in {2, -1} it swallows the 2, so
// nothing is replayed twice. Other negative values get no such treatment; -2 stays in the list and
// merely sorts before 4.
TEST(CalculationResume, ReplaysEachExperimentOnceInAscendingOrderOrEverythingOnce)
{
    EXPECT_EQ(resumeReplayOrder({3, 1}), (std::vector<int>{1, 3}));
    EXPECT_EQ(resumeReplayOrder({2, -1}), (std::vector<int>{-1}));
    EXPECT_EQ(resumeReplayOrder({-2, 4}), (std::vector<int>{-2, 4}));
    EXPECT_TRUE(resumeReplayOrder({}).empty());
}

TEST(CalculationResume, TheButtonOffersTheOtherState)
{
    // The argument says whether the calculation is paused now, and the label names what a press
    // would do next, so true reads "Resume".
    EXPECT_EQ(mox::panels::calculationToggleLook(true).text, "Resume");
    EXPECT_EQ(mox::panels::calculationToggleLook(true).buttonColor, "buttonGreen");
    EXPECT_EQ(mox::panels::calculationToggleLook(false).text, "Pause");
    EXPECT_EQ(mox::panels::calculationToggleLook(false).buttonColor, "buttonYellow");
}

}  // namespace
