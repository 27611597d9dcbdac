// Data plot scales fitted to the data again: one plot by collection id (no reset of the
// group), or every plot with the group reset, whether the id is -1 or absent; collections
// without a plot are skipped.

#include "plug_pellan/_mox/ui/repository/repo_autoscale.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "plug_pellan/_mox/ui/support/repo_operations_fixture.h"

namespace {

using RepoAutoscale = repotest::RepoOperationsTest;

TEST_F(RepoAutoscale, OnePlotByIdOrAllWithTheGroupReset)
{
    // Times 0 .. 4 and 0 .. 2: a rescaled plot leaves the far-off 99 for its data's range.
    const int longer = collection({named("A", 5)});
    const int shorter = collection({named("B", 3)});
    collection({named("no plot")});
    const struct {
        const char* message;
        bool longerScaled, shorterScaled, reset;
    } cases[] = {
        {"type=Mox_RepoAutoscale tcId={}", false, true, false},
        {"type=Mox_RepoAutoscale tcId=-1", true, true, true},
        {"type=Mox_RepoAutoscale", true, true, true},
        {"type=Mox_RepoAutoscale tcId=4242", false, false, false},
    };
    ZUI* a = widget(fmt::format("Mox_DataPlot{}", longer).c_str(), "ZUI");
    ZUI* b = widget(fmt::format("Mox_DataPlot{}", shorter).c_str(), "ZUI");
    for (const auto& c : cases) {
        a->putF("x1", 99.f);
        b->putF("x1", 99.f);
        send(fmt::format(fmt::runtime(c.message), shorter).c_str());
        takeQueue();
        const float longerX1 = a->getF("x1", 0.f);
        const float shorterX1 = b->getF("x1", 0.f);
        EXPECT_EQ(longerX1 != 99.f, c.longerScaled) << c.message;
        EXPECT_EQ(shorterX1 != 99.f, c.shorterScaled) << c.message;
        if (c.shorterScaled) {
            EXPECT_TRUE(shorterX1 >= 2.f && shorterX1 < 4.f) << shorterX1;
        }
        if (c.longerScaled) {
            EXPECT_TRUE(longerX1 >= 4.f && longerX1 < 8.f) << longerX1;
        }
        EXPECT_EQ(find("ZUIPlot_Reset", {{"toZUIGroup", "Mox_DataPlots"}}) >= 0, c.reset) << c.message;
    }
}

}  // namespace
