/*
 * Converts colours between RGB and HSV, singly or for whole bitmaps, and packs them into integers.
 * The float functions hold the formulas; the bitmap functions turn bytes into fractions of 255,
 * pass each pixel through one of those formulas and truncate the result back to bytes. Nothing is
 * shared between calls.
 */
#include "oxulib/image/zrgbhsv.h"

#include <algorithm>
#include <cmath>

#include "oxulib/debug/zassert.h"
#include "oxulib/image/zbitmapdesc.h"

// Black and grey have no hue and get 0. Otherwise the largest channel picks the third of the
// circle and the other two place the hue within it. (1, 0, 0.5) gives hp = -0.5, so -30 degrees,
// wrapped to 330, and h is about 0.917.
void zRGBF_to_HSVF(float r, float g, float b, float& h, float& s, float& v) {
    v = std::max({r, g, b});
    if (v == 0.0f) {
        s = 0.0f;
        h = 0.0f;
        return;
    }
    float delta = v - std::min({r, g, b});
    s = delta / v;
    if (delta == 0.0f) {
        h = 0.0f;
        s = 0.0f;
        return;
    }
    float hp;
    if (r == v) hp = (g - b) / delta;
    else if (g == v) hp = (b - r) / delta + 2.0f;
    else hp = (r - g) / delta + 4.0f;
    float angle = hp * 60.0f;
    if (angle < 0.0f) angle += 360.0f;
    h = angle / 360.0f;
}

void zHSVF_to_RGBF(float h, float s, float v, float& r, float& g, float& b) {
    if (s == 0.0f) {
        r = g = b = v;
        return;
    }
    // A hue slider at its top end (1) is red again, as at 0.
    float hue = h - std::floor(h);
    // i is the sixth of the circle and f the way through it. For h = 0.25, s = v = 1: x = 1.5, i =
    // 1, q = 0.5, giving (0.5, 1, 0).
    float x = hue * 360.0f / 60.0f;
    int i = static_cast<int>(std::floor(x));
    float f = x - static_cast<float>(i);
    float p = (1.0f - s) * v, q = (1.0f - s * f) * v, t = (1.0f - s * (1.0f - f)) * v;
    switch (i) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
    }
}

static unsigned packByte(float c) {
    // Truncation toward zero; out-of-range values keep their low 8 bits.
    float scaled = c * 255.0f;
    // Converting NaN, infinity or a value beyond long long would be undefined, so those become 0.
    // An input of 1.5 scales to 382.5, becomes 382 and keeps 126.
    long long n = std::isfinite(scaled) && std::fabs(scaled) < 9.0e18f ? static_cast<long long>(scaled) : 0;
    return static_cast<unsigned>(n) & 0xFFu;
}

int zRGBAF_to_RGBAI(float r, float g, float b, float a) {
    // Unsigned, so a red byte above 127 can be shifted into the top bits: (1, 0.5, 0, 1) gives
    // 0xFF7F00FF.
    unsigned v = packByte(r) << 24 | packByte(g) << 16 | packByte(b) << 8 | packByte(a);
    return static_cast<int>(v);
}

int zHSVAF_to_RGBAI(float h, float s, float v, float a) {
    float r, g, b;
    zHSVF_to_RGBF(h, s, v, r, g, b);
    return zRGBAF_to_RGBAI(r, g, b, a);
}

void zRGBAI_to_RGBAF(int rgba, float& r, float& g, float& b, float& a) {
    unsigned u = static_cast<unsigned>(rgba);
    r = static_cast<float>((u >> 24) & 0xFF) / 255.0f;
    g = static_cast<float>((u >> 16) & 0xFF) / 255.0f;
    b = static_cast<float>((u >> 8) & 0xFF) / 255.0f;
    a = static_cast<float>(u & 0xFF) / 255.0f;
}

static void checkPair(ZBitmapDesc* rgb, ZBitmapDesc* hsv) {
    ZASSERT(rgb->d >= 3 && hsv->d >= 3 && rgb->w == hsv->w && rgb->h == hsv->h);
}

static unsigned char toByte(float c) { return static_cast<unsigned char>(static_cast<int>(c * 255.0f) & 0xFF); }

// The first three bytes of every pixel of `from`, as colour fractions, through
// `convert` into the same pixel of `to`.
static void convertBitmap(ZBitmapDesc* from, ZBitmapDesc* to,
                          void (*convert)(float, float, float, float&, float&, float&)) {
    if (!from->bits || !to->bits) return;
    for (int y = 0; y < from->h; y++)
        for (int x = 0; x < from->w; x++) {
            // Results go through locals, so `from` and `to` may be the same bitmap. A fourth byte
            // in `to` is left alone.
            const unsigned char* s = from->pixel(x, y);
            unsigned char* d = to->pixel(x, y);
            float c0, c1, c2;
            convert(s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f, c0, c1, c2);
            d[0] = toByte(c0);
            d[1] = toByte(c1);
            d[2] = toByte(c2);
        }
}

// The hue is stored as a byte too: pure green (0, 255, 0) becomes (85, 255, 255). One hue step is
// about 1.4 degrees, so a round trip can shift colours.
void zRGB_to_HSV_Bitmap(ZBitmapDesc* rgb, ZBitmapDesc* hsv) {
    checkPair(rgb, hsv);
    convertBitmap(rgb, hsv, zRGBF_to_HSVF);
}

void zHSV_to_RGB_Bitmap(ZBitmapDesc* hsv, ZBitmapDesc* rgb) {
    checkPair(rgb, hsv);
    convertBitmap(hsv, rgb, zHSVF_to_RGBF);
}
