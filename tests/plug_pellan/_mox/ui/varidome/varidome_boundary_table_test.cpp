// The boundary table over a finished two-rate Varidome: one row per fitted
// rate bracketing its value, the title and status lines, the export multiple
// the table resets, the bounding-fit overlay and the one rebuild per frame.

#include "plug_pellan/_mox/ui/varidome/varidome_boundary_table.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "oxulib/runtime/ztime.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

// Drives the boundary table through the messages the program sends and reads the outcome back from
// widgets, session settings and the message queue. Each test starts from the finished two-rate
// project, edits its results in place and sends a rebuild, which fills the table's child cells and
// the text lines around it. Builds are gated by the global frame counter, so a test must advance
// the counter before it expects another build. Messages posted for later are collected with
// takeQueue and checked there.
class VaridomeBoundaryTable : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits());
        theSession().documentReplaced();
        table = widget("varidomeBoundariesTable", "ZUIPanel");
        for (const char* name : {"varidomeResults", "varidomeStatus", "varidomeStatus2"}) widget(name, "ZUIText");
        setWidgetTextTo("varidomeResults", "Varidome Results");
        threshold = make("paramBoundsThreshold");
        // The build count and the frame gate outlive a single test; without this reset, the checks
        // for exactly 1 and 2 builds would depend on which tests ran before.
        resetVaridomeBoundaryTable();
        savedFrame = zTimeFrameCount;
        // Drops whatever the setup posted, so that later queue checks see only messages the test
        // itself caused.
        takeQueue();
    }
    void TearDown() override
    {
        // The frame counter is global and rebuild() advances it, so the saved value is put back
        // for the tests that follow.
        zTimeFrameCount = savedFrame;
        FrameTest::TearDown();
    }

    // The widget must already exist, as the result of the lookup is used unchecked; SetUp makes
    // the three text widgets the tests name.
    static void setWidgetTextTo(const char* name, const char* text) { ZUI::zuiFindByName(name)->putS("text", text); }
    static std::string text(const char* name) { return ZUI::zuiFindByName(name)->getS("text", ""); }

    // Walks the table's children in order, giving one flat list: three header cells, then three
    // cells per rate. An empty table gives an empty list.
    std::vector<std::string> cells() const
    {
        std::vector<std::string> out;
        for (ZUI* c = table->headChild; c; c = c->next) out.emplace_back(c->getS("text", ""));
        return out;
    }

    // Each build in its own frame, so the gate never holds one back.
    void rebuild()
    {
        ++zTimeFrameCount;
        send("type=Mox_UpdateVaridomeBoundaryTable");
    }

    // A reference into the live document, so an edit takes effect at the next rebuild without
    // announcing a replaced document.
    static fitting::VaridomeResults& results() { return documentForInPlaceEdits().varidomeResults; }
    static double exportMultiple() { return mox::session::stateOf(theSession()).settings.varidome.exportMultiple; }

    ZUI* table = nullptr;
    ZUI* threshold = nullptr;
    int savedFrame = 0;
};

TEST_F(VaridomeBoundaryTable, OneRowPerFittedRateBracketingItsValue)
{
    rebuild();
    const std::vector<std::string> c = cells();
    // Three header cells plus two rates of three cells each.
    ASSERT_EQ(c.size(), 9u);
    EXPECT_EQ((std::vector<std::string>(c.begin(), c.begin() + 3)),
              (std::vector<std::string>{"Parameter", "Lower Bound", "Upper Bound"}));
    const std::pair<const char*, double> fitted[] = {{"k+1", 2.0}, {"k-1", 1.0}};
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(c[3 + 3 * row], fitted[row].first);
        // strtod stops at the unit, so "1.8 1/s" reads as 1.8.
        const double lower = std::strtod(c[4 + 3 * row].c_str(), nullptr);
        const double upper = std::strtod(c[5 + 3 * row].c_str(), nullptr);
        EXPECT_LT(lower, fitted[row].second) << fitted[row].first;
        EXPECT_GT(upper, fitted[row].second) << fitted[row].first;
    }
    // The profile valley chi2 = 0.5 (1 + 3.75 s²) stays within 1/0.9 of 0.5 for
    // |s| <= 0.172, so the 0.1-step trials reach s = +-0.1: k+1 in [1.8, 2.2].
    // The bounds name the rate's unit (A = B: first order).
    EXPECT_EQ(c[4], "1.8 1/s");
    // The next trial out, s = 0.2, has chi2 0.5 (1 + 0.15) = 0.575, above the limit 0.5 / 0.9 =
    // 0.556, while s = 0.1 gives 0.519 and stays inside.
    EXPECT_EQ(c[5], "2.2 1/s");
    EXPECT_EQ(table->headChild->getS("style", ""), std::string("styleSubheader"));
}

TEST_F(VaridomeBoundaryTable, TitleAndStatusLines)
{
    // 3725 s = 3600 + 2 * 60 + 5, shown as 1h2m5s.
    results().elapsedSeconds = 3725.0;
    rebuild();
    EXPECT_EQ(text("varidomeResults"), "Varidome Results: plots computed for 0.67 Chi2 Limit.");
    EXPECT_FLOAT_EQ(static_cast<float>(threshold->getD("rangeLow", 0.0)), 0.67f);
    EXPECT_EQ(text("varidomeStatus"), "(Varidome is complete.  Time: 1h2m5s)");
    EXPECT_EQ(text("varidomeStatus2"), "");

    // With an elapsed time of zero the status line leaves out its time part.
    results().elapsedSeconds = 0.0;
    results().boundaries.at("k-1").trials[2].fastRefined = true;
    rebuild();
    EXPECT_EQ(text("varidomeStatus"), "(Varidome is complete.)");
    EXPECT_EQ(text("varidomeStatus2"), "Fast: 1 fits refined with Modern (accuracy check)");

    // Without a results threshold the title stays and the editor's floor is the tolerance.
    results().chi2Threshold = 0.0;
    // A marker text: the earlier rebuild already wrote a title, so only a different text can show
    // that this one leaves it alone.
    setWidgetTextTo("varidomeResults", "kept");
    rebuild();
    EXPECT_EQ(text("varidomeResults"), "kept");
    EXPECT_DOUBLE_EQ(threshold->getD("rangeLow", 0.0), mox::session::stateOf(theSession()).settings.varidome.varidomeSSETolerance);
}

TEST_F(VaridomeBoundaryTable, BeforeTheBoundariesTheTableIsEmptyAndTheTextsStay)
{
    // Filled first, so that the empty table below proves the rows were removed and not merely
    // never built.
    rebuild();
    ASSERT_FALSE(cells().empty());
    results().status = 1;
    setWidgetTextTo("varidomeStatus", "before");
    rebuild();
    EXPECT_TRUE(cells().empty());
    EXPECT_EQ(text("varidomeStatus"), "before");
}

TEST_F(VaridomeBoundaryTable, EditorChangesTheMultipleAndARebuildResetsIt)
{
    theSession().setVaridomeExportMultiple(1.0 / 0.95);
    send("type=Mox_UpdateColorBoundaries val=0.95");
    EXPECT_DOUBLE_EQ(exportMultiple(), 1.0 / 0.95);
    // The multiple is the reciprocal of the value sent: 0.9 gives 1.111, and 0.5 further down
    // gives 2.
    send("type=Mox_UpdateColorBoundaries val=0.9");
    EXPECT_DOUBLE_EQ(exportMultiple(), 1.0 / 0.9);
    // No value at all must not make the multiple infinite.
    send("type=Mox_UpdateColorBoundaries");
    EXPECT_DOUBLE_EQ(exportMultiple(), 1.0 / 0.9);

    send("type=Mox_UpdateColorBoundaries val=0.5");
    EXPECT_DOUBLE_EQ(exportMultiple(), 2.0);
    rebuild();
    EXPECT_DOUBLE_EQ(exportMultiple(), 1.0 / mox::session::stateOf(theSession()).settings.varidome.varidomeColorBoundary);
}

TEST_F(VaridomeBoundaryTable, ManyRequestsInOneFrameBuildOnceAndDeferOne)
{
    // A fresh frame lets the first of the five requests build at once; the other four collapse
    // into a single queued message.
    ++zTimeFrameCount;
    for (int i = 0; i < 5; ++i) send("type=Mox_UpdateVaridomeBoundaryTable");
    EXPECT_EQ(varidomeBoundaryTableBuilds(), 1);
    takeQueue();
    ASSERT_EQ(count("Mox_UpdateVaridomeBoundaryTable"), 1);
    EXPECT_EQ(find("Mox_UpdateVaridomeBoundaryTable", {{"__countdown__", "1"}}), 0);

    // Next frame the deferred one builds what changed meanwhile.
    results().status = 1;
    // Without a new frame the gate would still be closed and the deferred request would not build.
    ++zTimeFrameCount;
    // release() hands the message over to the dispatcher, so the queue entry no longer owns it.
    zMsgDispatchNow(queued[0].release());
    EXPECT_EQ(varidomeBoundaryTableBuilds(), 2);
    EXPECT_TRUE(cells().empty());
}

TEST_F(VaridomeBoundaryTable, BoundingFitsOverlayTurnsTheStandardErrorOverlayOff)
{
    ZUI* stdErrToggle = make("plotStdErrBoundTraces");
    // Selected beforehand, so that the handler's clearing of the toggle can be seen.
    stdErrToggle->putI("selected", 1);
    theSession().setPlotOverlay(0, 1, 1);

    send("type=Mox_PlotVaridomeBoundingFits val=1");
    // A reference, not a copy: the check after the overlay is switched off reads the current
    // settings through it.
    const kinetics::SimulationSettings& overlay = mox::session::stateOf(theSession()).settings.simulation;
    EXPECT_EQ(overlay.plotVaridomeBoundsTraces, 1);
    EXPECT_EQ(overlay.plotStdErrBoundsTraces, 0);
    EXPECT_EQ(overlay.plotBestModelFit, 1);
    // The fallback of 1 makes a missing key fail as well, so the handler must really have stored
    // 0.
    EXPECT_EQ(stdErrToggle->getI("selected", 1), 0);
    takeQueue();
    EXPECT_EQ(find("Mox_UpdateVaridomeBoundaries", {{"__countdown__", "1"}}), 0);

    // The same value again does nothing; a rebuild with the overlay on refreshes its traces.
    send("type=Mox_PlotVaridomeBoundingFits val=1");
    EXPECT_TRUE(takeQueue().empty());
    rebuild();
    takeQueue();
    EXPECT_EQ(count("Mox_UpdateVaridomeBoundaries"), 1);

    send("type=Mox_PlotVaridomeBoundingFits val=0");
    EXPECT_EQ(overlay.plotVaridomeBoundsTraces, 0);
    EXPECT_TRUE(takeQueue().empty());
}

TEST_F(VaridomeBoundaryTable, BoundingTracesFollowTheBoundaries)
{
    // Sent directly, with no overlay switched on first: the traces are computed from the loaded
    // boundaries by this message alone.
    send("type=Mox_UpdateVaridomeBoundaries");
    EXPECT_FALSE(mox::session::stateOf(theSession()).varidomeBoundaryTraces.experiments.empty());
}

}  // namespace
