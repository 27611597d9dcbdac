/*
 * Holds pixel memory for small bitmaps and works on it in place. Each init or alloc variant
 * settles the allocated size first, then either borrows the caller's pointer or takes a zeroed
 * block of its own, and the owner flag decides whether _clear frees it. Setting a shape drops what
 * was held before. The free functions below then flip, recolour, convert or blend pixels through
 * pixel() and stride(), so they work the same whether or not the allocated size exceeds the
 * picture.
 */
#include "oxulib/image/zbitmapdesc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "oxulib/debug/zassert.h"

// Zero and negative sizes also give 2. The upper limit keeps the doubling loop inside int: 100
// gives 128, while a request above 2^30 would need 2^31, which int can't hold.
int zBitmapDescPow2(int n) {
    if (n <= 2) return 2;
    if (n > (1 << 30)) return 0;
    int p = 2;
    while (p < n) p <<= 1;
    return p;
}

ZBitmapDesc::ZBitmapDesc(ZBitmapDesc& src)
    : bits(nullptr), owner(0), w(src.w), h(src.h), d(src.d), memW(src.memW), memH(src.memH), grey16(src.grey16) {}

void ZBitmapDesc::_clear() {
    if (bits && owner) std::free(bits);
    bits = nullptr;
    owner = w = h = d = memW = memH = grey16 = 0;
}

// Tests the signs before casting, since a negative side would turn into a huge unsigned count.
std::size_t ZBitmapDesc::byteCount() const {
    if (memW <= 0 || memH <= 0 || d <= 0) return 0;
    return static_cast<std::size_t>(memW) * static_cast<std::size_t>(memH) * static_cast<std::size_t>(d);
}

// Takes a private copy of the whole allocation, margin included, so the strides stay equal.
// Copying onto itself must return first, because _clear would free the pixels about to be read. A
// source without pixels passes on just its shape.
void ZBitmapDesc::copy(ZBitmapDesc& src) {
    if (&src == this) return;
    _clear();
    owner = 1;
    w = src.w;
    h = src.h;
    d = src.d;
    memW = src.memW;
    memH = src.memH;
    if (src.bits) {
        std::size_t n = byteCount();
        bits = static_cast<unsigned char*>(std::malloc(n ? n : 1));
        if (bits && n) std::memcpy(bits, src.bits, n);
    }
}

// Clears first, so pixels this object owns are freed before the new shape is stored. A pointer
// passed to an init method must therefore not be the block this object owns.
void ZBitmapDesc::setShape(int w_, int h_, int d_, int memW_, int memH_) {
    _clear();
    w = w_;
    h = h_;
    d = d_;
    memW = memW_;
    memH = memH_;
}

// Rounds up to a multiple of 8 pixels: 13 gives 16, and 16 stays 16.
static int quadWordWidth(int w) { return ((w + 7) / 8) * 8; }

// The pixels are borrowed: owner stays 0 after setShape, so the caller keeps the memory alive and
// frees it. The other init variants differ in the allocated size alone, and b must already be laid
// out with that wider stride.
void ZBitmapDesc::init(int w_, int h_, int d_, char* b) {
    setShape(w_, h_, d_, w_, h_);
    bits = reinterpret_cast<unsigned char*>(b);
}
void ZBitmapDesc::initP2(int w_, int h_, int d_, char* b) {
    setShape(w_, h_, d_, zBitmapDescPow2(w_), zBitmapDescPow2(h_));
    bits = reinterpret_cast<unsigned char*>(b);
}
void ZBitmapDesc::initP2W(int w_, int h_, int d_, char* b) {
    setShape(w_, h_, d_, zBitmapDescPow2(w_), h_);
    bits = reinterpret_cast<unsigned char*>(b);
}
// Both sides take the larger rounded size: a 100 by 300 picture sits in 512 by 512.
void ZBitmapDesc::initSP2(int w_, int h_, int d_, char* b) {
    int s = std::max(zBitmapDescPow2(w_), zBitmapDescPow2(h_));
    setShape(w_, h_, d_, s, s);
    bits = reinterpret_cast<unsigned char*>(b);
}
void ZBitmapDesc::initQWord(int w_, int h_, int d_, char* b) {
    setShape(w_, h_, d_, quadWordWidth(w_), h_);
    bits = reinterpret_cast<unsigned char*>(b);
}

// Expects the shape to be set already. At least one byte is requested, so an empty shape still
// gets a non-null pointer; null therefore means that the allocation failed.
static unsigned char* allocShaped(ZBitmapDesc& b) {
    std::size_t n = b.byteCount();
    b.bits = static_cast<unsigned char*>(std::calloc(n ? n : 1, 1));
    b.owner = 1;
    return b.bits;
}

unsigned char* ZBitmapDesc::alloc(int w_, int h_, int d_) {
    setShape(w_, h_, d_, w_, h_);
    return allocShaped(*this);
}
unsigned char* ZBitmapDesc::allocP2(int w_, int h_, int d_) {
    setShape(w_, h_, d_, zBitmapDescPow2(w_), zBitmapDescPow2(h_));
    return allocShaped(*this);
}
unsigned char* ZBitmapDesc::allocP2W(int w_, int h_, int d_) {
    setShape(w_, h_, d_, zBitmapDescPow2(w_), h_);
    return allocShaped(*this);
}
unsigned char* ZBitmapDesc::allocSP2(int w_, int h_, int d_) {
    int s = std::max(zBitmapDescPow2(w_), zBitmapDescPow2(h_));
    setShape(w_, h_, d_, s, s);
    return allocShaped(*this);
}
unsigned char* ZBitmapDesc::allocQWord(int w_, int h_, int d_) {
    setShape(w_, h_, d_, quadWordWidth(w_), h_);
    return allocShaped(*this);
}

// Writes the low byte of value over the margin as well as the picture, so -1 stores 255.
void ZBitmapDesc::fill(int value) {
    if (bits) std::memset(bits, value & 0xFF, byteCount());
}

// Mirrors all memH rows, not just the h picture rows. With h = 3 and memH = 4, row 0 moves to row
// 3 and the picture then starts at row 1. An odd middle row stays in place.
void zBitmapDescInvertLines(ZBitmapDesc& src) {
    ZASSERT(src.bits);
    if (src.memH < 2) return;
    std::size_t stride = src.stride();
    std::vector<unsigned char> row(stride);
    for (int r = 0; r < src.memH / 2; r++) {
        unsigned char* a = src.bits + stride * r;
        unsigned char* b = src.bits + stride * (src.memH - 1 - r);
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
}

void zBitmapDescInvertBGR(ZBitmapDesc& src) {
    ZASSERT(src.d == 3 || src.d == 4);
    if (!src.bits) return;
    for (int y = 0; y < src.h; y++)
        for (int x = 0; x < src.w; x++) std::swap(src.pixel(x, y)[0], src.pixel(x, y)[2]);
}

// The colour is packed with red in the top byte, and the low byte is ignored: 0xFF800000 matches
// red 255, green 128, blue 0. The value -1 matches every pixel, so pass 0xFFFFFF00 to match white
// alone.
void zBitmapDescSetTransparent(ZBitmapDesc& src, int rgba, int alpha) {
    ZASSERT(src.d == 4);
    if (!src.bits) return;
    unsigned key = static_cast<unsigned>(rgba);
    unsigned char kr = (key >> 24) & 0xFF, kg = (key >> 16) & 0xFF, kb = (key >> 8) & 0xFF;
    for (int y = 0; y < src.h; y++) {
        for (int x = 0; x < src.w; x++) {
            unsigned char* p = src.pixel(x, y);
            if (rgba == -1 || (p[0] == kr && p[1] == kg && p[2] == kb)) p[3] = static_cast<unsigned char>(alpha);
        }
    }
}

void zBitmapDescSetChannel(ZBitmapDesc&, int, int) {}

// The caller sets dst's shape beforehand, since its d picks the conversion. dst is wiped, margin
// included, before src is read, so the two must not share pixels.
void zBitmapDescConvert(ZBitmapDesc& src, ZBitmapDesc& dst) {
    if (!dst.bits) {
        std::size_t n = dst.byteCount();
        dst.bits = static_cast<unsigned char*>(std::malloc(n ? n : 1));
        dst.owner = 1;
    }
    std::memset(dst.bits, 0, dst.byteCount());
    ZASSERT(src.w == dst.w && src.h == dst.h);
    // Source depth in the tens and target depth in the units: 34 means RGB to RGBA. Two-channel
    // bitmaps convert just to two channels.
    int pair = src.d * 10 + dst.d;
    if (src.d == 2) ZASSERT(dst.d == 2);
    switch (pair) {
        case 11: case 22: case 33: case 44: case 13: case 14: case 31: case 34: case 41: case 43: break;
        default: ZASSERT(0);
    }
    for (int y = 0; y < src.h; y++) {
        if (src.d == dst.d) {
            std::memcpy(dst.pixel(0, y), src.pixel(0, y), static_cast<std::size_t>(src.w) * src.d);
            continue;
        }
        for (int x = 0; x < src.w; x++) {
            const unsigned char* s = src.pixel(x, y);
            unsigned char* t = dst.pixel(x, y);
            if (src.d == 1) {
                t[0] = t[1] = t[2] = s[0];
                if (dst.d == 4) t[3] = 255;
            } else if (dst.d == 1) {
                // Grey is the strongest of the three colours, not a weighted mean: (10, 200, 30)
                // gives 200. Source alpha plays no part.
                t[0] = std::max({s[0], s[1], s[2]});
            } else {
                t[0] = s[0];
                t[1] = s[1];
                t[2] = s[2];
                if (dst.d == 4) t[3] = 255;
            }
        }
    }
}

// Maps 0..255 linearly onto lowerBound..upperBound through a table, so the arithmetic runs 256
// times whatever the picture size. Bounds may lie outside the byte range: with 50 and 305 the step
// is 1, input 0 becomes 50, and inputs from 205 up are clamped to 255.
void zBitmapDescBrightnessAdjust(ZBitmapDesc& src, int lowerBound, int upperBound) {
    ZASSERT(lowerBound <= upperBound);
    unsigned char table[256];
    float a = static_cast<float>(lowerBound);
    float step = static_cast<float>(upperBound - lowerBound) / 255.0f;
    for (int i = 0; i < 256; i++) {
        float fl = std::floor(a);
        int v = static_cast<int>(fl) + ((a - fl) >= 0.5f ? 1 : 0);
        table[i] = static_cast<unsigned char>(std::clamp(v, 0, 255));
        a += step;
    }
    if (!src.bits) return;
    // Alpha of a four-channel bitmap is left alone; with fewer channels each byte goes through the
    // table.
    int colourBytes = src.d == 4 ? 3 : src.d;
    for (int y = 0; y < src.h; y++)
        for (int x = 0; x < src.w; x++) {
            unsigned char* p = src.pixel(x, y);
            for (int k = 0; k < colourBytes; k++) p[k] = table[p[k]];
        }
}

void zBitmapDescWriteInto(ZBitmapDesc& src, ZBitmapDesc& dst, int x, int y) {
    ZASSERT(src.d == 4 && dst.d == 4);
    if (!src.bits || !dst.bits) return;
    // Clip in 64 bits so that far-away placements cannot overflow.
    long long c0 = std::max<long long>(x, 0), c1 = std::min<long long>(static_cast<long long>(x) + src.w, dst.w);
    // With x = -5, a source 10 wide and a target 8 wide, columns 0 to 4 are written from source
    // columns 5 to 9. A placement wholly outside gives an empty range.
    long long r0 = std::max<long long>(y, 0), r1 = std::min<long long>(static_cast<long long>(y) + src.h, dst.h);
    for (long long r = r0; r < r1; r++) {
        for (long long c = c0; c < c1; c++) {
            const unsigned char* s = src.pixel(static_cast<int>(c - x), static_cast<int>(r - y));
            unsigned char* t = dst.pixel(static_cast<int>(c), static_cast<int>(r));
            unsigned a = s[3];
            for (int k = 0; k < 4; k++) {
                // Source alpha weights all four channels, alpha included. Both products are
                // divided by 256 and truncated, so an opaque source value of 200 is stored as
                // 51000 / 256 = 199.
                unsigned v = (s[k] * a) / 256 + (t[k] * (255 - a)) / 256;
                t[k] = static_cast<unsigned char>(std::min(255u, v));
            }
        }
    }
}
