#pragma once
// Plot colours that stand out from the plot's background: a palette colour
// too light for a light background is drawn as a darker shade of its hue.

#include <cstdint>

namespace mox::panels {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double relativeLuminance(Rgb colour);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrastRatio(Rgb a, Rgb b);

// What text and marks need on a plot: legend texts are drawn in the colour of
// their curve, and points are blended a little into the background.
inline constexpr double kPlotColourContrast = 4.5;

// The colour itself when, drawn with `opacity` over the background, it
// reaches `minimum` against it, or when it is lighter than the background;
// otherwise the lightest shade of it (all three channels scaled alike) that
// does, or black when none does.
Rgb readableOn(Rgb colour, Rgb background, double minimum = kPlotColourContrast, double opacity = 1.0);

}  // namespace mox::panels
