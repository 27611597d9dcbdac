/*
 * Exercises how editing one rate carries the rest of its link group along, and how pKa and off
 * rate convert into each other. A link test sets values and groups, takes a snapshot with
 * collectParameterLinkInfo, writes the edited value into the model and then asks linkedGroupValues
 * for the other members' new values. The order matters, because the snapshot supplies the group
 * membership and the values to restore when the old value was zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/parameters/parameter_queries.h"
#include "plug_pellan/_mox/model/parameter_links.h"

namespace {

using mox::ParameterLinkInfo;

// Three pairs: k+1, k-1, k+2, k-2, k+3, k-3.
kinetics::System threePairs(int rateDependType = -1)
{
    return kinetics::simtest::makeModel("A = B\nB = C\nC = D", {{1.0}}, {"A"}, rateDependType);
}

kinetics::ParameterInfo& param(kinetics::System& model, const std::string& name)
{
    kinetics::ParameterInfo* p = kinetics::findParameterByName(model, name);
    EXPECT_NE(p, nullptr) << name;
    return *p;
}

void setRate(kinetics::System& model, const std::string& name, double value, int group)
{
    kinetics::ParameterInfo& p = param(model, name);
    p.value = value;
    p.group = group;
}

// Comparing as a map makes the expectations independent of the order in which members are
// returned; a name returned twice would keep only its last value.
std::map<std::string, double> asMap(const std::vector<mox::session::NamedValue>& values)
{
    std::map<std::string, double> out;
    for (const auto& v : values) out[v.name] = v.value;
    return out;
}

TEST(ParameterLinks, SnapshotHoldsRatesAndExponentsOfGroupsAboveOne)
{
    kinetics::System model = threePairs(static_cast<int>(kinetics::CoefficientType::Temperature));
    setRate(model, "k+1", 2.0, 2);
    setRate(model, "k-2", 4.0, 2);
    setRate(model, "k+3", 8.0, 30);
    setRate(model, "k-3", 9.0, 1);
    setRate(model, "k-1", 5.0, 0);
    kinetics::ParameterInfo* ea =
        kinetics::getRateCoefficients(model, 1, kinetics::CoefficientType::Temperature).second;
    ASSERT_NE(ea, nullptr);
    ea->group = 3;
    ea->value = 40.0;

    const ParameterLinkInfo info = mox::collectParameterLinkInfo(model);
    // The four entries are k+1, k-2, k+3 and the temperature coefficient; k-3 in group 1 and k-1
    // in group 0 stay out, since only groups above 1 link.
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info.at("k+1").group, 2);
    EXPECT_EQ(info.at("k+1").value, 2.0);
    EXPECT_EQ(info.at("k-2").group, 2);
    EXPECT_EQ(info.at("k+3").group, 30);
    EXPECT_EQ(info.at(ea->name).group, 3);
    EXPECT_EQ(info.at(ea->name).value, 40.0);
}

TEST(ParameterLinks, GroupMembersFollowTheEditedOne)
{
    struct Case {
        const char* what;
        // Model values after the editor wrote the new value of k+1.
        double k1, k2, k3;
        // The factor is newValue / oldValue, applied to what the model holds now: 3 / 1.5 = 2
        // turns 5 into 10 and 7 into 14. With an old value of 0 no such ratio exists, so the
        // snapshot is used: 1 / 2 = 0.5 turns 4 into 2 and 8 into 4.
        double oldValue, newValue;
        std::map<std::string, double> expected;
    };
    // Snapshot: k+1 = 2, k-2 = 4, k+3 = 8, all in group 30 (above the selector's states).
    const std::vector<Case> cases = {
        {"doubling doubles the others", 4.0, 4.0, 8.0, 2.0, 4.0, {{"k-2", 8.0}, {"k+3", 16.0}}},
        {"scales current values, not the snapshot", 3.0, 5.0, 7.0, 1.5, 3.0, {{"k-2", 10.0}, {"k+3", 14.0}}},
        {"from 0: restored, then scaled by the snapshot", 1.0, 0.0, 3.0, 0.0, 1.0, {{"k-2", 2.0}, {"k+3", 4.0}}},
        {"negative old value moves nothing", -1.0, 4.0, 8.0, -2.0, -1.0, {}},
        {"unchanged factor moves nothing", 2.0, 4.0, 8.0, 2.0, 2.0, {}},
    };
    for (const Case& c : cases) {
        kinetics::System model = threePairs();
        setRate(model, "k+1", 2.0, 30);
        setRate(model, "k-2", 4.0, 30);
        setRate(model, "k+3", 8.0, 30);
        setRate(model, "k-1", 100.0, 0);
        ParameterLinkInfo info = mox::collectParameterLinkInfo(model);
        // A member the model no longer has is left out.
        info["k+9"] = {30, 1.0};
        param(model, "k+1").value = c.k1;
        param(model, "k-2").value = c.k2;
        param(model, "k+3").value = c.k3;
        EXPECT_EQ(asMap(mox::linkedGroupValues(model, info, "k+1", c.oldValue, c.newValue)), c.expected) << c.what;
    }
}

TEST(ParameterLinks, OldValueZeroWithZeroSnapshotOnlyRestores)
{
    kinetics::System model = threePairs();
    setRate(model, "k+1", 0.0, 5);
    setRate(model, "k-1", 6.0, 5);
    const ParameterLinkInfo info = mox::collectParameterLinkInfo(model);
    param(model, "k-1").value = 1.0;
    param(model, "k+1").value = 3.0;
    // Both the old value and the snapshot of k+1 are 0, so no factor can be formed: k-1 returns to
    // its snapshot value 6 and is not scaled by the new 3.
    const std::map<std::string, double> restored = {{"k-1", 6.0}};
    EXPECT_EQ(asMap(mox::linkedGroupValues(model, info, "k+1", 0.0, 3.0)), restored);
}

TEST(ParameterLinks, UnlinkedOrUnknownNamesMoveNothing)
{
    kinetics::System model = threePairs();
    setRate(model, "k+1", 2.0, 2);
    setRate(model, "k-1", 3.0, 2);
    setRate(model, "k+2", 5.0, 1);
    ParameterLinkInfo info = mox::collectParameterLinkInfo(model);
    // k+2 sits in group 1 and is absent from the snapshot, so it yields an empty list just like an
    // unknown name.
    EXPECT_TRUE(mox::linkedGroupValues(model, info, "k+2", 5.0, 10.0).empty());
    EXPECT_TRUE(mox::linkedGroupValues(model, info, "nothing", 5.0, 10.0).empty());
    // Another group is untouched.
    setRate(model, "k-3", 7.0, 4);
    // Taken again because the first snapshot predates the new group of k-3; only k-1 then follows,
    // 3 x 2 = 6.
    info = mox::collectParameterLinkInfo(model);
    const std::map<std::string, double> doubled = {{"k-1", 6.0}};
    EXPECT_EQ(asMap(mox::linkedGroupValues(model, info, "k+1", 2.0, 4.0)), doubled);
}

// A drag as the value editor reports it: each step rounded to three digits,
// old and new value sent as text and read back, the group moved each time.
TEST(ParameterLinks, RatiosHoldOverHundredsOfDragSteps)
{
    kinetics::System model = threePairs();
    // Values as a fit leaves them, not round numbers.
    setRate(model, "k+1", 1.2345678912345, 7);
    setRate(model, "k-1", 0.98765432109876, 7);
    setRate(model, "k+3", 31.41592653589793, 7);
    const ParameterLinkInfo info = mox::collectParameterLinkInfo(model);
    const double ratio1 = param(model, "k-1").value / param(model, "k+1").value;
    const double ratio3 = param(model, "k+3").value / param(model, "k+1").value;
    const auto viaText = [](double v) {
        char text[64];
        // Seventeen significant digits are enough to read back the identical double, so the text
        // trip itself adds no error.
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::strtod(text, nullptr);
    };
    for (int step = 0; step < 600; ++step) {
        kinetics::ParameterInfo& edited = param(model, "k+1");
        const double old = edited.value;
        // The unit of the third significant digit: for 1.2345 the floor of log10 is 0, the scale
        // 0.01 and the rounded value 1.23.
        const double scale = std::pow(10.0, std::floor(std::log10(old)) - 2.0);
        // The sine moves the value up and down by about 5 % a step at most and keeps it positive,
        // which log10 needs.
        edited.value = std::round(old * std::exp(0.05 * std::sin(step * 0.37)) / scale) * scale;
        const double next = edited.value;
        for (const auto& [name, value] : mox::linkedGroupValues(model, info, "k+1", viaText(old), viaText(next)))
            param(model, name).value = value;
    }
    const double k1 = param(model, "k+1").value;
    // Multiplying the tolerance by the ratio makes it relative, so 600 steps may shift a ratio by
    // no more than one part in 1e12.
    EXPECT_NEAR(param(model, "k-1").value / k1, ratio1, 1e-12 * ratio1);
    EXPECT_NEAR(param(model, "k+3").value / k1, ratio3, 1e-12 * ratio3);
}

TEST(ParameterLinks, PKaAndOffRateAreInverse)
{
    // pKa 7 with k_on 100: k_off = 100 x 1e6 / 1e7.
    EXPECT_DOUBLE_EQ(mox::kOffFromPKa(100.0, 7.0), 10.0);
    // Together these fix pKa = 6 + log10(k_on / k_off): 100 / 10 adds 1, equal rates add 0.
    EXPECT_DOUBLE_EQ(mox::pKaFromRates(100.0, 10.0), 7.0);
    EXPECT_DOUBLE_EQ(mox::pKaFromRates(1.0, 1.0), 6.0);
    for (const double pKa : {-2.0, 0.5, 4.75, 12.0})
        EXPECT_NEAR(mox::pKaFromRates(3.0, mox::kOffFromPKa(3.0, pKa)), pKa, 1e-12);
}

}  // namespace
