// The plot-frame widgets made by class name, without drawing: what adding a
// plot or a 3D area sets up, child lookup, the layouts written on the
// children and applied by the toolkit, the camera kept still in the compact
// view, and the relayout request on a reshape.

#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"

#include <gtest/gtest.h>

#include <string>

#include "oxulib/gfx/zviewpoint.h"
#include "oxulib/support/scratch_dir.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/varidome/multi_plot_layouts.h"
#include "plug_pellan/_mox/ui/varidome/varidome_3d_views.h"
#include "tovracore/config/support/config_fixtures.h"

namespace {

// Only the address of this function matters: a test passes it to addPlot and later compares it
// with the pointer stored on the plot.
void plotCallbackA(int) {}

// A global, because the toolkit takes a plain function pointer that can carry no test state. The
// test that uses it sets it back to 0 first.
int userLayoutCalls = 0;
void countingLayout(ZUI*) { ++userLayoutCalls; }

// Reads a text value, with a marker in place of a missing key, so a key that was never written
// fails a comparison visibly instead of passing for an empty text.
std::string text(ZUI* w, const char* key) { return w->getS(key, "<none>"); }

// Shared ground for the tests: classes registered and the viewpoint at its reset state. The
// viewpoint lives in globals outside the fixture, so it is reset before and after each test to
// keep one test from leaking into the next.
class VaridomeWidgets : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        varidomeWidgetsRegister();
        zviewpointReset();
        savedPermitScale = zviewpointPermitScale;
        // With the permission at 0 a wheel message can still be marked as used while
        // zviewpointScale stays at 1, which the camera test relies on.
        zviewpointSetPermitScale(0);
    }
    void TearDown() override
    {
        // Restored before the base fixture is torn down, so later tests find the value that SetUp
        // read.
        zviewpointSetPermitScale(savedPermitScale);
        zviewpointReset();
        FrameTest::TearDown();
    }

    // Makes the group under the fixed name vdMulti, which the reshape test looks for as the
    // sender. The size is set by hand because the strip and pair layouts are worked out from it.
    ZUIMultiPlots* multi(float w = 600.f, float h = 400.f)
    {
        auto* m = static_cast<ZUIMultiPlots*>(widget("vdMulti", "ZUIMultiPlots"));
        m->w = w;
        m->h = h;
        return m;
    }

    // Compares the layout texts stored on a child, not its final position: a layout only writes
    // these texts, and x, y, w and h follow once layout() has run on the parent.
    static void expectTexts(ZUI* child, const ManualLayoutTexts& t)
    {
        EXPECT_EQ(child->layoutManual, 1);
        EXPECT_EQ(text(child, "layoutManual_x"), t.x);
        EXPECT_EQ(text(child, "layoutManual_y"), t.y);
        EXPECT_EQ(text(child, "layoutManual_w"), t.w);
        EXPECT_EQ(text(child, "layoutManual_h"), t.h);
    }

    int savedPermitScale = 1;
};

TEST_F(VaridomeWidgets, ClassesAreRegisteredAsPanels)
{
    for (const char* cls : {"ZUIPlotFrame", "ZUI3d", "ZUIMultiPlots"}) {
        EXPECT_TRUE(ZUI::classRegistered(cls)) << cls;
        EXPECT_TRUE(ZUI::classIsA(cls, "ZUIPanel")) << cls;
    }
    varidomeWidgetsRegister();  // a second call changes nothing
    EXPECT_TRUE(ZUI::classRegistered("ZUIMultiPlots"));
}

TEST_F(VaridomeWidgets, FrameIsMadeWithItsPlotAndPlacesItBesideTheLegends)
{
    auto* frame = static_cast<ZUIPlotFrame*>(widget("vdFrame", "ZUIPlotFrame"));
    ASSERT_NE(frame->headChild, nullptr);
    // The single child comes from making the frame itself; nothing has been added to it yet.
    EXPECT_EQ(frame->childCount(), 1);
    EXPECT_EQ(text(frame->plot(), "class"), "ZUIPlot");

    // The numbers are the x legend's height (15), then the y legend's width (30).
    frame->setLegend("k+1", "chi2", true, 15, 30);
    EXPECT_EQ(text(frame, "xlegend"), "k+1");
    EXPECT_EQ(text(frame, "ylegend"), "chi2");
    EXPECT_EQ(frame->getI("yVertical", -1), 1);
    EXPECT_EQ(frame->getI("xLegendHeight", -1), 15);
    EXPECT_EQ(frame->getI("yLegendWidth", -1), 30);
    // The plot starts just past both legends and gives up 1.2 times their size: 1.2 * 30 = 36 from
    // the width and 1.2 * 15 = 18 from the height. In a 400 by 300 frame that leaves 364 by 282.
    expectTexts(frame->plot(), {"R30", "R15", "W 36 - ", "H 18 - "});

    // The toolkit places the plot from those texts.
    frame->w = 400.f;
    frame->h = 300.f;
    frame->layout(400.f, 300.f);
    EXPECT_EQ(frame->plot()->x, 30.f);
    EXPECT_EQ(frame->plot()->y, 15.f);
    EXPECT_EQ(frame->plot()->w, 364.f);
    EXPECT_EQ(frame->plot()->h, 282.f);
}

TEST_F(VaridomeWidgets, AddedPlotsCountFromOneAndUseThePlotColours)
{
    ZUIMultiPlots* m = multi();
    ZUIPlotFrame* first = m->addPlot(reinterpret_cast<void*>(&plotCallbackA), "x1", "y1", false, 20, 40);
    // A null callback is accepted; this second plot is there for its number and its lookup.
    ZUIPlotFrame* second = m->addPlot(nullptr, "x2", "y2", true, 15, 15);
    ASSERT_EQ(m->childCount(), 2);
    EXPECT_EQ(text(first, "class"), "ZUIPlotFrame");
    EXPECT_EQ(first->getI("standardLegend", 0), 1);
    EXPECT_EQ(text(first, "xlegend"), "x1");
    // The same rule with a legend 20 high and 40 wide: 1.2 * 40 = 48 and 1.2 * 20 = 24.
    expectTexts(first->plot(), {"R40", "R20", "W 48 - ", "H 24 - "});

    ZUI* plot = first->plot();
    // The userid counts from 1 while getPlotFrame counts from 0, so the frame at index 0 holds the
    // plot with userid 1. An index outside the children gives null, negative ones included.
    EXPECT_EQ(plot->getI("userid", 0), 1);
    EXPECT_EQ(second->plot()->getI("userid", 0), 2);
    EXPECT_EQ(plot->getp("unrangedCallback"), reinterpret_cast<void*>(&plotCallbackA));
    EXPECT_EQ(text(plot, "gridLegendColor"), "plotLegendColor");
    EXPECT_EQ(text(plot, "gridAxisColor"), "plotAxisColor");
    EXPECT_EQ(text(plot, "gridMajorColor"), "plotMajorColor");
    EXPECT_EQ(text(plot, "gridMinorColor"), "plotMinorColor");
    EXPECT_EQ(text(plot, "panelColor"), "plotBackground");

    EXPECT_EQ(m->getPlotFrame(0), first);
    EXPECT_EQ(m->getPlotFrame(1), second);
    EXPECT_EQ(m->getPlotFrame(2), nullptr);
    EXPECT_EQ(m->getPlotFrame(-1), nullptr);

    m->setLegend("ignored", "Rates", true, 25);
    EXPECT_EQ(text(m, "yLegend"), "Rates");
    EXPECT_EQ(m->getI("yLegendWidth", -1), 25);
}

TEST_F(VaridomeWidgets, Added3dAreasCountFromOneAndCarryTheirCallback)
{
    ZUIMultiPlots* m = multi();
    int data = 7;
    ZUI3d* a = m->add3dPlot(reinterpret_cast<void*>(&varidome3dRender), &data, 20);
    ZUI3d* b = m->add3dPlot(nullptr, nullptr, 20);
    // The padding given to add3dPlot ends up on the group, not on the area, so it is one value for
    // all areas.
    EXPECT_EQ(m->getI("padding", 0), 20);
    EXPECT_EQ(text(a, "class"), "ZUI3d");
    EXPECT_EQ(a->getI("userid", 0), 1);
    EXPECT_EQ(b->getI("userid", 0), 2);
    EXPECT_EQ(a->getp("userRender"), reinterpret_cast<void*>(&varidome3dRender));
    EXPECT_EQ(a->getp("userData"), &data);
    EXPECT_EQ(m->getZUI3d(0), a);
    EXPECT_EQ(m->getZUI3d(1), b);
    EXPECT_EQ(m->getZUI3d(2), nullptr);
}

TEST_F(VaridomeWidgets, LayoutPlotsWritesTheChosenLayoutAndTheToolkitAppliesIt)
{
    ZUIMultiPlots* m = multi(600.f, 400.f);
    m->layoutPlots();  // no children: nothing to do
    for (int i = 0; i < 3; ++i) m->addPlot(nullptr, "x", "y", false, 15, 15);

    m->putI("squareLayout", 1);
    m->putI("yLegendWidth", 15);
    m->layoutPlots();
    const auto square = squareLayoutTexts(3, 15);
    for (int i = 0; i < 3; ++i) expectTexts(m->getPlotFrame(i), square[static_cast<std::size_t>(i)]);

    m->putI("squareLayout", 0);
    m->putI("verticalLayout", 1);
    m->putI("padding", 4);
    m->layoutPlots();
    // The expected texts take the same legend width, padding and size as the group has, so a
    // changed default in the widget shows up here.
    const auto strip = stripLayoutTexts(3, true, 15, 4, 600.f, 400.f);
    for (int i = 0; i < 3; ++i) expectTexts(m->getPlotFrame(i), strip[static_cast<std::size_t>(i)]);
    m->layout(600.f, 400.f);
    EXPECT_EQ(m->getPlotFrame(0)->y, 0.f);
    EXPECT_EQ(m->getPlotFrame(1)->y, 133.f);  // 400 / 3 - 4 high, 4 apart
    EXPECT_EQ(m->getPlotFrame(0)->x, 15.f);
    EXPECT_EQ(m->getPlotFrame(0)->w, 575.f);

    // A user layout replaces the built-in ones.
    userLayoutCalls = 0;
    m->putP("userLayout", reinterpret_cast<void*>(&countingLayout));
    // The padding changes from 4 to 9 so that a built-in strip layout would write other heights.
    // The counting layout writes nothing, so the first frame must still hold its earlier texts.
    m->putI("padding", 9);
    m->layoutPlots();
    EXPECT_EQ(userLayoutCalls, 1);
    expectTexts(m->getPlotFrame(0), strip[0]);
}

TEST_F(VaridomeWidgets, ReshapeAsksForTheViewsToBeLaidOutOnTheNextFrame)
{
    ZUIMultiPlots* m = multi();
    // The request must go out in both modes; the compact setting has no say in it.
    for (bool compact : {false, true}) {
        AppConfig::instance().mox.varidomeCompact = compact;
        ZHashTable msg;
        msg.putEncoded("type=ZUIReshape");
        m->handleMsg(&msg);
        takeQueue();
        // An assertion, not an expectation, because the next line reads the first queued message
        // and needs the queue to hold one.
        ASSERT_EQ(count("Mox_varidomeViewMode", {{"cmd", "DisplayLayout"}, {"__countdown__", "1"}}), 1);
        EXPECT_EQ(std::string(queued[0]->getS("fromZUI", "")), "vdMulti");
    }
}

TEST_F(VaridomeWidgets, CameraTakesMouseOverTheViewUnlessCompact)
{
    ZUIMultiPlots* m = multi(200.f, 100.f);
    m->putI("useViewpoint", 1);
    struct Case {
        bool compact;
        int useViewpoint;
        const char* where;
        bool used;
    };
    // The view is 200 by 100, so 50,50 lies inside and 250,50 beyond its right edge. A message
    // without coordinates counts as outside, and either a cleared useViewpoint or the compact mode
    // turns the camera off even for a point inside.
    for (const Case c : {Case{false, 1, "localX=50 localY=50", true}, Case{false, 1, "localX=250 localY=50", false},
                         Case{false, 1, "", false}, Case{false, 0, "localX=50 localY=50", false},
                         Case{true, 1, "localX=50 localY=50", false}}) {
        SCOPED_TRACE(std::string(c.compact ? "compact " : "") + c.where);
        AppConfig::instance().mox.varidomeCompact = c.compact;
        m->putI("useViewpoint", c.useViewpoint);
        ZHashTable msg;
        msg.putEncoded((std::string("type=Key which=wheelforward ") + c.where).c_str());
        m->handleMsg(&msg);
        EXPECT_EQ(msg.has("__used__") != 0, c.used);
        EXPECT_FLOAT_EQ(zviewpointScale, 1.f);
        // Used or not, the wheel must leave no message behind in the queue.
        takeQueue();
        EXPECT_TRUE(queued.empty());
    }
}

TEST_F(VaridomeWidgets, PairLayoutPlacesOneAreaPerPairAndTracesAWrongCount)
{
    // Three parameters make 3 * 2 / 2 = 3 pairs, so three areas are the right count and nothing is
    // traced.
    documentForInPlaceEdits().varidomeResults.paramNames = {"k+1", "k-1", "k+2"};
    ZUIMultiPlots* m = multi(800.f, 600.f);
    m->putP("userLayout", reinterpret_cast<void*>(&varidome3DPlotsLayout));
    for (int i = 0; i < 3; ++i) m->add3dPlot(nullptr, nullptr, 20);
    {
        // The inner scope ends this capture before the second one below starts.
        configtest::TraceCapture capture;
        m->layoutPlots();
        EXPECT_EQ(capture.count("Child count for 3d layout"), 0);
    }
    const PairTriangleLayout expected = pairTriangleLayout(800.f, 600.f, 20, 3, 3);
    for (int i = 0; i < 3; ++i) expectTexts(m->getZUI3d(i), expected.cells[static_cast<std::size_t>(i)]);
    m->layout(800.f, 600.f);
    // The three cells form a triangle: areas 0 and 1 share a column, areas 1 and 2 share a row,
    // and area 0 has the greater y.
    EXPECT_EQ(m->getZUI3d(0)->x, m->getZUI3d(1)->x);
    EXPECT_EQ(m->getZUI3d(1)->y, m->getZUI3d(2)->y);
    EXPECT_GT(m->getZUI3d(0)->y, m->getZUI3d(1)->y);

    // A fourth parameter asks for 4 * 3 / 2 = 6 areas while three exist. The mismatch is traced,
    // and the cells still follow the number of areas.
    documentForInPlaceEdits().varidomeResults.paramNames.push_back("k-2");
    configtest::TraceCapture capture;
    m->layoutPlots();
    EXPECT_TRUE(capture.has("Child count for 3d layout was expected to be 6 (nparms=4) but it is 3."));
    // Three areas still make the triangle of three parameters.
    for (int i = 0; i < 3; ++i) expectTexts(m->getZUI3d(i), expected.cells[static_cast<std::size_t>(i)]);
}

TEST_F(VaridomeWidgets, CompactLayoutFillsTheViewWithItsOneArea)
{
    ZUIMultiPlots* m = multi(640.f, 480.f);
    m->putP("userLayout", reinterpret_cast<void*>(&varidome3DPlotsLayoutCompact));
    ZUI3d* area = m->add3dPlot(nullptr, nullptr, 20);
    m->layoutPlots();
    EXPECT_EQ(area->getU("panelColor", 0), 0x00FF007Fu);
    // The area takes the whole 640 by 480 view from its origin; the padding of 20 given above does
    // not shrink it.
    expectTexts(area, {"R0", "R0", "R640.00", "R480.00"});
}

using VaridomeWidgetsDeathTest = VaridomeWidgets;

// The suite name ends in DeathTest, which makes GoogleTest run it ahead of the other suites.
TEST_F(VaridomeWidgetsDeathTest, CompactLayoutWithoutExactlyOneAreaIsAProgrammingError)
{
    ScratchDir scratch;
    ZUIMultiPlots* m = multi();
    m->add3dPlot(nullptr, nullptr, 20);
    m->add3dPlot(nullptr, nullptr, 20);
    // The comma joins both calls into the one statement that runs in the child process, so only
    // the child moves into the scratch directory. The layout is called directly, and it must exit
    // with code 1 and name childCount on stderr.
    EXPECT_EXIT((scratch.enter(), varidome3DPlotsLayoutCompact(m)), ::testing::ExitedWithCode(1), "childCount");
}

}  // namespace
