// Fit bounds of the rates in the rate table: defaults stored as soon as a
// row is shown, which rates get editors, and bounds moved by a rate edit.

#include <gtest/gtest.h>

#include <string>

#include "plug_pellan/_mox/ui/model/rate_bounds.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/model/rate_table_fixture.h"

namespace {

// Tests load a reaction, then either rebuild the rate table directly or send the message an editor
// would send. Results are read from two places: the bounds in the fit configuration, keyed by the
// rate's name plus L or U, and the editor widgets, which carry the same name with a trailing 0.
// The fixture's bound() returns -12345 for a key that is not stored, so that number in an
// expectation means no bound exists.
class RateBoundsTest : public ratetest::RateTableTest {
protected:
    void SetUp() override
    {
        RateTableTest::SetUp();
        // Written straight into the session state, so no message is handled and no table is built
        // yet; a test can set its rates before the first row is shown.
        mox::session::stateOf(theSession()).viewOptions.rateBoundariesDisplay = 1;
    }
};

TEST_F(RateBoundsTest, ShownRowStoresDefaultsThatNeverInvertOrPin)
{
    struct Case {
        double rate;
        double lower, upper;
        // The lower editor's reach.
        double lowerRangeLow;
    };
    // The default span is zero to 1000 times the rate, on the rate's side of zero: 5 gives 0 to
    // 5000, and -2 gives -2000 to 0. A rate of 0 would give 0 to 0 and pin the fit, so its upper
    // bound is 1e15 instead.
    for (const Case& c : {Case{5.0, 0.0, 5000.0, 0.0}, Case{0.0, 0.0, 1e15, 0.0}, Case{-2.0, -2000.0, 0.0, -1e15}}) {
        loadModel("A = B");
        // The cases share the keys k+1L and k+1U, and a stored bound wins over a default, so what
        // an earlier case stored must go first.
        documentForInPlaceEdits().fitSetup.config.parameterBounds.clear();
        setRate(0, c.rate, 0);
        linkedReactionRatesTableCreate(fullPanel, false);
        EXPECT_EQ(bound("k+1L"), c.lower) << c.rate;
        EXPECT_EQ(bound("k+1U"), c.upper) << c.rate;
        ZUI* upper = named("k+1U0");
        ZUI* lower = named("k+1L0");
        ASSERT_TRUE(upper && lower);
        EXPECT_EQ(upper->getD("val"), c.upper);
        EXPECT_EQ(lower->getD("val"), c.lower);
        // The rate is where the two editors meet: upper starts at it and lower ends at it, so
        // neither can be dragged across the other.
        EXPECT_EQ(upper->getD("rangeLow"), c.rate);
        EXPECT_EQ(upper->getD("rangeHigh"), 1e15);
        EXPECT_EQ(lower->getD("rangeLow"), c.lowerRangeLow) << c.rate;
        EXPECT_EQ(lower->getD("rangeHigh"), c.rate);
        EXPECT_STREQ(upper->getS("sendMsgOnEditComplete"), "type=Mox_RateBoundaryEdit name=k+1U");
    }
}

TEST_F(RateBoundsTest, StoredBoundsStayEvenMinusOne)
{
    loadModel("A = B");
    setRate(0, 5.0, 0);
    // -1 is an ordinary bound; a lookup that took it to mean "nothing stored" would replace it
    // with the default 0.
    theSession().apply(mox::session::SetFitParamBound{"k+1L", -1.0});
    theSession().apply(mox::session::SetFitParamBound{"k+1U", 50.0});
    linkedReactionRatesTableCreate(fullPanel, false);
    EXPECT_EQ(bound("k+1L"), -1.0);
    EXPECT_EQ(bound("k+1U"), 50.0);
    EXPECT_EQ(named("k+1L0")->getD("val"), -1.0);
    // For a rate of 5 the lower editor normally reaches down to 0, so its range has to widen to
    // hold the stored -1.
    EXPECT_LE(named("k+1L0")->getD("rangeLow"), -1.0);
    // The reverse rate had none: it gets its defaults.
    EXPECT_EQ(bound("k-1U"), 1000.0 * rate(1).value);
}

TEST_F(RateBoundsTest, EditorsGoToUngroupedRatesAndTheFirstOfEachGroup)
{
    // Three reactions give six rates, indexed forward then reverse: 0 is k+1, 1 is k-1, up to 5
    // for k-3.
    loadModel("A = B\nB = C\nC = D");
    // Group 1 links nothing and has no bounds; groups past 255 count like any other.
    setRate(0, 1.0, 1);
    setRate(1, 1.0, 4);
    setRate(2, 1.0, 4);
    setRate(3, 1.0, 300);
    setRate(4, 1.0, 0);
    setRate(5, 1.0, 300);
    linkedReactionRatesTableCreate(fullPanel, false);
    // k-1 and k+2 share group 4 and k-2 and k-3 share group 300, so the lower index of each pair
    // gets the editors; k+3 has no group and gets its own.
    for (const auto& [name, present] : std::vector<std::pair<std::string, bool>>{
             {"k+1", false}, {"k-1", true}, {"k+2", false}, {"k-2", true}, {"k+3", true}, {"k-3", false}}) {
        EXPECT_EQ(named(name + "U0") != nullptr, present) << name;
        EXPECT_EQ(named(name + "L0") != nullptr, present) << name;
        EXPECT_EQ(bound(name + "U") != -12345.0, present) << name;
    }
}

TEST_F(RateBoundsTest, RateEditedPastABoundMovesIt)
{
    loadModel("A = B");
    setRate(0, 5.0, 0);
    linkedReactionRatesTableCreate(fullPanel, false);
    struct Step {
        const char* message;
        double rate;
        double lower, upper;
    };
    // The steps build on each other. 7000 passes the default upper bound of 5000 and lifts it,
    // going back to 3 does not lower it again, and 9000 sent with twiddle=1 moves nothing.
    for (const Step& s : {Step{"val=7000 oldval=5", 7000.0, 0.0, 7000.0}, Step{"val=3 oldval=7000", 3.0, 0.0, 7000.0},
                          Step{"val=9000 oldval=3 twiddle=1", 9000.0, 0.0, 7000.0}}) {
        // The message reports an edit already made, so the new value is in the model before the
        // handler runs.
        rate(0).value = s.rate;
        send((std::string("type=Mox_RateValueEdit which=0 ") + s.message).c_str());
        EXPECT_EQ(bound("k+1L"), s.lower) << s.message;
        EXPECT_EQ(bound("k+1U"), s.upper) << s.message;
        EXPECT_EQ(named("k+1U0")->getD("val"), s.upper) << s.message;
    }
    // Below the lower bound.
    theSession().apply(mox::session::SetFitParamBound{"k+1L", 2.0});
    rate(0).value = 1.0;
    send("type=Mox_RateValueEdit which=0 val=1 oldval=9000");
    EXPECT_EQ(bound("k+1L"), 1.0);
    EXPECT_EQ(named("k+1L0")->getD("val"), 1.0);
}

TEST_F(RateBoundsTest, BoundEditAndDisplaySwitch)
{
    loadModel("A = B");
    send("type=Mox_RateBoundaryEdit name=k-1U val=0.25");
    EXPECT_EQ(bound("k-1U"), 0.25);
    // Without a name there is no bound to set; the messages after it show that handling carries
    // on.
    send("type=Mox_RateBoundaryEdit val=3");
    send("type=Mox_rateBoundariesDisplay val=0");
    EXPECT_EQ(theViewOptions().rateBoundariesDisplay, 0);
    EXPECT_EQ(named("k+1U0"), nullptr);
    // The table has not yet been shown with bounds, and the edit above stored only k-1U, so k+1U
    // is still absent until the display is switched on.
    EXPECT_EQ(bound("k+1U"), -12345.0);
    send("type=Mox_rateBoundariesDisplay val=1");
    EXPECT_NE(named("k+1U0"), nullptr);
    EXPECT_EQ(bound("k+1U"), 1000.0 * rate(0).value);
}

}  // namespace
