// The fit panel's result actions from the session's state.

#include <gtest/gtest.h>

#include "plug_pellan/_mox/panels/fit/fit_buttons.h"

namespace {

using mox::panels::ButtonState;
using mox::panels::FitButtonInputs;
using mox::panels::fitButtonStates;

// Checks which result buttons the fit panel offers as a fit runs, finishes, is accepted or reset,
// or is reopened from a project. Each table row is one session state with the buttons expected for
// it, and one call computes them all without any window. A second test checks the rule that guards
// the accept action itself, which also depends on whether something is running.
constexpr ButtonState kHidden{true, true};
// The first flag hides a button and the second disables it.
constexpr ButtonState kUsable{false, false};
// Visible but disabled, as Accept is once the fit has been accepted while there is still something
// to revert to.
constexpr ButtonState kGreyed{false, true};

struct Case {
    const char* what;
    // Rows that give six values leave the last input, holdsModelFit, at its default.
    FitButtonInputs in;
    bool canRevert, canDiscard;
    ButtonState accept, exportFit, discard, revert;
};

// Discard needs a finished fit that has not been copied yet. Revert works with two history entries
// even after a reset, as in the row with function 0. With a single entry it also needs hand edits
// and a fit set up in this session: the accepted row with edits can revert, the saved one cannot.
// Export stays usable for a reopened model fit although nothing can be accepted.
TEST(FitButtons, StatesFollowTheFitsLifecycle)
{
    // function, setup, copied, elapsed, history, paramsDirty, holdsModelFit
    const Case cases[] = {
        {"no fit yet", {0, false, false, 0.0, 0, false}, false, false, kHidden, kHidden, kHidden, kHidden},
        {"fit running, nothing finished",
         {18, true, false, 0.0, 1, false},
         false,
         false,
         kHidden,
         kHidden,
         kHidden,
         kHidden},
        {"finished model fit", {18, true, false, 1.5, 1, false}, false, true, kUsable, kUsable, kUsable, kHidden},
        // Revert waits behind Discard, ready for after the accept.
        {"finished refit with history",
         {18, true, false, 1.5, 3, false},
         true,
         true,
         kUsable,
         kUsable,
         kUsable,
         ButtonState{true, false}},
        {"accepted, two entries", {18, true, true, 1.5, 2, false}, true, false, kGreyed, kUsable, kHidden, kUsable},
        {"accepted, one entry, hand edits",
         {18, true, true, 1.5, 1, true},
         true,
         false,
         kGreyed,
         kUsable,
         kHidden,
         kUsable},
        {"accepted, one entry, no edits",
         {18, true, true, 1.5, 1, false},
         false,
         false,
         kHidden,
         kHidden,
         kHidden,
         kHidden},
        {"reset after an edit, history left",
         {0, false, false, 1.5, 2, false},
         true,
         false,
         kGreyed,
         kUsable,
         kHidden,
         kUsable},
        {"analytic fit never reverts",
         {5, true, false, 1.5, 4, true},
         false,
         false,
         kHidden,
         kHidden,
         kHidden,
         kHidden},
        {"model fit without setup",
         {18, false, false, 1.5, 0, false},
         false,
         false,
         kHidden,
         kHidden,
         kHidden,
         kHidden},
        // The lone entry is the opened project: there is no fit to revert yet.
        {"opened project, edits", {0, false, false, 0.0, 1, true}, false, false, kHidden, kHidden, kHidden, kHidden},
        {"saved fit, edits", {18, false, false, 2.5, 1, true}, false, false, kHidden, kHidden, kHidden, kHidden},
        // A fit read from the project file: nothing to accept or revert, but its report.
        {"reopened model fit", {18, false, false, 2.5, 1, false, true}, false, false, kHidden, kUsable, kHidden,
         kHidden},
        {"reopened model fit, edits", {18, false, false, 2.5, 1, true, true}, false, false, kHidden, kUsable, kHidden,
         kHidden},
        {"reopened analytic fit", {5, false, false, 2.5, 1, false, false}, false, false, kHidden, kHidden, kHidden,
         kHidden},
        {"reopened, fit reset by a selection", {0, false, false, 2.5, 1, false, true}, false, false, kHidden, kHidden,
         kHidden, kHidden},
        {"empty history ignores dirty",
         {18, false, false, 0.0, 0, true},
         false,
         false,
         kHidden,
         kHidden,
         kHidden,
         kHidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = fitButtonStates(c.in);
        EXPECT_EQ(s.canRevert, c.canRevert);
        EXPECT_EQ(s.canDiscard, c.canDiscard);
        EXPECT_EQ(s.accept, c.accept);
        // Refine has no column of its own; it must match Accept in each state, so a change to one
        // of them has to be made to both.
        EXPECT_EQ(s.refine, c.accept);
        EXPECT_EQ(s.exportFit, c.exportFit);
        EXPECT_EQ(s.discard, c.discard);
        EXPECT_EQ(s.revert, c.revert);
    }
}

TEST(FitButtons, AcceptOnlyForAFinishedUncopiedFitWhileNothingRuns)
{
    // The one state that may be accepted. The second argument says whether something is running,
    // and that alone is enough to refuse it.
    const FitButtonInputs finished{18, true, false, 1.5, 1, false};
    EXPECT_TRUE(mox::panels::acceptAllowed(finished, false));
    EXPECT_FALSE(mox::panels::acceptAllowed(finished, true));
    // Each copy departs from the accepted state in one respect, so a failure points to the
    // condition that broke.
    FitButtonInputs copied = finished;
    copied.copied = true;
    EXPECT_FALSE(mox::panels::acceptAllowed(copied, false));
    // The elapsed time of 1.5 stays, which shows that a leftover time is not enough once function
    // and setup are cleared.
    FitButtonInputs reset = finished;
    reset.function = 0;
    reset.setup = false;
    EXPECT_FALSE(mox::panels::acceptAllowed(reset, false));
}

}  // namespace
