#include "plug_pellan/_mox/panels/plots/readable_plot_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using mox::panels::Rgb;

// WCAG's relative luminance, written out here as the reference.
double referenceLuminance(Rgb c)
{
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double referenceContrast(Rgb a, Rgb b)
{
    const double la = referenceLuminance(a) + 0.05;
    const double lb = referenceLuminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

bool same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(ReadablePlotColour, ContrastIsWcagsRatio)
{
    EXPECT_NEAR(mox::panels::contrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
    EXPECT_NEAR(mox::panels::contrastRatio({255, 255, 0}, {255, 255, 255}), referenceContrast({255, 255, 0}, {255, 255, 255}),
                1e-12);
    EXPECT_NEAR(mox::panels::contrastRatio({10, 20, 30}, {10, 20, 30}), 1.0, 1e-12);
}

// The twelve palette colours on the white plot: each drawn colour reaches
// 4.5:1, is a darker shade of its own hue (every channel scaled by one
// factor, floored), and the least dark such shade; the readable ones stay.
TEST(ReadablePlotColour, EveryPaletteColourReadsOnWhite)
{
    const Rgb white{255, 255, 255};
    const Rgb palette[] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},   {255, 255, 0}, {0, 255, 255},   {255, 0, 255},
                           {0, 170, 0},   {153, 102, 255}, {255, 102, 0}, {51, 153, 255}, {255, 153, 255}, {0, 153, 102}};
    for (const Rgb c : palette) {
        const Rgb drawn = mox::panels::readableOn(c, white);
        SCOPED_TRACE(::testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        EXPECT_GE(referenceContrast(drawn, white), 4.5);
        if (referenceContrast(c, white) >= 4.5) {
            EXPECT_TRUE(same(drawn, c));
            continue;
        }
        const int top = std::max({c.r, c.g, c.b});
        const int drawnTop = std::max({drawn.r, drawn.g, drawn.b});
        ASSERT_GT(drawnTop, 0);
        const double factor = double(drawnTop) / top;
        for (const auto& [from, to] : {std::pair{c.r, drawn.r}, {c.g, drawn.g}, {c.b, drawn.b}})
            EXPECT_LE(std::abs(from * factor - to), 1.0);
        // One step lighter would no longer read.
        const double lighter = (drawnTop + 1.0) / top;
        const Rgb next{static_cast<std::uint8_t>(std::floor(c.r * lighter)), static_cast<std::uint8_t>(std::floor(c.g * lighter)),
                       static_cast<std::uint8_t>(std::floor(c.b * lighter))};
        EXPECT_LT(referenceContrast(next, white), 4.5);
    }
}

// Legend texts are drawn a little transparent: what the screen shows reads.
TEST(ReadablePlotColour, ATranslucentColourReadsAsBlended)
{
    const Rgb white{255, 255, 255};
    const double opacity = 224.0 / 255.0;
    for (const Rgb c : {Rgb{255, 255, 0}, Rgb{0, 255, 255}, Rgb{255, 0, 0}, Rgb{0, 0, 255}}) {
        const Rgb drawn = mox::panels::readableOn(c, white, 4.5, opacity);
        const auto mix = [&](int v) { return static_cast<std::uint8_t>(std::lround(v * opacity + 255 * (1.0 - opacity))); };
        EXPECT_GE(referenceContrast({mix(drawn.r), mix(drawn.g), mix(drawn.b)}, white), 4.5)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(ReadablePlotColour, LeavesColoursThatAreNotTooLight)
{
    // On a dark background the light colour is what stands out.
    EXPECT_TRUE(same(mox::panels::readableOn({255, 255, 0}, {0, 0, 0}), {255, 255, 0}));
    // A grey that not even black reaches 4.5:1 on: black comes nearest.
    EXPECT_TRUE(same(mox::panels::readableOn({60, 0, 0}, {100, 100, 100}), {0, 0, 0}));
}

}  // namespace
