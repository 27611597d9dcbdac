#pragma once
// The panel column at the window's left: how far it scrolls to bring a
// widget into view (the least move that shows the whole widget, or, for a
// widget taller than the column, its top), and how wide it stands in a
// window of a given width.

namespace mox::panels {

// Window pixels, y growing downward from the top.
struct Span {
    float top = 0.f;
    float bottom = 0.f;
};

// The distance the content moves up (negative: down) so that `widget` lies
// within `view`; 0 when it already does.
float scrollToShow(const Span& view, const Span& widget);

// The column's width in a window `windowW` wide: its full `full` while the
// plug-in view beside it keeps at least as much, else half the window, and
// never below `narrowest` (all in the same pixels); `full` while the window's
// width is not known (0).
int panelColumnWidth(int windowW, int full, int narrowest);

}  // namespace mox::panels
