#include "plug_pellan/_mox/panels/experiments/observable_expression.h"

namespace mox {

std::string cleanObservableExpression(std::string text)
{
    // Line ends, tabs and other control bytes, and anything outside ASCII,
    // would reach the expression compiler: each becomes a blank.
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 31 || byte >= 128) c = ' ';
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace mox
