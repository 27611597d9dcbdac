/*
 * Formats doubles as text through fmt. formatFloat rounds by printing and reading back, then
 * prints the rounded value in the chosen style; formatFloatApart adds digits until the text
 * differs from that of other values; formatRoundTrip keeps full precision.
 */
#include "primitives/format_float.h"

#include <charconv>
#include <fmt/format.h>

namespace xcore {

namespace {

double roundToSignificant(double value, int digits, char mode)
{
    // The e form counts digits after the point, hence one less; the g form counts significant
    // digits. Three digits turn 1234.5 into 1230 either way, which mode 'f' then shows as
    // 1230.000000.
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
        // Without a precision this prints at most six significant digits, however many the value
        // was rounded to.
        text = fmt::format("{:g}", value);
        break;
    }

    // The width is a minimum: longer text is never cut.
    if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
        const std::string pad(static_cast<std::size_t>(width) - text.size(), ' ');
        text = padRight ? text + pad : pad + text;
    }
    return text;
}

std::string formatFloatApart(double value, std::initializer_list<double> others, int minDigits, int maxDigits)
{
    // Past 6 digits the general form takes the count itself.
    const auto text = [](double v, int digits) {
        return digits <= 6 ? formatFloat(v, digits, 'g', 0, false) : fmt::format("{:.{}g}", v, digits);
    };
    const auto readsAlike = [&](int digits) {
        const std::string own = text(value, digits);
        // Others equal to the value are skipped, as no number of digits could separate them.
        for (const double other : others)
            if (other != value && text(other, digits) == own) return true;
        return false;
    };
    // 1.231 against 1.234 reads 1.23 for both at 3 digits and differs at 4, so the search stops
    // there. Seventeen digits tell any two different doubles apart; a lower maxDigits may end the
    // search with texts still alike.
    int digits = minDigits;
    while (digits < maxDigits && digits < 17 && readsAlike(digits)) ++digits;
    return text(value, digits);
}

std::string formatRoundTrip(double value)
{
    // Only NaN differs from itself; fmt would write it in lower case.
    if (value != value) return "NaN";
    char text[32];
    // The shortest text that reads back to the same double fits in 32 characters, so nothing is
    // cut off.
    const auto written = fmt::format_to_n(text, sizeof text, "{}", value);
    return std::string(text, written.out);
}

} // namespace xcore
