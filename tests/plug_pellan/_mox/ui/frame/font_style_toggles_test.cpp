// The value editors' shared style: bold and colour switches, their restyle
// messages and the panel rebuild after a colour change.

#include "plug_pellan/_mox/ui/frame/font_style_toggles.h"

#include <string>

#include "panels_frame_fixture.h"

namespace {

using frametest::FrameTest;

using FontStyleToggles = FrameTest;

// Four starting fonts show the rule: only verbold turns back to controls. Any other font, or none,
// becomes verbold, so verdana8 is not restored by a second press.
TEST_F(FontStyleToggles, BoldSwitchesBetweenBoldAndRegularAndRelaysOut)
{
    struct Case {
        const char* before;  // null: no font set
        const char* after;
    } cases[] = {{"verbold", "controls"}, {"controls", "verbold"}, {"verdana8", "verbold"}, {nullptr, "verbold"}};
    ZUI* style = make("styleMoxTwiddler");
    for (const Case& c : cases) {
        // The null case leaves the style without a font.
        style->ZHashTable::putS("font", c.before);
        send("type=Mox_ToggleBoldFonts");
        EXPECT_STREQ(style->getS("font", ""), c.after) << (c.before ? c.before : "<none>");
        takeQueue();
        // Positions in the queue: the restyle message comes first and the layout second, so the
        // layout works with the new font.
        EXPECT_EQ(find("ZUIStyleChanged", {{"which", "styleMoxTwiddler"}}), 0);
        EXPECT_EQ(find("ZUILayout"), 1);
    }
}

TEST_F(FontStyleToggles, ColourTwiceComesBackToYellowAndRebuildsEachTime)
{
    ZUI* style = make("styleMoxTwiddler");
    style->putS("varTextColor", "yellowText");
    style->putS("varTextColorEditMode", "yellowText");
    // The second pass starts from what the first left: yellowText to darkGreenText, then back to
    // yellowText.
    for (const char* want : {"darkGreenText", "yellowText"}) {
        send("type=Mox_ToggleFontColor");
        EXPECT_STREQ(style->getS("varTextColor", ""), want);
        EXPECT_STREQ(style->getS("varTextColorEditMode", ""), want);
        takeQueue();
        const int restyle = find("ZUIStyleChanged", {{"which", "styleMoxTwiddler"}});
        EXPECT_EQ(restyle, 0);
        // Torn down, then built again.
        const int teardown = find("ZUIHide", {{"toZUI", "moxFreeEnergyDialog"}});
        EXPECT_GT(teardown, restyle);
        EXPECT_GT(find("ZUISet", {{"toZUI", "modelVisual"}}), teardown);
        // Exactly one teardown for each colour change; a second would mean the panel was rebuilt
        // twice.
        EXPECT_EQ(count("ZUIHide", {{"toZUI", "moxFreeEnergyDialog"}}), 1);
    }
}

TEST_F(FontStyleToggles, WithoutTheStyleNothingHappens)
{
    // No style widget was made here, so both switches must return without queueing a message.
    send("type=Mox_ToggleBoldFonts");
    send("type=Mox_ToggleFontColor");
    EXPECT_TRUE(takeQueue().empty());
}

}  // namespace
