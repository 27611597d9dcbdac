// The line under an experiment plot about its fit-time window, without a
// window: the ends as the plot's axis counts them (from the plotted mixing
// step's start), which side is shaded, and the clicks that set and clear it.

#include "plug_pellan/_mox/panels/plots/fit_window_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kinetics/fixtures/simulator_fixture.h"

namespace {

TEST(FitWindowLine, EndsAsThePlotCountsThemAndTheClicks)
{
    const std::string clicks =
        "Shift+click the plot sets its start, Shift+right-click its end, Shift+Ctrl+click clears it.";
    struct Case {
        std::optional<double> begin;
        std::optional<double> end;
        int domain;
        bool inverted;
        bool equilibrium;
        std::string line;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, -1, false, false, "Fit window: all times. "},
        {0.05, 0.5, -1, false, false, "Fit window: 0.05 s to 0.5 s, shaded green. "},
        {0.05, 0.5, -1, true, false, "Fit window: 0.05 s to 0.5 s, the rest shaded grey. "},
        {0.125, std::nullopt, -1, false, false, "Fit window: from 0.125 s, shaded green. "},
        {std::nullopt, 1.0 / 3.0, -1, false, false, "Fit window: up to 0.3333 s, shaded green. "},
        // Plotting the second step (from t = 2) the axis starts there.
        {2.25, 3.0, 1, false, false, "Fit window: 0.25 s to 1 s, shaded green. "},
        // A titration's axis is no time.
        {0.5, 4.0, -1, false, true, "Fit window: 0.5 to 4, shaded green. "},
        {std::nullopt, std::nullopt, -1, false, true, "Fit window: all points. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        kinetics::System model = kinetics::simtest::makeModel("A = B", {{2.0, 1.0}}, {"B"});
        kinetics::Experiment& e = model.experiments[0];
        e.metadata.fitTimeBegin = c.begin;
        e.metadata.fitTimeEnd = c.end;
        e.mixstepDomain = c.domain;
        e.metadata.isEquilibrium = c.equilibrium;
        EXPECT_EQ(mox::panels::fitWindowLine(e, c.inverted), c.line + clicks);
    }
}

}  // namespace
