// The standard-error overlay switch and the transformed-observable overlays.

#include <gtest/gtest.h>

#include "plug_pellan/_mox/panels/fit/model_fit_overlays.h"
#include "plug_pellan/_mox/session/session_fixture.h"

namespace {

using mox::panels::PlotOverlaySwitches;
using mox::panels::switchStdErrOverlay;

// The switch takes the present state and the wanted value and returns the next state with what has
// to follow from it. Turning the standard-error bounds on clears the Varidome ones; turning them
// off does not bring those back.
TEST(ModelFitOverlays, StdErrBoundsNeverShowWithVaridomeBounds)
{
    struct Case {
        const char* what;
        // In the braces Varidome comes first and the standard-error bounds second; the third
        // switch is carried over unchanged.
        PlotOverlaySwitches current;
        int requested;
        // recompute is set only when the bounds go on, since hiding them needs no new values.
        bool changed, uncheckVaridome, recompute;
        PlotOverlaySwitches next;
    };
    const Case cases[] = {
        {"on while Varidome is on", {1, 0, 1}, 1, true, true, true, {0, 1, 1}},
        {"on alone", {0, 0, 0}, 1, true, false, true, {0, 1, 0}},
        {"off keeps the others", {0, 1, 1}, 0, true, false, false, {0, 0, 1}},
        {"already on", {0, 1, 1}, 1, false, false, false, {0, 1, 1}},
        {"already off", {1, 0, 0}, 0, false, false, false, {1, 0, 0}},
        {"any non-zero is on", {1, 0, 0}, 7, true, true, true, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto change = switchStdErrOverlay(c.current, c.requested);
        EXPECT_EQ(change.changed, c.changed);
        EXPECT_EQ(change.uncheckVaridome, c.uncheckVaridome);
        EXPECT_EQ(change.recompute, c.recompute);
        EXPECT_EQ(change.next, c.next);
        EXPECT_FALSE(change.next.varidomeBounds && change.next.stdErrBounds);
    }
}

// The project has two experiments without transformed observables, so 0 and 1 give nothing for
// that reason, while -1 and 2 lie just outside the range and must be turned down before indexing.
TEST(ModelFitOverlays, OnlyExperimentsWithTransformedObservables)
{
    xcore::document::ProjectDocument document;
    mox::session::test::loadEquilibriumProject(document, 2);
    const kinetics::SimulationState simulation = kinetics::SimulationState::create(document.model);
    for (int e : {-1, 0, 1, 2})
        EXPECT_FALSE(mox::panels::transformedPlotOverlays(document.model, document.repository, simulation, e)) << e;
}

}  // namespace
