#pragma once
// The names the panels address in the plug-in's layout script "_mox.zui":
// widgets, widget groups and style widgets. Widgets built by code at run time
// (named with indices) are not among them. The start-up check looks every
// name up, so a script edit that loses one shows in the trace at once.
// The table only ever grows.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mox::panels {

enum class LayoutNameKind {
    Widget,
    // A value of the widget property "group" ("toZUIGroup=" addresses it).
    Group,
    // A widget whose properties others take through their "style".
    Style,
};

// The first panels that address a name: the frame (start-up, sections,
// project files, the small dialogs), the model and fit panels, or the
// experiment and data panels.
enum class LayoutNameUser { Frame, ModelAndFit, ExperimentsAndData };

struct LayoutName {
    std::string_view name;
    LayoutNameKind kind;
    LayoutNameUser user;
};

// Every name, frame first, each once.
std::span<const LayoutName> layoutNames();

// "Layout check: all <n> names present" when nothing is absent, else
// "Layout check: absent: " and the absent names separated by blanks.
std::string layoutCheckLine(const std::vector<std::string>& absent, std::size_t total);

}  // namespace mox::panels
