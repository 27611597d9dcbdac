#pragma once
// The general image: 1 or 3 colour channels with optional alpha, 1, 8, 16 or
// 32 bits per channel (signed, unsigned or float), pixel memory that may be
// larger than the picture, and a region of interest (right and bottom
// exclusive). Operations count rows and columns from the start of the memory.

#include <cstdio>

struct ZBitmapDesc;

// The largest image side accepted from outside input (the largest texture).
constexpr int kZImageMaxSide = 16384;

class ZBits {
public:
    int channels = 1;
    int alphaChannel = 0;
    int channelDepthInBits = 8;
    int depthIsSigned = 0;
    int depthIsFloat = 0;
    char channelNames[16] = {};
    int memW = 0;
    int memH = 0;
    int l = 0, t = 0, r = 0, b = 0;
    int owner = 0;
    unsigned char* data = nullptr;
    void* block = nullptr;

    ZBits() { defaults(); }
    ZBits(int w, int h, int type, int alloc, int pow2);
    ZBits(ZBitmapDesc* src, int alloc, int pow2);
    ZBits(ZBits* src, int alloc, int pow2);
    ZBits(const ZBits&) = delete;
    ZBits& operator=(const ZBits&) = delete;
    ~ZBits();

    virtual void clear();
    virtual void setWH(int w, int h);
    virtual void setROIxywh(int x, int y, int w, int h);
    virtual void setROIltrb(int l, int t, int r, int b);

    void defaults();
    void create(int w, int h, int type, int alloc, int pow2);
    void create(ZBitmapDesc* src, int alloc, int pow2);
    void create(ZBits* src, int alloc, int pow2);
    void createCommon(int w, int h, int type, int alloc, int pow2);
    void defaultDRules(int type);
    unsigned char* alloc();
    void upsizePow2();
    void copyBitsFrom(ZBitmapDesc* src);
    void fill(int value);

    int w() const { return r - l; }
    int h() const { return b - t; }
    int valuesPerPixel() const { return channels + (alphaChannel ? 1 : 0); }
    int bpp() const { return valuesPerPixel() * channelDepthInBits / 8; }
    long long rowBytes() const { return static_cast<long long>(memW) * bpp(); }
    // Bytes of pixel memory (without the alignment slack), in 64 bits.
    long long memBytes() const;
    unsigned char* row(int y) const { return data + rowBytes() * y; }
    unsigned char* pixel(int x, int y) const { return data + (static_cast<long long>(y) * memW + x) * bpp(); }

    int specEquals(ZBits* other);
    int getPixel(int x, int y);
    float getPixelF(int x, int y);
    void clone(ZBits* src);
    void transferOwnershipFrom(ZBits* src);

private:
    // Channels, depth, names, memory size and region of src; no pixels.
    void copyLayoutFrom(const ZBits& src);
    void setNames(const char* model, const char* layout);
    friend int zbitsReadBinFile(ZBits*, void*);
};

// Smallest power of two >= n, at least 2 (0 above 2^30).
int zbitsPow2(int n);

void zbitsInvert(ZBits* src);
void zbitsThresh(ZBits* src, int threshold, int invert);
void zbitsAverageFrames(ZBits** frames, int n, ZBits* dst);
// Each call has its own work stack, so fills may run at once on different
// images; every read is bounded by both images.
void zbitsFloodFill(ZBits* src, ZBits* mask, int x, int y, int fill, short* points, int* pointCount, int sampleMask);
void zbitsWriteBinFile(ZBits* src, void* file);
// 1 when a complete, consistent record was read; 0 leaves the image empty.
int zbitsReadBinFile(ZBits* dst, void* file);
void zbitsConvert(ZBits* src, ZBits* dst);
void zbitsByteReorder(ZBits* src);
int* zbitsHistogramI(ZBits* src, int nBins, int step, int* count);
float* zbitsHistogramF(ZBits* src, int nBins, int step, int* count);
