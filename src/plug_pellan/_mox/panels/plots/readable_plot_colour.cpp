#include "plug_pellan/_mox/panels/plots/readable_plot_colour.h"

#include <algorithm>
#include <cmath>

namespace mox::panels {

namespace {

double linearChannel(std::uint8_t value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Rgb scaled(Rgb colour, double factor)
{
    const auto channel = [factor](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(std::floor(v * factor), 0.0, 255.0));
    };
    return {channel(colour.r), channel(colour.g), channel(colour.b)};
}

// What the screen shows of the colour drawn with `opacity` over the background.
Rgb blended(Rgb colour, Rgb background, double opacity)
{
    const auto channel = [opacity](std::uint8_t c, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(c * opacity + b * (1.0 - opacity)), 0L, 255L));
    };
    return {channel(colour.r, background.r), channel(colour.g, background.g), channel(colour.b, background.b)};
}

}  // namespace

double relativeLuminance(Rgb colour)
{
    return 0.2126 * linearChannel(colour.r) + 0.7152 * linearChannel(colour.g) + 0.0722 * linearChannel(colour.b);
}

double contrastRatio(Rgb a, Rgb b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb readableOn(Rgb colour, Rgb background, double minimum, double opacity)
{
    const auto reaches = [&](Rgb c) { return contrastRatio(blended(c, background, opacity), background) >= minimum; };
    if (reaches(colour)) return colour;
    if (relativeLuminance(colour) > relativeLuminance(background)) return colour;
    // Black on the background falls short too: nothing darker helps more.
    if (!reaches(Rgb{})) return Rgb{};
    // Darker shades of the same hue: the largest scale that still reaches the minimum.
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (low + high);
        (reaches(scaled(colour, mid)) ? low : high) = mid;
    }
    return scaled(colour, low);
}

}  // namespace mox::panels
