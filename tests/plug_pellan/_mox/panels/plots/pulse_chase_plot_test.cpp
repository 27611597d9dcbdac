// Where a pulse-chase plot's lines end, without a window: a chase observable
// (">B") stops at the start of the last mixing step, the chase; any other
// observable, and any observable of an experiment that is no pulse-chase,
// runs on.

#include "plug_pellan/_mox/panels/plots/pulse_chase_plot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"

namespace {

TEST(PulseChasePlot, ChaseObservablesEndWhereTheChaseBegins)
{
    struct Case {
        std::vector<double> durations;
        bool pulseChase;
        int observable;
        std::optional<double> end;
    };
    const Case cases[] = {
        // Pulse steps of 1 and 2 s, a chase of 0.5 s from t = 3.
        {{1.0, 2.0, 0.5}, true, 0, 3.0},
        {{1.0, 2.0, 0.5}, true, 1, std::nullopt},  // "B": the master's own course
        {{1.0, 2.0, 0.5}, true, 2, std::nullopt},  // " >B": the mark counts only first
        {{1.0, 2.0, 0.5}, true, 3, std::nullopt},  // no such observable
        {{1.0, 2.0, 0.5}, true, -1, std::nullopt},
        {{1.0, 2.0, 0.5}, false, 0, std::nullopt},
        // A chase without a pulse before it has no pulse time to show.
        {{0.5}, true, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.durations.size() << " steps, pulse-chase " << c.pulseChase
                                          << ", observable " << c.observable);
        kinetics::System model = kinetics::simtest::makeModel("A = B", {c.durations}, {">B", "B", " >B"});
        kinetics::Experiment& e = model.experiments[0];
        e.metadata.isPulseChase = c.pulseChase;
        EXPECT_EQ(mox::panels::plottedRowEnd(e, c.observable), c.end);
        EXPECT_EQ(mox::panels::isChaseObservable(e, c.observable), c.end.has_value());
    }
}

TEST(PulseChasePlot, ChaseStartOfAPulseChaseOnly)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.5, 0.25}}, {">B"});
    kinetics::Experiment& e = model.experiments[0];
    EXPECT_EQ(mox::panels::chaseStart(e), std::nullopt);
    e.metadata.isPulseChase = true;
    EXPECT_EQ(mox::panels::chaseStart(e), 1.5);
}

}  // namespace
