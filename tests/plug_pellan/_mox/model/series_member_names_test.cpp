// Series members named by the value their series varies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/series_member_names.h"

namespace {

TEST(SeriesMemberNames, MembersAreNamedByTheirSeriesValueAndExperimentsAloneAreNot)
{
    kinetics::System m = kinetics::simtest::makeModel("L = B", {{1.0}}, {"B", "L"});
    const int reagent = kinetics::simtest::speciesIndex(m, "L");
    // An experiment outside a series still yields one entry, an empty name, so the list matches
    // the number of experiments.
    EXPECT_EQ(mox::seriesMemberNames(m, 0, "uM"), std::vector<std::string>{""});
    EXPECT_FALSE(mox::seriesMemberValue(m, 0, "uM"));

    mox::createSeries(m, 0, 3, reagent, 0, 0);
    // Copies of the master vary nothing yet: no member has a value of its own.
    EXPECT_EQ(mox::seriesMemberNames(m, 0, "uM"), (std::vector<std::string>{"", "", ""}));
    // The master comes first in this list, so it receives the value 1.
    const std::vector<int> members = kinetics::getSeriesExperimentIndices(m, 0, false);
    const double values[] = {1, 2.5, 0.000125};
    // Different starting amounts make L the quantity that the series varies, and only then do the
    // members get names.
    for (std::size_t k = 0; k < members.size(); ++k) mox::setInitialCondition(m, members[k], 0, reagent, values[k]);
    // The two escaped bytes are the micro sign in UTF-8; the unit goes into the name unchanged.
    // The smallest value stays in plain decimals, not as 1.25e-04.
    EXPECT_EQ(mox::seriesMemberNames(m, 0, "\xC2\xB5M"),
              (std::vector<std::string>{"L = 1 \xC2\xB5M", "L = 2.5 \xC2\xB5M", "L = 0.000125 \xC2\xB5M"}));
    // Asked through a member, the same series.
    EXPECT_EQ(mox::seriesMemberNames(m, members[2], "uM").front(), "L = 1 uM");
    const auto third = mox::seriesMemberValue(m, members[2], "uM");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->symbol, "L");
    EXPECT_DOUBLE_EQ(third->value, 0.000125);
    EXPECT_EQ(mox::seriesMemberName({"T", 298.15, "K"}), "T = 298.15 K");
    // An empty unit leaves no blank at the end.
    EXPECT_EQ(mox::seriesMemberName({"Solvent", 2, ""}), "Solvent = 2");
}

}  // namespace
