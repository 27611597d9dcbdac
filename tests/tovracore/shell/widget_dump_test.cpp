#include "tovracore/shell/widget_dump.h"

#include <gtest/gtest.h>

#include "oxulib/widgets/zui_widgets.h"

namespace {

TEST(WidgetDumpTest, EveryWidgetInChildOrderWithItsVisibilityAndState) {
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
    button->putI("selected", 1);
    label->putI("disabled", 1);
    button->attachTo(root);
    ZUI* loose = ZUI::factory("zLoose", "ZUIText");
    ZUI* other = ZUI::factory("aLoose", "ZUIPanel");

    EXPECT_EQ(widgetDumpText(),
              "root\tZUIPanel\t1\t\t0\t0\n"
              "  side\tZUIPanel\t0\t\t0\t0\n"
              "    label\tZUIText\t0\ta\\tb\\\\c\\nd\t0\t1\n"
              "  go\tZUIButton\t1\tGo\t1\t0\n"
              "aLoose\tZUIPanel\t1\t\t0\t0\n"
              "zLoose\tZUIText\t1\t\t0\t0\n");

    // Widgets that died are gone from the dump at once.
    panel->die();
    EXPECT_EQ(widgetDumpText(),
              "root\tZUIPanel\t1\t\t0\t0\n"
              "  go\tZUIButton\t1\tGo\t1\t0\n"
              "aLoose\tZUIPanel\t1\t\t0\t0\n"
              "zLoose\tZUIText\t1\t\t0\t0\n");
    root->die();
    loose->die();
    other->die();
    ZUI::zuiGarbageCollect();
    EXPECT_EQ(widgetDumpText(), "");
}

}  // namespace
