#include "tovracore/shell/widget_dump.h"

#include <gtest/gtest.h>

#include "oxulib/widgets/zui_widgets.h"

namespace {

TEST(WidgetDumpTest, EveryWidgetInChildOrderWithItsVisibility) {
    zuiWidgetsRegister();
    ZUI* root = ZUI::factory("root", "ZUIPanel");
    ZUI* panel = ZUI::factory("side", "ZUIPanel");
    panel->attachTo(root);
    panel->hidden = 1;
    ZUI* label = ZUI::factory("label", "ZUIText");
    label->putS("text", "a\tb\\c\nd");
    label->attachTo(panel);
    ZUI* button = ZUI::factory("go", "ZUIButton");
    button->putS("text", "Go");
    button->attachTo(root);
    ZUI* loose = ZUI::factory("zLoose", "ZUIText");
    ZUI* other = ZUI::factory("aLoose", "ZUIPanel");

    EXPECT_EQ(widgetDumpText(),
              "root\tZUIPanel\t1\t\n"
              "  side\tZUIPanel\t0\t\n"
              "    label\tZUIText\t0\ta\\tb\\\\c\\nd\n"
              "  go\tZUIButton\t1\tGo\n"
              "aLoose\tZUIPanel\t1\t\n"
              "zLoose\tZUIText\t1\t\n");

    // Widgets that died are gone from the dump at once.
    panel->die();
    EXPECT_EQ(widgetDumpText(),
              "root\tZUIPanel\t1\t\n"
              "  go\tZUIButton\t1\tGo\n"
              "aLoose\tZUIPanel\t1\t\n"
              "zLoose\tZUIText\t1\t\n");
    root->die();
    loose->die();
    other->die();
    ZUI::zuiGarbageCollect();
    EXPECT_EQ(widgetDumpText(), "");
}

}  // namespace
