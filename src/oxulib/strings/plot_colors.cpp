/*
 * Supplies plot colours from two sources: a 208-entry spectral ramp and two fixed twelve-colour
 * palettes. The ramp is computed once, on first use, and getSpectralRGB turns a value into an
 * index into it or into a grey level. The palette functions share one lookup that wraps the index,
 * and differ just in the form of the colour they return.
 */
#include "oxulib/strings/plot_colors.h"

#include "oxulib/debug/zassert.h"

#include <algorithm>
#include <array>

const unsigned char plotColors[12][3] = {
    {255, 0, 0},   {0, 255, 0},     {0, 0, 255},   {255, 255, 0}, {0, 255, 255},   {255, 0, 255},
    {0, 170, 0},   {153, 102, 255}, {255, 102, 0}, {51, 153, 255}, {255, 153, 255}, {0, 153, 102},
};

const unsigned char plotColorsDark[12][3] = {
    {187, 0, 0}, {0, 187, 0},   {0, 0, 187},  {187, 187, 0}, {0, 187, 187},  {187, 0, 187},
    {0, 102, 0}, {102, 0, 187}, {187, 34, 0}, {0, 102, 204}, {255, 51, 255}, {0, 102, 102},
};

namespace {

constexpr int kSpectralCount = 208;
constexpr int kSegment = 52;

using Ramp = std::array<FVec3, kSpectralCount>;

// Starting from red, the segments raise green, lower red, raise blue and lower green. They end at
// yellow (51), green (103), cyan (155) and blue (207). Each starts with the colour the previous
// one ended on, so entries 51 and 52 are both yellow.
Ramp buildRamp()
{
    Ramp ramp{};
    float rgb[3] = {1.0f, 0.0f, 0.0f};
    // Each segment moves one channel towards its target in 51 equal steps.
    const int channels[4] = {1, 0, 2, 1};
    const float targets[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    for (int s = 0; s < 4; ++s) {
        const int ch = channels[s];
        const double start = rgb[ch];
        const double distance = targets[s] - start;
        for (int j = 0; j < kSegment; ++j) {
            rgb[ch] = static_cast<float>(std::clamp(start + distance * j / 51.0, 0.0, 1.0));
            ramp[static_cast<std::size_t>(s * kSegment + j)] = FVec3{rgb[0], rgb[1], rgb[2]};
        }
    }
    return ramp;
}

const Ramp& spectralColors()
{
    static const Ramp ramp = buildRamp();
    return ramp;
}

const unsigned char* paletteEntry(int index, int dark)
{
    // C++ remainders keep the sign of the dividend, so 12 is added before the second modulo: -1
    // gives 11, and 12 gives 0.
    const int i = ((index % 12) + 12) % 12;
    return dark ? plotColorsDark[i] : plotColors[i];
}

} // namespace

void getSpectralRGB(float value, FVec3& colour, float centre, int grey, int bandOffset, int step)
{
    // The index is taken modulo step below, so zero would divide by zero.
    ZASSERT(step != 0);
    const Ramp& ramp = spectralColors();
    value = std::clamp(value, 0.0f, 1.0f);
    int index = 0;
    if (centre <= 0.0f) {
        index = static_cast<int>(value * 207.0f);
    } else if (value <= 0.95f * centre) {
        // Values below the centre share entries 0 to 51 - bandOffset. With centre 0.5 and offset
        // 10, a value of 0.25 gives 41 * 0.5 = 20.5, so entry 20.
        index = static_cast<int>(static_cast<float>(51 - bandOffset) * value / centre);
    } else if (value < 1.05f * centre) {
        index = 51;
    } else {
        // With the same centre and offset, 0.75 gives 61 + 146 * 0.5 = 134, and 1.0 reaches 207.
        // The divisor cannot be zero: at a centre of 1 or more, a clamped value is already caught
        // by the branches above.
        index = static_cast<int>(51.0f + static_cast<float>(bandOffset) +
                                 static_cast<float>(kSpectralCount - bandOffset - 52) * (value - centre) /
                                     (1.0f - centre));
    }
    index -= index % step;
    // Offsets beyond the ramp's halves would index outside it.
    index = std::clamp(index, 0, kSpectralCount - 1);
    if (grey) {
        // Grey runs from white at index 0 down to 1/208 at index 207, just short of black.
        const float g = 1.0f - static_cast<float>(index) / static_cast<float>(kSpectralCount);
        colour = FVec3{g, g, g};
    } else {
        colour = ramp[static_cast<std::size_t>(index)];
    }
}

const unsigned char* getPlotColorPtr(int index, int dark)
{
    return paletteEntry(index, dark);
}

unsigned int getPlotColorI(int index, unsigned char alpha, int dark)
{
    const unsigned char* c = paletteEntry(index, dark);
    // The casts to unsigned matter because a byte of 128 or more shifted left by 24 does not fit a
    // signed int. Entry 0 with alpha 255 gives 0xFF0000FF.
    return (static_cast<unsigned int>(c[0]) << 24) | (static_cast<unsigned int>(c[1]) << 16) |
           (static_cast<unsigned int>(c[2]) << 8) | alpha;
}

const float* getPlotColor3fv(int index, int dark)
{
    static float rgb[3];
    const unsigned char* c = paletteEntry(index, dark);
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>(c[i]) / 255.0f;
    return rgb;
}

void getPlotColorFVec4(int index, FVec4& colour, float alpha, int dark)
{
    const unsigned char* c = paletteEntry(index, dark);
    colour = FVec4{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, alpha};
}
