/*
 * Compares the RGB and HSV conversions with reference values, first for single float colours, then
 * for packed integers and whole bitmaps. Floats run from 0 to 1, hue included, so a full turn is 1
 * and green lies at one third. The packed and bitmap forms scale the same values to bytes.
 */
#include "oxulib/image/zrgbhsv.h"

#include <gtest/gtest.h>

#include <cstring>

#include "oxulib/image/zbitmapdesc.h"

namespace {

// Reference values from Python's colorsys.
TEST(ZRgbHsv, RgbToHsvMatchesReference) {
    struct Case {
        float r, g, b, h, s, v;
    };
    // For (0.2, 0.4, 0.6) the spread is 0.4, so s = 0.4 / 0.6 and h = (4 - 0.2 / 0.4) / 6 =
    // 0.5833. Greys have no spread, and both h and s must come out as 0.
    const Case cases[] = {
        {1, 0, 0, 0, 1, 1},
        {0, 1, 0, 0.3333333f, 1, 1},
        {0, 0, 1, 0.6666667f, 1, 1},
        {1, 0, 1, 0.8333333f, 1, 1},
        {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
        {0, 0, 0, 0, 0, 0},
        {0.2f, 0.4f, 0.6f, 0.5833333f, 0.6666667f, 0.6f},
        {0.9f, 0.3f, 0.1f, 0.0416667f, 0.8888889f, 0.9f},
    };
    for (const Case& c : cases) {
        float h, s, v;
        zRGBF_to_HSVF(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-6) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(s, c.s, 1e-6);
        EXPECT_NEAR(v, c.v, 1e-6);
    }
}

TEST(ZRgbHsv, HsvToRgbMatchesReference) {
    struct Case {
        float h, s, v, r, g, b;
    };
    const Case cases[] = {
        {0, 0, 0.3f, 0.3f, 0.3f, 0.3f},
        {0.5f, 1, 1, 0, 1, 1},
        {0.1f, 0.5f, 0.8f, 0.8f, 0.64f, 0.4f},
        {0.75f, 0.25f, 0.6f, 0.525f, 0.45f, 0.6f},
        {0.99f, 1, 1, 1, 0, 0.06f},
        {1.0f, 1, 1, 1, 0, 0},  // the top of a hue slider is red, like 0
    };
    for (const Case& c : cases) {
        float r, g, b;
        zHSVF_to_RGBF(c.h, c.s, c.v, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-5) << c.h;
        EXPECT_NEAR(g, c.g, 1e-5) << c.h;
        EXPECT_NEAR(b, c.b, 1e-5) << c.h;
    }
}

TEST(ZRgbHsv, PackAndUnpack) {
    // Red goes into the highest byte and alpha into the lowest. 0.5 * 255 = 127.5 is truncated to
    // 0x7F, not rounded to 0x80.
    int packed = zRGBAF_to_RGBAI(1, 0.5f, 0, 1);
    EXPECT_EQ(static_cast<unsigned>(packed), 0xFF7F00FFu);
    float r, g, b, a;
    zRGBAI_to_RGBAF(packed, r, g, b, a);
    EXPECT_FLOAT_EQ(r, 1);
    EXPECT_FLOAT_EQ(g, 127.0f / 255);
    EXPECT_FLOAT_EQ(b, 0);
    EXPECT_FLOAT_EQ(a, 1);
    EXPECT_EQ(static_cast<unsigned>(zHSVAF_to_RGBAI(0.5f, 1, 1, 0.5f)), 0x00FFFF7Fu);
    // out of range: the low 8 bits of the truncated value
    EXPECT_EQ(static_cast<unsigned>(zRGBAF_to_RGBAI(0, 0, 0, 2)), 0xFEu);
}

TEST(ZRgbHsv, BitmapsConvertFirstThreeBytesOnly) {
    ZBitmapDesc rgb, hsv;
    rgb.alloc(2, 1, 4);
    hsv.alloc(2, 1, 4);
    unsigned char px[] = {255, 0, 0, 11, 128, 128, 128, 22};
    std::memcpy(rgb.bits, px, 8);
    // The filler 77 must survive in the fourth byte, which shows that alpha is neither converted
    // nor copied.
    hsv.fill(77);
    zRGB_to_HSV_Bitmap(&rgb, &hsv);
    unsigned char want[] = {0, 255, 255, 77, 0, 0, 128, 77};
    EXPECT_EQ(std::memcmp(hsv.bits, want, 8), 0);

    ZBitmapDesc back;
    // The target has three bytes per pixel and the source four, so each side must step by its own
    // pixel size.
    back.alloc(2, 1, 3);
    zHSV_to_RGB_Bitmap(&hsv, &back);
    unsigned char wantBack[] = {255, 0, 0, 128, 128, 128};
    EXPECT_EQ(std::memcmp(back.bits, wantBack, 6), 0);
}

}  // namespace
