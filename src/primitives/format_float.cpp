#include "primitives/format_float.h"

#include <charconv>
#include <fmt/format.h>

namespace xcore {

namespace {

double roundToSignificant(double value, int digits, char mode)
{
    const std::string text = mode == 'e' ? fmt::format("{:.{}e}", value, digits - 1)
                                         : fmt::format("{:.{}g}", value, digits);
    double rounded = value;
    // from_chars leaves `rounded` alone for text it cannot read (inf, nan).
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

} // namespace

std::string formatFloat(double value, int significantDigits, char mode, int width, bool padRight)
{
    if (significantDigits > 0)
        value = roundToSignificant(value, significantDigits, mode);

    std::string text;
    switch (mode) {
    case 'f':
        text = fmt::format("{:f}", value);
        break;
    case 'e':
        text = fmt::format("{:e}", value);
        break;
    default:
        text = fmt::format("{:g}", value);
        break;
    }

    if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
        const std::string pad(static_cast<std::size_t>(width) - text.size(), ' ');
        text = padRight ? text + pad : pad + text;
    }
    return text;
}

std::string formatRoundTrip(double value)
{
    if (value != value) return "NaN";
    char text[32];
    const auto written = fmt::format_to_n(text, sizeof text, "{}", value);
    return std::string(text, written.out);
}

} // namespace xcore
