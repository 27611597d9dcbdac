#pragma once
// The two switches of the value editors' shared style: bold or regular font,
// yellow or dark green text.

#include <string_view>

namespace mox::panels {

// "verbold" becomes "controls"; anything else (an unknown font too) becomes "verbold".
std::string_view nextTwiddlerFont(std::string_view font);
// "yellowText" becomes "darkGreenText"; anything else becomes "yellowText".
std::string_view nextTwiddlerTextColor(std::string_view color);

}  // namespace mox::panels
