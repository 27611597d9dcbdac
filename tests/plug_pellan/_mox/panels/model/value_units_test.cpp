#include "plug_pellan/_mox/panels/model/value_units.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A rate constant of order n is in uM^(1 - n) / s: concentrations in uM,
// times in s.
TEST(ValueUnits, RateConstantsGoByTheReactionsOrder)
{
    struct Case {
        int r0, r1;
        const char* unit;
    };
    for (const Case& c : {Case{-1, -1, "\xB5M/s"}, Case{0, -1, "1/s"}, Case{-1, 2, "1/s"}, Case{0, 1, "1/(\xB5M s)"},
                          Case{3, 3, "1/(\xB5M s)"}}) {
        kinetics::Reaction reaction;
        reaction.reactant0 = c.r0;
        reaction.reactant1 = c.r1;
        reaction.product0 = 4;
        EXPECT_EQ(mox::panels::rateConstantUnit(mox::panels::reactionOrder(reaction)), c.unit) << c.r0 << " " << c.r1;
    }
    EXPECT_EQ(mox::panels::rateConstantUnit(3), "1/(\xB5M\xB2 s)");
    EXPECT_EQ(mox::panels::rateConstantUnit(5), "1/(\xB5M^4 s)");
    EXPECT_EQ(mox::panels::unitSuffix(mox::panels::kTimeUnit), " s");
}

// By name, from the model's reactions: E + S = ES has a second-order k+1 and
// a first-order k-1; other names and pairs the model lacks have none.
TEST(ValueUnits, RateUnitsByName)
{
    kinetics::System model;
    model.reactions = {kinetics::Reaction{0, 1, 2, -1}, kinetics::Reaction{2, -1, 0, 1}};
    struct Case {
        const char* name;
        const char* unit;
    };
    for (const Case& c : {Case{"k+1", "1/(\xB5M s)"}, Case{"k-1", "1/s"}, Case{"k+2", ""}, Case{"k+0", ""},
                          Case{"k+1x", ""}, Case{"A0", ""}, Case{"c1", ""}})
        EXPECT_EQ(mox::panels::rateConstantUnitOf(model, c.name), c.unit) << c.name;
}

}  // namespace
