/*
 * Checks two pieces of panel column arithmetic on plain numbers, with no window needed: how far to
 * scroll so that a widget comes into view, and how wide the column is for a given window width.
 */
#include "plug_pellan/_mox/panels/frame/panel_column.h"

#include <gtest/gtest.h>

namespace {

using mox::panels::Span;

TEST(PanelColumn, TheLeastScrollShowsTheWidgetOrItsTop)
{
    const Span view{0.f, 700.f};
    struct Case {
        const char* what;
        Span widget;
        // Positive moves go down. The partly hidden widget ending at 800 needs 800 - 700 = 100.
        // For the one from 900 to 2000, showing the bottom would take 1300 and push its top out of
        // view, so the move stops at 900.
        float move;
    };
    for (const Case& c : {
             Case{"inside", {100.f, 300.f}, 0.f},
             Case{"filling the view exactly", {0.f, 700.f}, 0.f},
             Case{"below: its bottom comes to the view's", {900.f, 1100.f}, 400.f},
             Case{"partly below", {600.f, 800.f}, 100.f},
             Case{"taller than the view: its top comes to the view's", {900.f, 2000.f}, 900.f},
             Case{"above: its top comes to the view's", {-300.f, -100.f}, -300.f},
             Case{"partly above", {-50.f, 100.f}, -50.f},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(mox::panels::scrollToShow(view, c.widget), c.move);
    }
}

// 440 wide columns at 880 and above; half the window below; 360 at least;
// 440 before the window is measured.
TEST(PanelColumn, GivesWayInNarrowWindowsDownToItsNarrowest)
{
    struct Case {
        int window;
        int column;
    };
    // Half of 700 is 350, which is raised to the minimum of 360; half of 760 is 380 and stands.
    for (const Case& c : {Case{1920, 440}, Case{1024, 440}, Case{880, 440}, Case{800, 400}, Case{760, 380},
                          Case{700, 360}, Case{500, 360}, Case{0, 440}}) {
        EXPECT_EQ(mox::panels::panelColumnWidth(c.window, 440, 360), c.column) << c.window;
    }
}

}  // namespace
