#include "plug_pellan/_mox/panels/frame/panel_column.h"

#include <algorithm>

namespace mox::panels {

float scrollToShow(const Span& view, const Span& widget)
{
    if (widget.top < view.top) return widget.top - view.top;
    if (widget.bottom <= view.bottom) return 0.f;
    // Up until the bottom shows, but never past the widget's own top.
    return std::min(widget.bottom - view.bottom, widget.top - view.top);
}

int panelColumnWidth(int windowW, int full, int narrowest)
{
    // No window measured yet: the full width, as a window of the usual size has.
    if (windowW <= 0 || windowW >= 2 * full) return full;
    return std::max(narrowest, windowW / 2);
}

}  // namespace mox::panels
