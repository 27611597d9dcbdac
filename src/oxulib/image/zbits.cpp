/*
 * Describes images whose pixel format, allocated size and region of interest are kept apart, and
 * processes their pixels. A create call resets the object, settles format and size, then allocates
 * or, for a bitmap source, may borrow its pixels. The block pointer is what gets freed, while data
 * points to the aligned pixels inside it or to borrowed memory; owner tells the two cases apart.
 * The free functions threshold, average, fill, convert and count pixels, and a pair of them saves
 * an image as a fixed record followed by its memory and loads it back.
 */
#include "oxulib/image/zbits.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "oxulib/image/zbitmapdesc.h"

int zbitsPow2(int n) { return zBitmapDescPow2(n); }

// The constructors run defaults() first so that the clear() inside create finds owner 0 and
// doesn't free an unset pointer.
ZBits::ZBits(int w, int h, int type, int alloc_, int pow2) {
    defaults();
    create(w, h, type, alloc_, pow2);
}
ZBits::ZBits(ZBitmapDesc* src, int alloc_, int pow2) {
    defaults();
    create(src, alloc_, pow2);
}
ZBits::ZBits(ZBits* src, int alloc_, int pow2) {
    defaults();
    create(src, alloc_, pow2);
}

ZBits::~ZBits() {
    if (owner) {
        std::free(block);
        defaults();
    }
}

// Does nothing for an object that merely borrows its pixels, so its fields survive. Callers that
// need an empty object therefore call defaults() or copyLayoutFrom() next.
void ZBits::clear() {
    if (owner) {
        std::free(block);
        defaults();
    }
}

// Copies exactly four bytes from each string without a terminator, so both must have at least four
// characters. The colour model goes first, the byte layout second, and the rest is zeroed.
void ZBits::setNames(const char* model, const char* layout) {
    std::memset(channelNames, 0, sizeof channelNames);
    std::memcpy(channelNames, model, 4);
    std::memcpy(channelNames + 4, layout, 4);
}

// Overwrites block without freeing it, so an owner must go through clear() first.
void ZBits::defaults() {
    channels = 1;
    alphaChannel = 0;
    channelDepthInBits = 8;
    depthIsSigned = 0;
    depthIsFloat = 0;
    setNames("GRAY", "GRAY");
    memW = memH = 0;
    l = t = r = b = 0;
    owner = 0;
    data = nullptr;
    block = nullptr;
}

void ZBits::setWH(int w_, int h_) {
    memW = w_;
    memH = h_;
    setROIxywh(0, 0, w_, h_);
}
// Stores the far edges as exclusive bounds: x = 10 with width 30 gives l = 10 and r = 40.
void ZBits::setROIxywh(int x, int y, int w_, int h_) {
    l = x;
    t = y;
    r = x + w_;
    b = y + h_;
}
void ZBits::setROIltrb(int l_, int t_, int r_, int b_) {
    l = l_;
    t = t_;
    r = r_;
    b = b_;
}

// Here type equals the bytes per pixel, as in a bitmap's d. channels leaves alpha out, and
// alphaChannel is the alpha byte's index within the pixel, with 0 meaning none: RGBA has 3
// channels and alpha at byte 3.
void ZBits::defaultDRules(int type) {
    switch (type) {
        case 1: channels = 1; alphaChannel = 0; channelDepthInBits = 8; setNames("GRAY", "GRAY"); break;
        case 2: channels = 1; alphaChannel = 1; channelDepthInBits = 8; setNames("GRAY", "GA00"); break;
        case 3: channels = 3; alphaChannel = 0; channelDepthInBits = 8; setNames("RGB0", "RGB0"); break;
        case 4: channels = 3; alphaChannel = 3; channelDepthInBits = 8; setNames("RGB0", "RGBA"); break;
        default: ZASSERT(0);
    }
}

void ZBits::create(int w_, int h_, int type, int alloc_, int pow2) {
    clear();
    defaults();
    memW = w_;
    memH = h_;
    setROIxywh(0, 0, w_, h_);
    // Just the memory grows; the region keeps the requested size. A 100 by 60 image gets 128 by 64
    // of memory and a region ending at 100 and 60.
    if (pow2) {
        memW = zbitsPow2(w_);
        memH = zbitsPow2(h_);
        setROIxywh(0, 0, w_, h_);
    }
    defaultDRules(type);
    if (alloc_) alloc();
}

// Uses a different numbering from create: type 2 is 16-bit grey here but 8-bit grey with alpha
// there. An unlisted type keeps the 8-bit grey set by defaults(). Cases that don't write
// channelNames keep the grey names from the same place.
void ZBits::createCommon(int w_, int h_, int type, int alloc_, int pow2) {
    clear();
    defaults();
    memW = pow2 ? zbitsPow2(w_) : w_;
    memH = pow2 ? zbitsPow2(h_) : h_;
    setROIxywh(0, 0, w_, h_);
    switch (type) {
        case 1: channels = 1; channelDepthInBits = 8; std::memcpy(channelNames, "GRAY", 4); break;
        case 2: channels = 1; channelDepthInBits = 16; break;
        case 3: channels = 3; channelDepthInBits = 8; setNames("RGB0", "RGB0"); break;
        case 4: defaultDRules(4); break;
        case 5: channels = 1; alphaChannel = 1; channelDepthInBits = 8; break;
        case 6: channels = 1; channelDepthInBits = 32; depthIsFloat = 1; std::memcpy(channelNames, "GRAY", 4); break;
        case 7: channels = 1; channelDepthInBits = 32; depthIsSigned = 1; std::memcpy(channelNames, "GRAY", 4); break;
        default: break;
    }
    if (alloc_) alloc();
}

// Wraps or copies a bitmap. Without alloc_, data points straight at src's pixels, so src must
// outlive this object and keep its memory.
void ZBits::create(ZBitmapDesc* src, int alloc_, int pow2) {
    clear();
    defaults();
    if (src->d < 1 || src->d > 4) ZASSERT(0);
    defaultDRules(src->d);
    memW = src->memW;
    memH = src->memH;
    setROIxywh(0, 0, src->w, src->h);
    // Rounding starts from the bitmap's allocated size, and the region then spans that whole
    // allocation, so the source's margin is copied along with the picture.
    if (pow2) {
        memW = zbitsPow2(memW);
        memH = zbitsPow2(memH);
        setROIxywh(0, 0, src->memW, src->memH);
    }
    if (alloc_) {
        alloc();
        copyBitsFrom(src);
    } else {
        data = src->bits;
        owner = 0;
    }
}

// Leaves owner, data and block untouched; callers set those themselves, after releasing whatever
// they held.
void ZBits::copyLayoutFrom(const ZBits& src) {
    channels = src.channels;
    alphaChannel = src.alphaChannel;
    channelDepthInBits = src.channelDepthInBits;
    depthIsSigned = src.depthIsSigned;
    depthIsFloat = src.depthIsFloat;
    std::memcpy(channelNames, src.channelNames, sizeof channelNames);
    memW = src.memW;
    memH = src.memH;
    l = src.l;
    t = src.t;
    r = src.r;
    b = src.b;
}

// Takes over format and size but no pixels; clone() is the call that copies those. With pow2 the
// region becomes the source's full memory, otherwise the source's own region is kept.
void ZBits::create(ZBits* src, int alloc_, int pow2) {
    if (src == this) return;
    clear();
    copyLayoutFrom(*src);
    owner = 0;
    data = nullptr;
    block = nullptr;
    if (pow2) {
        memW = zbitsPow2(src->memW);
        memH = zbitsPow2(src->memH);
        setROIxywh(0, 0, src->memW, src->memH);
    }
    if (alloc_) alloc();
}

// Counts in 64 bits, as 40000 by 40000 pixels of 4 bytes come to 6.4 billion. Depths below 8 are
// counted as one bit per pixel and channel: 64 by 10 in one channel takes 80 bytes.
long long ZBits::memBytes() const {
    if (memW <= 0 || memH <= 0) return 0;
    if (channelDepthInBits < 8) return static_cast<long long>(memW) * memH / 8 * channels;
    return static_cast<long long>(memW) * memH * bpp();
}

// Allocates zeroed memory for the current memW, memH and format, so these must be set first. An
// owned block is freed beforehand, and its pixels are lost. Returns null on failure, with owner
// still 1, which lets a following clear() reset the fields.
unsigned char* ZBits::alloc() {
    if (owner) std::free(block);
    // Aligning moves data forward by 1 to 16 bytes: a block at 0x1008 gives 0x1010, and one at
    // 0x1010 gives 0x1020. The minimum of 16 covers the largest move; tall images get 8 bytes for
    // each row.
    long long slack = std::max<long long>(8LL * std::max(memH, 0), 16);
    std::size_t n = static_cast<std::size_t>(memBytes() + slack);
    block = std::calloc(n, 1);
    // data: block rounded down to 16 bytes, then advanced by 16.
    std::uintptr_t p = reinterpret_cast<std::uintptr_t>(block);
    data = block ? reinterpret_cast<unsigned char*>((p & ~static_cast<std::uintptr_t>(15)) + 16) : nullptr;
    owner = 1;
    return data;
}

// Changes the described size but not the buffer, so memory of the new size comes from a later
// alloc(). The region becomes the whole old memory.
void ZBits::upsizePow2() {
    int oldW = memW, oldH = memH;
    memW = zbitsPow2(memW);
    memH = zbitsPow2(memH);
    setROIxywh(0, 0, oldW, oldH);
}

// Copies row by row because the two strides may differ, starting at the bitmap's top left corner.
// The bitmap must have the same bytes per pixel and allocated rows at least as wide and as many as
// the region.
void ZBits::copyBitsFrom(ZBitmapDesc* src) {
    if (!data || !src->bits) return;
    std::size_t n = static_cast<std::size_t>(w()) * bpp();
    for (int y = 0; y < h(); y++) std::memcpy(row(y), src->bits + src->stride() * y, n);
}

// Sets bytes, not pixels: filling a 16-bit image with 1 makes each pixel 0x0101, or 257. The
// margin is filled too.
void ZBits::fill(int value) {
    if (data) std::memset(data, value & 0xFF, static_cast<std::size_t>(memBytes()));
}

// Compares format and geometry; pixel values play no part. The names are compared over 16 bytes,
// so two images of equal depth and channels still differ if their layout names do.
int ZBits::specEquals(ZBits* other) {
    if (typeid(*this) != typeid(*other)) return 0;
    return channels == other->channels && alphaChannel == other->alphaChannel &&
           channelDepthInBits == other->channelDepthInBits && depthIsSigned == other->depthIsSigned &&
           depthIsFloat == other->depthIsFloat && std::memcmp(channelNames, other->channelNames, 16) == 0 &&
           memW == other->memW && memH == other->memH && l == other->l;
}

// Returns the raw pixel packed in an int. Three bytes are joined with the first one lowest, so (1,
// 2, 3) gives 197121. Wider values are read in the machine's byte order through memcpy, which
// doesn't depend on alignment. A float pixel is cut toward zero: 2.9 gives 2.
int ZBits::getPixel(int x, int y) {
    unsigned char* p = pixel(x, y);
    switch (bpp()) {
        case 1: return p[0];
        case 2: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 3: return p[0] | (p[1] << 8) | (p[2] << 16);
        case 4: {
            if (depthIsFloat) { float f; std::memcpy(&f, p, 4); return static_cast<int>(f); }
            std::int32_t v; std::memcpy(&v, p, 4); return v;
        }
        default: ZASSERT(0);
    }
}

// Keeps the fraction of a float pixel that getPixel would drop. Other formats pass through int,
// and values beyond 2^24 may be rounded in the float.
float ZBits::getPixelF(int x, int y) {
    if (bpp() == 4 && depthIsFloat) {
        float f;
        std::memcpy(&f, pixel(x, y), 4);
        return f;
    }
    return static_cast<float>(getPixel(x, y));
}

// Makes an independent copy with its own block. Both layouts are equal after create, so a single
// copy of memBytes() bytes carries over the pixels and the margin.
void ZBits::clone(ZBits* src) {
    if (src == this) return;
    clear();
    create(src, 1, 0);
    if (data && src->data) std::memcpy(data, src->data, static_cast<std::size_t>(memBytes()));
    l = src->l;
    t = src->t;
    r = src->r;
    b = src->b;
}

// Moves the block without copying pixels. src keeps its pointers and becomes a borrower, so it
// must not be read once this object has freed the block.
void ZBits::transferOwnershipFrom(ZBits* src) {
    if (src == this) return;
    clear();
    copyLayoutFrom(*src);
    data = src->data;
    block = src->block;
    owner = 1;
    src->owner = 0;
}

// Flips by exchanging rows from both ends, counting memH rows rather than h(), so unused rows take
// part. One spare row is enough as a buffer, and an odd middle row stays.
void zbitsInvert(ZBits* src) {
    if (!src->data || src->memH < 2) return;
    std::size_t n = static_cast<std::size_t>(src->rowBytes());
    std::vector<unsigned char> tmp(n);
    for (int i = 0; i < src->memH / 2; i++) {
        unsigned char* a = src->row(i);
        unsigned char* b = src->row(src->memH - 1 - i);
        std::memcpy(tmp.data(), a, n);
        std::memcpy(a, b, n);
        std::memcpy(b, tmp.data(), n);
    }
}

// Turns the region into 0 and 255 in place. A value equal to the threshold counts as above: with
// 100, the value 100 becomes 255 and 99 becomes 0, and invert swaps the two results.
void zbitsThresh(ZBits* src, int threshold, int invert) {
    ZASSERT(src->channelDepthInBits == 8);
    ZASSERT(src->channels == 1);
    ZASSERT(src->depthIsSigned == 0);
    if (!src->data) return;
    for (int y = 0; y < src->h(); y++) {
        unsigned char* p = src->row(y);
        for (int x = 0; x < src->w(); x++) {
            bool above = p[x] >= threshold;
            p[x] = (above != (invert != 0)) ? 255 : 0;
        }
    }
}

// Writes the mean of n equally shaped frames, dropping the fraction: 10, 11, 12 and 12 give 45 / 4
// = 11. With n of 0 or less the result is black. dst may be one of the frames, since a pixel's sum
// is complete before that pixel is written.
void zbitsAverageFrames(ZBits** frames, int n, ZBits* dst) {
    ZASSERT(dst->channelDepthInBits == 8);
    ZASSERT(dst->channels == 1);
    ZASSERT(dst->depthIsSigned == 0);
    for (int j = 0; j < n; j++) {
        ZBits** arrayOfBitsToAvg = frames;
        ZBits* dstBits = dst;
        ZASSERT(arrayOfBitsToAvg[j]->w() == dstBits->w());
        ZASSERT(arrayOfBitsToAvg[j]->h() == dstBits->h());
        ZASSERT(arrayOfBitsToAvg[j]->channelDepthInBits == dstBits->channelDepthInBits);
        ZASSERT(arrayOfBitsToAvg[j]->channels == dstBits->channels);
        ZASSERT(arrayOfBitsToAvg[j]->depthIsSigned == dstBits->depthIsSigned);
    }
    if (!dst->data) return;
    for (int y = 0; y < dst->h(); y++) {
        for (int x = 0; x < dst->w(); x++) {
            int sum = 0;
            for (int j = 0; j < n; j++) sum += frames[j]->row(y)[x];
            dst->row(y)[x] = n > 0 ? static_cast<unsigned char>(sum / n) : 0;
        }
    }
}

// Spreads from (x, y) to the four direct neighbours that have exactly the seed's value in src,
// writing fill to mask. Nonzero mask pixels act as walls and also mark visited points. On entry
// pointCount holds how many points fit, on return how many were stored; points needs two shorts
// for each. Filling goes on after the list is full.
void zbitsFloodFill(ZBits* src, ZBits* mask, int x, int y, int fill, short* points, int* pointCount, int sampleMask) {
    int capacity = 0;
    if (pointCount) {
        capacity = *pointCount;
        *pointCount = 0;
    }
    int depth = mask->channelDepthInBits;
    if (depth != 8 && depth != 16) return;
    if (!src->data || !mask->data || src->bpp() * 8 != depth) return;
    // Every point read lies inside both images.
    unsigned limW = static_cast<unsigned>(std::max(0, std::min(mask->w(), src->w())));
    unsigned limH = static_cast<unsigned>(std::max(0, std::min(mask->h(), src->h())));
    // The unsigned cast turns a negative coordinate into a huge one, so one comparison checks both
    // ends.
    auto inside = [&](int px, int py) { return static_cast<unsigned>(px) < limW && static_cast<unsigned>(py) < limH; };
    auto value = [&](ZBits* img, int px, int py) -> int {
        unsigned char* p = img->pixel(px, py);
        if (depth == 16) { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
        return p[0];
    };
    auto store = [&](int px, int py) {
        unsigned char* p = mask->pixel(px, py);
        if (depth == 16) { std::uint16_t v = static_cast<std::uint16_t>(fill); std::memcpy(p, &v, 2); }
        else p[0] = static_cast<unsigned char>(fill);
    };
    if (!inside(x, y)) return;
    int seed = value(src, x, y);
    // An explicit stack on the heap keeps a large area from exhausting the call stack, as
    // recursion could.
    std::vector<std::pair<int, int>> stack;
    stack.reserve(64);
    stack.emplace_back(x, y);
    while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        // Neighbours are pushed unchecked and may be queued several times; this test on removal
        // discards the outside, visited and differing ones.
        if (!inside(px, py) || value(mask, px, py) != 0 || value(src, px, py) != seed) continue;
        // In 8-bit images sampleMask thins the recorded points: with 1, just those with odd x and
        // odd y are listed, and with 0 none are. The fill itself is not thinned. 16-bit images
        // record each point.
        bool record = depth == 16 || ((px & sampleMask) && (py & sampleMask));
        if (record && pointCount && *pointCount < capacity && points) {
            points[2 * *pointCount] = static_cast<short>(px);
            points[2 * *pointCount + 1] = static_cast<short>(py);
            (*pointCount)++;
        }
        store(px, py);
        // A fill value of 0 would never mark a point as visited.
        if (fill == 0) continue;
        stack.emplace_back(px + 1, py);
        stack.emplace_back(px - 1, py);
        stack.emplace_back(px, py + 1);
        stack.emplace_back(px, py - 1);
    }
}

namespace {
constexpr int kRecordBytes = 104;

// Stores the integer in the machine's own byte order, so a file suits machines of the same order.
void putInt(unsigned char* rec, int offset, std::int32_t v) { std::memcpy(rec + offset, &v, 4); }
std::int32_t getInt(const unsigned char* rec, int offset) {
    std::int32_t v;
    std::memcpy(&v, rec + offset, 4);
    return v;
}
}  // namespace

// Writes the record, then the whole pixel memory with its margin. The offsets must match those in
// zbitsReadBinFile. Depths below 8 bits get the record alone.
void zbitsWriteBinFile(ZBits* src, void* file) {
    std::FILE* f = static_cast<std::FILE*>(file);
    unsigned char rec[kRecordBytes] = {};
    putInt(rec, 8, src->channels);
    putInt(rec, 12, src->alphaChannel);
    putInt(rec, 16, src->channelDepthInBits);
    putInt(rec, 20, src->depthIsSigned);
    putInt(rec, 24, src->depthIsFloat);
    std::memcpy(rec + 28, src->channelNames, 16);
    putInt(rec, 44, 8);
    putInt(rec, 48, src->memW);
    putInt(rec, 52, src->memH);
    putInt(rec, 56, src->l);
    putInt(rec, 60, src->t);
    putInt(rec, 64, src->r);
    putInt(rec, 68, src->b);
    putInt(rec, 80, src->owner);
    // The pointer words stay zero: addresses have no meaning in a file.
    std::fwrite(rec, 1, kRecordBytes, f);
    if (src->channelDepthInBits >= 8 && src->data)
        std::fwrite(src->data, 1, static_cast<std::size_t>(src->memBytes()), f);
}

// Loads one image from the current position and returns 1, or returns 0 with dst left empty. The
// stream must be seekable, because the remaining length is measured. After success the position is
// just past this image, so several can follow one another.
int zbitsReadBinFile(ZBits* dst, void* file) {
    std::FILE* f = static_cast<std::FILE*>(file);
    dst->clear();
    dst->defaults();
    unsigned char rec[kRecordBytes];
    if (!f || std::fread(rec, 1, kRecordBytes, f) != kRecordBytes) return 0;
    int channels = getInt(rec, 8), alpha = getInt(rec, 12), depth = getInt(rec, 16);
    int isSigned = getInt(rec, 20), isFloat = getInt(rec, 24);
    int memW = getInt(rec, 48), memH = getInt(rec, 52);
    int l = getInt(rec, 56), t = getInt(rec, 60), r = getInt(rec, 64), b = getInt(rec, 68);
    // The fields come from the file, so they are checked before being used as sizes. The side
    // limit bounds the byte count, and the region must lie inside the memory, though it may be
    // empty.
    bool ok = (channels == 1 || channels == 3) && (alpha == 0 || alpha == 1 || alpha == 3) &&
              (depth == 1 || depth == 8 || depth == 16 || depth == 32) && (isSigned == 0 || isSigned == 1) &&
              (isFloat == 0 || (isFloat == 1 && depth == 32)) && memW >= 0 && memH >= 0 &&
              memW <= kZImageMaxSide && memH <= kZImageMaxSide && 0 <= l && l <= r && r <= memW && 0 <= t &&
              t <= b && b <= memH;
    if (!ok) return 0;
    // Lets memBytes() compute the size from the candidate fields while dst stays empty. It owns
    // nothing, so its destructor frees nothing.
    ZBits probe;
    probe.channels = channels;
    probe.alphaChannel = alpha;
    probe.channelDepthInBits = depth;
    probe.memW = memW;
    probe.memH = memH;
    long long pixelBytes = depth >= 8 ? probe.memBytes() : 0;
    // The pixels must be in the file before anything is allocated.
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return 0;
    long end = std::ftell(f);
    if (end < 0 || std::fseek(f, here, SEEK_SET) != 0) return 0;
    if (pixelBytes > end - here) return 0;

    dst->channels = channels;
    dst->alphaChannel = alpha;
    dst->channelDepthInBits = depth;
    dst->depthIsSigned = isSigned;
    dst->depthIsFloat = isFloat;
    std::memcpy(dst->channelNames, rec + 28, 16);
    dst->memW = memW;
    dst->memH = memH;
    dst->setROIltrb(l, t, r, b);
    if (!dst->alloc()) {
        // alloc() sets owner even when it fails, so clear() does reset dst here.
        dst->clear();
        dst->defaults();
        return 0;
    }
    if (pixelBytes > 0 && std::fread(dst->data, 1, static_cast<std::size_t>(pixelBytes), f) !=
                              static_cast<std::size_t>(pixelBytes)) {
        dst->clear();
        dst->defaults();
        return 0;
    }
    return 1;
}

// Converts between 8-bit grey and RGB, with or without alpha, following the format the caller gave
// dst. dst is zeroed before src is read, so they must not share memory. Grey with alpha is not
// accepted as a source.
void zbitsConvert(ZBits* src, ZBits* dst) {
    if (!dst->data) dst->alloc();
    std::memset(dst->data, 0, static_cast<std::size_t>(dst->memBytes()));
    ZASSERT(src->w() == dst->w() && src->h() == dst->h());
    ZASSERT(src->channelDepthInBits == 8);
    ZASSERT(dst->channelDepthInBits == 8);
    int sa = src->alphaChannel ? 1 : 0, da = dst->alphaChannel ? 1 : 0;
    int sc = src->channels, dc = dst->channels;
    bool supported = (sc == 1 && sa == 0 && (dc == 1 || dc == 3)) ||
                     (sc == 3 && sa == 0 && (dc == 3 || (dc == 1 && da == 0))) ||
                     (sc == 3 && sa == 1 && (dc == 3 || (dc == 1 && da == 0)));
    if (!supported) ZASSERT(0);
    int sbpp = src->bpp(), dbpp = dst->bpp();
    for (int y = 0; y < src->h(); y++) {
        unsigned char* s = src->row(y);
        unsigned char* d = dst->row(y);
        if (sc == dc && sa == da) {
            std::memcpy(d, s, static_cast<std::size_t>(src->w()) * sbpp);
            continue;
        }
        for (int x = 0; x < src->w(); x++) {
            unsigned char* sp = s + x * sbpp;
            unsigned char* dp = d + x * dbpp;
            if (sc == 1) {
                dp[0] = sp[0];
                if (dc == 3) { dp[1] = dp[2] = sp[0]; if (da) dp[3] = 255; }
            } else if (dc == 1) {
                // The brightest component becomes the grey value: (90, 40, 120) gives 120. Any
                // source alpha is dropped.
                dp[0] = std::max({sp[0], sp[1], sp[2]});
            } else {
                dp[0] = sp[0];
                dp[1] = sp[1];
                dp[2] = sp[2];
                if (da) dp[3] = 255;
            }
        }
    }
}

// Switches between RGB and BGR order in place; a second call restores the first state. Alpha keeps
// its position, and channelNames isn't updated. The check on bpp leaves out images with more than
// one byte per channel.
void zbitsByteReorder(ZBits* src) {
    if (src->channels != 3 || !src->data) return;
    int bpp = src->bpp();
    if (bpp != 3 && bpp != 4) return;
    for (int y = 0; y < src->h(); y++) {
        unsigned char* p = src->row(y);
        for (int x = 0; x < src->w(); x++) std::swap(p[x * bpp], p[x * bpp + 2]);
    }
}

// Counts grey values into nBins equal ranges, looking at each step-th pixel in both directions: a
// 100 by 60 region with step 4 gives 25 * 15 = 375 samples. The caller releases the result with
// std::free. Without pixels, or with a bin count or step below 1, zeroed bins and a count of 0
// come back.
template <typename Counter>
static Counter* histogram(ZBits* src, int nBins, int step, int* count) {
    ZASSERT(src->channels == 1);
    Counter* bins = static_cast<Counter*>(std::calloc(static_cast<std::size_t>(std::max(nBins, 1)), sizeof(Counter)));
    if (count) *count = 0;
    int depth = src->channelDepthInBits;
    if (depth != 8 && depth != 16) ZASSERT(0);
    if (!src->data || nBins <= 0 || step <= 0) return bins;
    int samples = 0;
    for (int y = 0; y < src->h(); y += step) {
        for (int x = 0; x < src->w(); x += step) {
            long long v = depth == 8 ? src->pixel(x, y)[0] : static_cast<long long>(src->getPixel(x, y));
            // The product is formed in 64 bits, since 65536 bins times 65535 overflows int. The
            // top value lands one past the end and is pulled back: with 16 bins, 255 gives 16 and
            // goes to bin 15, while 239 gives 14.
            long long bin = depth == 8 ? nBins * v / 255 : nBins * v / 65535;
            if (bin >= nBins) bin = nBins - 1;
            if (bin < 0) bin = 0;
            bins[bin] += 1;
            samples++;
        }
    }
    if (count) *count = samples;
    return bins;
}

int* zbitsHistogramI(ZBits* src, int nBins, int step, int* count) { return histogram<int>(src, nBins, step, count); }
float* zbitsHistogramF(ZBits* src, int nBins, int step, int* count) { return histogram<float>(src, nBins, step, count); }
