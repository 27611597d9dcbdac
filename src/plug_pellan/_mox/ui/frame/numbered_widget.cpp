#include "plug_pellan/_mox/ui/frame/numbered_widget.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "oxulib/zui/zui.h"

ZUI* findNumberedWidget(std::string_view prefix, int number)
{
    std::array<char, 96> name{};
    const auto written = fmt::format_to_n(name.data(), name.size() - 1, "{}{}", prefix, number);
    // A name too long for the buffer is put together on the heap.
    if (written.size >= name.size()) return ZUI::zuiFindByName(fmt::format("{}{}", prefix, number).c_str());
    *written.out = '\0';
    return ZUI::zuiFindByName(name.data());
}
