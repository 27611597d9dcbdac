#pragma once
// The check widgets whose state is a view option saved with the project, and
// the view option each one mirrors.

#include <span>
#include <string_view>

namespace mox::panels {

struct WidgetViewOption {
    std::string_view widget;
    std::string_view viewOption;
};

// The collapsible sections of the main panel, top to bottom.
std::span<const WidgetViewOption> sectionToggleViewOptions();
// Single-plot modes of the experiment and data-repository plot areas.
std::span<const WidgetViewOption> plotModeViewOptions();

}  // namespace mox::panels
