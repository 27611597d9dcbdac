// What the fit option and constraint handlers decide: changes only when the
// value differs, the check boxes that follow a cascade, the group messages.

#include "plug_pellan/_mox/panels/fit/fit_options_switches.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mox::panels {
namespace {

using Texts = std::vector<std::string>;

// Checks what the fit option handlers decide, without a user interface: message lists are compared
// as exact text, and requested changes as optional values. An empty list or an empty optional
// means nothing needs to be sent. Where a change is returned, just the affected fields are set, so
// other settings are not overwritten. Integer inputs act as switches, with nonzero meaning on.
TEST(FitOptionsSwitches, OnlyChangedSwitchesAreSentInBoxLnCycleLinearOrder)
{
    struct Case {
        // The four values stand for box, ln, cycle and linear, in the order in which the messages
        // must come.
        LevmarSwitches before, after;
        Texts messages;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {}},
        {{0, 0, 0, 0}, {1, 1, 1, 0},
         {"type=ZUISet toZUI=levmarBox key=selected val=1", "type=ZUISet toZUI=levmarLn key=selected val=1",
          "type=ZUISet toZUI=levmarCycle key=selected val=1"}},
        {{1, 1, 1, 1}, {1, 0, 0, 0},
         {"type=ZUISet toZUI=levmarLn key=selected val=0", "type=ZUISet toZUI=levmarCycle key=selected val=0",
          "type=ZUISet toZUI=levmarLinear key=selected val=0"}},
        {{1, 1, 0, 1}, {1, 1, 0, 0}, {"type=ZUISet toZUI=levmarLinear key=selected val=0"}},
    };
    // Comparing whole lists also catches a message for an unchanged switch. From 1, 1, 0, 1 to 1,
    // 1, 0, 0 just the linear message may appear.
    for (const Case& c : cases) EXPECT_EQ(levmarSwitchMessages(c.before, c.after), c.messages);
}

TEST(FitOptionsSwitches, OnlyFourConstraintSwitchesExist)
{
    // The valid numbers are 0 to 3; -1 and 4 test the values just outside both ends.
    for (int which : {0, 1, 2, 3}) EXPECT_TRUE(validLevmarOption(which)) << which;
    for (int which : {-1, 4, 100}) EXPECT_FALSE(validLevmarOption(which)) << which;
}

TEST(FitOptionsSwitches, GroupsAreDisabledAndHiddenWhenEmptyElseFilledAndShown)
{
    EXPECT_EQ(cycleGroupMessages(false),
              (Texts{"type=ZUISet key=disabled val=1 toZUI=levmarCycle", "type=ZUIHide toZUIGroup=levmarCycles"}));
    // The product is updated before the group is shown, so the order of the messages matters. An
    // empty group gets no update message at all.
    EXPECT_EQ(cycleGroupMessages(true),
              (Texts{"type=ZUISet key=disabled val=0 toZUI=levmarCycle", "type=Mox_UpdateThermodynamicEqProduct",
                     "type=ZUIShow toZUIGroup=levmarCycles"}));
    EXPECT_EQ(pathGroupMessages(false),
              (Texts{"type=ZUISet key=disabled val=1 toZUI=levmarLinear", "type=ZUIHide toZUIGroup=levmarPaths"}));
    EXPECT_EQ(pathGroupMessages(true),
              (Texts{"type=ZUISet key=disabled val=0 toZUI=levmarLinear", "type=Mox_UpdatePathsEqProduct",
                     "type=ZUIShow toZUIGroup=levmarPaths"}));
}

TEST(FitOptionsSwitches, NormalisationIsTheInverseOfHomogeneousWeighting)
{
    fitting::FitConfig config;
    config.forceHomogeneous = false;
    // Normalisation is already on while homogeneous weighting is off, so 1 changes nothing, and 7
    // counts as on just like 1.
    EXPECT_FALSE(normalizeChange(config, 1));
    EXPECT_FALSE(normalizeChange(config, 7));
    auto change = normalizeChange(config, 0);
    ASSERT_TRUE(change);
    // Switching normalisation off turns homogeneous weighting on, and both values are reported
    // together.
    EXPECT_EQ(change->forceHomogeneous, std::optional<bool>(true));
    EXPECT_EQ(change->normalization, std::optional<std::int32_t>(0));

    config.forceHomogeneous = true;
    EXPECT_FALSE(normalizeChange(config, 0));
    change = normalizeChange(config, 1);
    ASSERT_TRUE(change);
    // The way back: asking for 1 while weighting is forced must clear the flag.
    EXPECT_EQ(change->forceHomogeneous, std::optional<bool>(false));
}

TEST(FitOptionsSwitches, ASpectraSwitchSetsOnlyItselfAndOnlyWhenItDiffers)
{
    fitting::FitConfig config;
    config.spectraComponentsPerExperiment = false;
    config.spectraAllowNegativeAbsorbance = true;
    config.spectraTotal3D = false;
    // Asking for the state that is already set gives no change, whether that state is on or off.
    EXPECT_FALSE(spectraSwitchChange(config, SpectraFitSwitch::AllowNegativeAbsorbance, 1));
    EXPECT_FALSE(spectraSwitchChange(config, SpectraFitSwitch::Total3D, 0));

    auto change = spectraSwitchChange(config, SpectraFitSwitch::AllowNegativeAbsorbance, 0);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->allowNegativeAbsorbance, std::optional<bool>(false));
    // The other two fields stay empty, which differs from false: false would ask for them to be
    // switched off.
    EXPECT_FALSE(change->componentsPerExperiment);
    EXPECT_FALSE(change->total3D);

    // Any nonzero value counts as on, so 2 is stored as true.
    change = spectraSwitchChange(config, SpectraFitSwitch::ComponentsPerExperiment, 2);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->componentsPerExperiment, std::optional<bool>(true));
    EXPECT_FALSE(change->allowNegativeAbsorbance);
}

TEST(FitOptionsSwitches, ProductsShowThreeDecimals)
{
    EXPECT_EQ(constraintProductText(1.0), "1.000");
    // The last digit is rounded, not cut: 0.6666 becomes 0.667. Trailing zeros stay, so 1.0 reads
    // "1.000".
    EXPECT_EQ(constraintProductText(2.0 / 3.0), "0.667");
    EXPECT_EQ(constraintProductText(12345.6789), "12345.679");
}

}  // namespace
}  // namespace mox::panels
