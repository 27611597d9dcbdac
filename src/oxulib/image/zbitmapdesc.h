#pragma once
// A plain 8-bit bitmap of 1 to 4 channels whose allocated size may exceed the
// picture (rounded up so it can be uploaded as a power-of-two texture).
// Pixel (x, y) lies at byte (y * memW + x) * d; bytes outside the picture are
// the margin, zero after an alloc.

#include <cstddef>

struct ZBitmapDesc {
    unsigned char* bits = nullptr;
    int owner = 0;
    int w = 0;
    int h = 0;
    int d = 0;
    int memW = 0;
    int memH = 0;
    int grey16 = 0;

    ZBitmapDesc() = default;
    // Copies the shape only (no pixels, not an owner): a by-value copy never
    // frees its source's memory.
    ZBitmapDesc(ZBitmapDesc& src);
    ZBitmapDesc& operator=(const ZBitmapDesc&) = delete;
    ~ZBitmapDesc() { _clear(); }

    void _clear();
    void copy(ZBitmapDesc& src);

    void init(int w, int h, int d, char* bits);
    void initP2(int w, int h, int d, char* bits);
    void initP2W(int w, int h, int d, char* bits);
    void initSP2(int w, int h, int d, char* bits);
    void initQWord(int w, int h, int d, char* bits);

    unsigned char* alloc(int w, int h, int d);
    unsigned char* allocP2(int w, int h, int d);
    unsigned char* allocP2W(int w, int h, int d);
    unsigned char* allocSP2(int w, int h, int d);
    unsigned char* allocQWord(int w, int h, int d);

    void fill(int value);

    // memW * memH * d, counted in 64 bits.
    std::size_t byteCount() const;
    unsigned char* pixel(int x, int y) const { return bits + (static_cast<std::size_t>(y) * memW + x) * d; }
    std::size_t stride() const { return static_cast<std::size_t>(memW) * d; }

private:
    void setShape(int w, int h, int d, int memW, int memH);
};

// Smallest power of two >= n, at least 2; 0 above 2^30.
int zBitmapDescPow2(int n);

void zBitmapDescInvertLines(ZBitmapDesc& src);
void zBitmapDescInvertBGR(ZBitmapDesc& src);
void zBitmapDescSetTransparent(ZBitmapDesc& src, int rgba, int alpha);
void zBitmapDescSetChannel(ZBitmapDesc& src, int channel, int value);
void zBitmapDescConvert(ZBitmapDesc& src, ZBitmapDesc& dst);
void zBitmapDescBrightnessAdjust(ZBitmapDesc& src, int lowerBound, int upperBound);
void zBitmapDescWriteInto(ZBitmapDesc& src, ZBitmapDesc& dst, int x, int y);
