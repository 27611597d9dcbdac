// Labels and rows of the minimal interface's reaction-times table, and the
// dialog's height.

#include "plug_pellan/_mox/panels/dialogs/reaction_times_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetics/model/system.h"
#include "plug_pellan/_mox/panels/dialogs/reaction_times_fixture.h"
#include "plug_pellan/_mox/panels/dialogs/minimal_ui_height.h"

namespace {

using dialogtest::experimentWithSteps;

using mox::panels::reactionTimeLabel;

// True when every multi-byte sequence of the text is whole.
bool wholeUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

TEST(ReactionTimeLabel, CutsNameAndSuffixToTheColumn)
{
    const std::string forty(40, 'x');
    const std::string thirty(30, 'n');
    struct Case {
        std::string name;
        int step;
        int count;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Stopped flow", 0, 1, "Stopped flow"},
        {"Stopped flow", 0, 3, "Stopped flow Step 1"},
        {"Stopped flow", 2, 3, "Stopped flow Step 3"},
        {"", 1, 2, " Step 2"},
        {"", 0, 1, ""},
        // One trailing blank goes, a second stays.
        {"Jump ", 0, 1, "Jump"},
        {"Jump\t", 1, 2, "Jump Step 2"},
        {"Jump  ", 0, 2, "Jump  Step 1"},
        // Forty characters: cut to 31, no room left for the suffix.
        {forty, 0, 1, std::string(31, 'x')},
        {forty, 1, 2, std::string(31, 'x')},
        // The suffix is cut to what remains of the 31.
        {std::string(25, 'a'), 9, 12, std::string(25, 'a') + " Step "},
        {thirty, 0, 2, thirty + " "},
        // The cut lands on a blank, which then goes too.
        {std::string(30, 'b') + " tail", 0, 2, std::string(30, 'b') + " "},
        {std::string(10, 'c'), 10, 11, std::string(10, 'c') + " Step 11"},
    };
    for (const Case& c : cases) {
        const std::string label = reactionTimeLabel(c.name, c.step, c.count);
        EXPECT_EQ(label, c.expected) << "name '" << c.name << "' step " << c.step << " of " << c.count;
        EXPECT_LE(label.size(), mox::panels::kReactionTimeLabelMaxBytes);
    }
}

TEST(ReactionTimeLabel, NeverCutsInsideACharacter)
{
    // Two-byte letters: the 31st byte is the first half of the 16th.
    std::string greek;
    for (int i = 0; i < 20; ++i) greek += "\xce\xb1";  // U+03B1
    // Three-byte signs after two ASCII bytes: byte 31 is the middle of the 10th.
    std::string signs = "ab";
    for (int i = 0; i < 12; ++i) signs += "\xe2\x86\x92";  // U+2192
    // Four-byte signs after two ASCII bytes: byte 31 begins the 8th, which does not fit.
    std::string wide = "ab";
    for (int i = 0; i < 9; ++i) wide += "\xf0\x9f\x98\x80";  // U+1F600

    EXPECT_EQ(reactionTimeLabel(greek, 0, 1), greek.substr(0, 30));
    EXPECT_EQ(reactionTimeLabel(signs, 0, 1), signs.substr(0, 29));
    EXPECT_EQ(reactionTimeLabel(wide, 0, 1), wide.substr(0, 30));
    // The suffix fills the room the cut left.
    EXPECT_EQ(reactionTimeLabel(greek, 0, 2), greek.substr(0, 30) + " ");
    EXPECT_EQ(reactionTimeLabel(signs, 4, 5), signs.substr(0, 29) + " S");
    for (const std::string& name : {greek, signs, wide})
        for (int count : {1, 2})
            EXPECT_TRUE(wholeUtf8(reactionTimeLabel(name, 0, count))) << name;
}

TEST(ReactionTimeRows, OneRowPerStepOfEachExperimentOutsideASeries)
{
    kinetics::System model;
    model.experiments.push_back(experimentWithSteps("Rapid", -1, {1.0}));
    model.experiments.push_back(experimentWithSteps("Series", -1, {1.0, 2.0}));
    model.experiments.push_back(experimentWithSteps("Series", 7, {1.0, 2.0}));  // a member: no rows
    model.experiments.push_back(experimentWithSteps(nullptr, -1, {0.5, 0.5, 0.5}));

    const std::vector<mox::panels::ReactionTimeRow> rows = mox::panels::reactionTimeRows(model);
    struct Want {
        int experiment;
        int mixstep;
        const char* label;
    };
    const std::vector<Want> want = {{0, 0, "Rapid"},         {1, 0, "Series Step 1"}, {1, 1, "Series Step 2"},
                                    {3, 0, " Step 1"},       {3, 1, " Step 2"},       {3, 2, " Step 3"}};
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].experiment, want[i].experiment) << i;
        EXPECT_EQ(rows[i].mixstep, want[i].mixstep) << i;
        EXPECT_EQ(rows[i].label, want[i].label) << i;
    }
    EXPECT_TRUE(mox::panels::reactionTimeRows(kinetics::System{}).empty());
}

TEST(MinimalUIHeight, SeventeenPixelLinesWithFiveExtraAndAdjustmentsAtFifteenPointTwo)
{
    EXPECT_EQ(mox::panels::minimalUIHeight(0), 85);
    EXPECT_EQ(mox::panels::minimalUIHeight(12), 289);
    EXPECT_FLOAT_EQ(mox::panels::minimalUIHeightAdjusted(289.f, 5), 365.f);
    EXPECT_FLOAT_EQ(mox::panels::minimalUIHeightAdjusted(365.f, -5), 289.f);
}

}  // namespace
