// Typing into the program's fields with real X input (xdotool on an X server
// of the test's own), at full speed and with every frame slowed down as on a
// loaded machine: the saved project shows what arrived where. Skipped
// without a display, Xvfb or xdotool.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/real_input.h"

namespace {

namespace fs = std::filesystem;

using moxtest::Document;
using moxtest::Dump;
using moxtest::Hand;

// Frames at full speed, and frames of 80 ms, in which several keys and
// clicks arrive together.
constexpr int kFrameSleeps[] = {0, 80};

double rateOf(const Document& d, int reaction)
{
    const kinetics::ParameterInfo* p = mox::getRateParameter(d.model, reaction);
    return p ? p->value : std::nan("");
}

// The open editor emptied: the cursor stands at the end of what it shows.
void clearField(const Hand& hand)
{
    hand.keys({"End"});
    hand.keys(std::vector<std::string>(14, "BackSpace"));
}

class TypedInputProgram : public moxtest::RealInputProgramTest {};

// A value typed and at once left by a click into the next cell stays in its
// own cell: the click is handled after the keys that came before it.
TEST_F(TypedInputProgram, KeysTypedJustBeforeAClickStayInTheirField)
{
    const fs::path project = save("typing.mec", {1.0});
    for (const int sleep : kFrameSleeps) {
        SCOPED_TRACE(sleep);
        Dump dump;
        const Document saved = runWithHand(
            project, "",
            [](const Hand& hand) {
                hand.click("ReactionRate0-0");
                clearField(hand);
                hand.type("2.5");
                hand.click("ReactionRate1-0");
                clearField(hand);
                hand.type("0.75");
                hand.keys({"Return"});
            },
            sleep, dump);
        EXPECT_EQ(rateOf(saved, 0), 2.5);
        EXPECT_EQ(rateOf(saved, 1), 0.75);
    }
}

}  // namespace
