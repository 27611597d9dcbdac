/*
 * Each function flips between two names, so an unknown name lands on a known one after one call.
 */
#include "plug_pellan/_mox/panels/frame/view_sync_font_style.h"

namespace mox::panels {

std::string_view nextTwiddlerFont(std::string_view font)
{
    return font == "verbold" ? "controls" : "verbold";
}

std::string_view nextTwiddlerTextColor(std::string_view color)
{
    return color == "yellowText" ? "darkGreenText" : "yellowText";
}

}  // namespace mox::panels
