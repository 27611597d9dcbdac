/*
 * Checks a text dump of the living widgets, one line each: name, class, visibility, text,
 * selected, disabled and the rectangle in the window. A child follows its parent, indented by two
 * more blanks. The dump covers every widget in the process, so each test destroys its own before
 * it ends.
 */
#include "tovracore/shell/widget_dump.h"

#include <gtest/gtest.h>

#include "oxulib/widgets/zui_widgets.h"

namespace {

TEST(WidgetDumpTest, EveryWidgetInChildOrderWithItsVisibilityAndState) {
    zuiWidgetsRegister();
    ZUI* root = ZUI::factory("root", "ZUIPanel");
    ZUI* panel = ZUI::factory("side", "ZUIPanel");
    panel->attachTo(root);
    // Hiding the panel also makes its child print 0 for visible, although the label's own hidden
    // field is not set.
    panel->hidden = 1;
    ZUI* label = ZUI::factory("label", "ZUIText");
    // Tab and line feed would break the columns and lines of the dump, so they are written as
    // escapes, and the backslash is doubled to keep the result unambiguous.
    label->putS("text", "a\tb\\c\nd");
    label->attachTo(panel);
    ZUI* button = ZUI::factory("go", "ZUIButton");
    button->putS("text", "Go");
    button->putI("selected", 1);
    label->putI("disabled", 1);
    button->attachTo(root);
    // These two have no parent. They are created with zLoose first but dumped with aLoose first,
    // after the tree under root.
    ZUI* loose = ZUI::factory("zLoose", "ZUIText");
    ZUI* other = ZUI::factory("aLoose", "ZUIPanel");
    // Rectangles in the window: a child's place adds up its ancestors'.
    const auto place = [](ZUI* w, float x, float y, float width, float height) {
        w->x = x;
        w->y = y;
        w->w = width;
        w->h = height;
    };
    place(root, 0, 0, 200, 100);
    place(panel, 10, 20, 50, 40);
    // The panel stands at 10, 20, so the label's own 3, 4.5 prints as 13.0 24.5.
    place(label, 3, 4.5f, 30, 12);
    place(button, 100, 5, 40, 20);

    EXPECT_EQ(widgetDumpText(),
              "root\tZUIPanel\t1\t\t0\t0\t0.0 0.0 200.0 100.0\n"
              "  side\tZUIPanel\t0\t\t0\t0\t10.0 20.0 50.0 40.0\n"
              "    label\tZUIText\t0\ta\\tb\\\\c\\nd\t0\t1\t13.0 24.5 30.0 12.0\n"
              "  go\tZUIButton\t1\tGo\t1\t0\t100.0 5.0 40.0 20.0\n"
              "aLoose\tZUIPanel\t1\t\t0\t0\t0.0 0.0 0.0 0.0\n"
              "zLoose\tZUIText\t1\t\t0\t0\t0.0 0.0 0.0 0.0\n");

    // Widgets that died are gone from the dump at once.
    panel->die();
    // The label went with its panel, and both are missing although zuiGarbageCollect has not run
    // yet.
    EXPECT_EQ(widgetDumpText(),
              "root\tZUIPanel\t1\t\t0\t0\t0.0 0.0 200.0 100.0\n"
              "  go\tZUIButton\t1\tGo\t1\t0\t100.0 5.0 40.0 20.0\n"
              "aLoose\tZUIPanel\t1\t\t0\t0\t0.0 0.0 0.0 0.0\n"
              "zLoose\tZUIText\t1\t\t0\t0\t0.0 0.0 0.0 0.0\n");
    root->die();
    loose->die();
    other->die();
    ZUI::zuiGarbageCollect();
    EXPECT_EQ(widgetDumpText(), "");
}

// A text editor's text is what it draws: its display lines, which hold the
// text of their last build (all of it before the first).
TEST(WidgetDumpTest, ATextEditorShowsTheTextItsLinesDraw) {
    zuiWidgetsRegister();
    auto* editor = static_cast<ZUITextEditor*>(ZUI::factory("typed", "ZUITextEditor"));
    editor->putS("text", "abc");
    EXPECT_EQ(widgetDumpText(), "typed\tZUITextEditor\t1\tabc\t0\t0\t0.0 0.0 0.0 0.0\n");
    // The lines built here span the three characters of abc. Until the next linesUpdate the dump
    // shows just that span of the new text, so "not a number" appears as "not".
    editor->linesUpdate();
    editor->putS("text", "not a number");
    EXPECT_EQ(widgetDumpText(), "typed\tZUITextEditor\t1\tnot\t0\t0\t0.0 0.0 0.0 0.0\n");
    editor->linesUpdate();
    EXPECT_EQ(widgetDumpText(), "typed\tZUITextEditor\t1\tnot a number\t0\t0\t0.0 0.0 0.0 0.0\n");
    editor->die();
    ZUI::zuiGarbageCollect();
}

}  // namespace
