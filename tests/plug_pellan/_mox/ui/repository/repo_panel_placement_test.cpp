// Moving the data list into its floating dialog and back: the button's arrow, which panel
// holds the list and is shown, and the forced height the list had before (or none).

#include "plug_pellan/_mox/ui/repository/repo_panel_placement.h"

#include <gtest/gtest.h>

#include <string>

#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"

namespace {

class RepoPanelPlacement : public frametest::FrameTest {
protected:
    void build(bool withFloatingPanel = true)
    {
        fixed = widget("fixedDataRepoPanel", "ZUIPanel");
        if (withFloatingPanel) floating = widget("floatingDataRepoPanel", "ZUIPanel");
        dialog = widget("floatingDataRepoDlg", "ZUIPanel");
        dialog->putI("hidden", 1);
        list = widget("dataList", "ZUIPanel");
        list->attachTo(fixed);
        button = widget("detachRepo", "ZUIButton");
        button->putS("text", ">");
    }

    std::string arrow() const { return button->getS("text", ""); }

    ZUI* fixed = nullptr;
    ZUI* floating = nullptr;
    ZUI* dialog = nullptr;
    ZUI* list = nullptr;
    ZUI* button = nullptr;
};

TEST_F(RepoPanelPlacement, DetachingAndDockingRestoreTheForcedHeightOrItsAbsence)
{
    build();
    for (const int height : {0, 250}) {
        if (height) list->putI("layout_forceH", height);
        send("type=Mox_DetachRepo");
        EXPECT_EQ(arrow(), "<");
        EXPECT_EQ(list->parent, floating);
        EXPECT_EQ(list->getI("layout_forceH", -1), 400);
        EXPECT_EQ(fixed->hidden, 1);
        EXPECT_EQ(dialog->hidden, 0);

        // The list's own rebuild may change the height while it floats; docking gives back
        // the docked one.
        list->putI("layout_forceH", 400);
        send("type=Mox_DetachRepo");
        EXPECT_EQ(arrow(), ">");
        EXPECT_EQ(list->parent, fixed);
        EXPECT_EQ(fixed->hidden, 0);
        EXPECT_EQ(dialog->hidden, 1);
        if (height)
            EXPECT_EQ(list->getI("layout_forceH", -1), height);
        else
            EXPECT_FALSE(list->has("layout_forceH")) << "no height is not a height of 0";
    }
}

TEST_F(RepoPanelPlacement, AMissingPanelChangesNothing)
{
    build(false);
    list->putI("layout_forceH", 120);
    send("type=Mox_DetachRepo");
    EXPECT_EQ(arrow(), ">");
    EXPECT_EQ(list->parent, fixed);
    EXPECT_EQ(list->getI("layout_forceH", -1), 120);
    EXPECT_EQ(fixed->hidden, 0);
}

}  // namespace
