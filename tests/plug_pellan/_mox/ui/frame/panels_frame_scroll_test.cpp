// Scrolling a named widget to just below the project container panel.

#include "plug_pellan/_mox/ui/frame/panels_frame.h"

#include "panels_frame_fixture.h"

namespace {

using frametest::FrameTest;

// Puts fitPanel at y 100 with height 20 in a window 600 high, and starts moxZUIScrollable at a
// scrollY of 10, so that the expected distances can be worked out by hand. No
// projectContainerPanel is made here; a test that wants its height taken off creates it.
class PanelsFrameScroll : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        ZUI::rootH = 600.f;
        target = make("fitPanel");
        target->y = 100.f;
        target->h = 20.f;
        scrollable = make("moxZUIScrollable");
        scrollable->putF("scrollY", 10.f);
    }

    ZUI* target = nullptr;
    ZUI* scrollable = nullptr;
};

TEST_F(PanelsFrameScroll, DistanceCountsFromTheWindowTopBelowTheContainer)
{
    make("projectContainerPanel")->h = 80.f;
    // 600 - (100 + 20) - 50 - 80; high-density displays keep 15 more.
    struct Case {
        float scaling;
        int want;
    } cases[] = {{1.f, 350}, {1.5f, 350}, {2.f, 335}};
    for (const Case& c : cases) {
        ZUI_SCALING = c.scaling;
        int out = 0;
        // With an out pointer the distance is returned and stored, but the panel is not scrolled,
        // as the unchanged 10 after the loop shows.
        EXPECT_EQ(zuiControlPanelTop("fitPanel", &out), c.want) << c.scaling;
        EXPECT_EQ(out, c.want) << c.scaling;
    }
    EXPECT_FLOAT_EQ(scrollable->getF("scrollY"), 10.f);
}

TEST_F(PanelsFrameScroll, TheMessageScrollsThePanelByThatDistance)
{
    // Without a container the whole distance to the top is taken.
    EXPECT_EQ(zuiControlPanelTop("fitPanel"), 430);
    // The distance is added to the current scroll: 10 + (600 - 120 - 50) = 440.
    EXPECT_FLOAT_EQ(scrollable->getF("scrollY"), 440.f);
    make("projectContainerPanel")->h = 80.f;
    send("type=Mox_ZuiControlPanelTop zui=fitPanel");
    // The container now takes 80 off, so 350 is added to the 440 left by the first call.
    EXPECT_FLOAT_EQ(scrollable->getF("scrollY"), 790.f);
}

TEST_F(PanelsFrameScroll, AnUnknownWidgetScrollsNothing)
{
    // 7 is a marker: it survives only if the failed lookup leaves the out value unwritten.
    int out = 7;
    EXPECT_EQ(zuiControlPanelTop("noSuchWidget", &out), 0);
    EXPECT_EQ(out, 7);
    send("type=Mox_ZuiControlPanelTop zui=noSuchWidget");
    send("type=Mox_ZuiControlPanelTop");
    EXPECT_FLOAT_EQ(scrollable->getF("scrollY"), 10.f);
}

}  // namespace
