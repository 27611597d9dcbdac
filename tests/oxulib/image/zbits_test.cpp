/*
 * Exercises the ZBits image container: how it lays out and owns pixel memory, the pixel operations
 * built on it, and its binary record format. The tests build small images whose results can be
 * worked out by hand, run one operation, then look at single bytes, the region fields or the owner
 * flag. Ownership runs through many of them, since data may be borrowed, copied, cloned or handed
 * over. The record tests write to a temporary stream and must rewind it before they read back.
 */
#include "oxulib/image/zbits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "oxulib/image/zbitmapdesc.h"

namespace {

TEST(ZBits, CreateRoundsMemoryAndKeepsRegion) {
    // The region stays at 100x30 while the memory grows to 128x32, so a row takes 128 * 4 = 512
    // bytes. The fourth byte is counted as alpha at index 3, not as a fourth colour channel.
    ZBits img(100, 30, 4, 1, 1);
    EXPECT_EQ(img.memW, 128);
    EXPECT_EQ(img.memH, 32);
    EXPECT_EQ(img.l, 0);
    EXPECT_EQ(img.r, 100);
    EXPECT_EQ(img.b, 30);
    EXPECT_EQ(img.channels, 3);
    EXPECT_EQ(img.alphaChannel, 3);
    EXPECT_EQ(img.bpp(), 4);
    EXPECT_EQ(img.rowBytes(), 512);
    EXPECT_EQ(img.w(), 100);
    EXPECT_EQ(img.h(), 30);
    ASSERT_NE(img.data, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(img.data) % 16, 0u);
    img.row(31)[511] = 1;  // the last byte of the memory is ours (ASan checks)
}

TEST(ZBits, FromBitmapBorrowsOrCopies) {
    ZBitmapDesc bm;
    bm.alloc(3, 2, 2);
    bm.fill(5);
    // With a zero second argument the image points into the bitmap's own bytes and owner stays 0,
    // so bm must outlive it. The argument 1 below makes a separate copy.
    ZBits borrowed(&bm, 0, 0);
    EXPECT_EQ(borrowed.channels, 1);
    EXPECT_EQ(borrowed.alphaChannel, 1);
    EXPECT_EQ(borrowed.bpp(), 2);
    EXPECT_EQ(borrowed.data, bm.bits);
    EXPECT_EQ(borrowed.owner, 0);
    ZBits owned(&bm, 1, 0);
    EXPECT_NE(owned.data, bm.bits);
    EXPECT_EQ(owned.row(1)[5], 5);
}

TEST(ZBits, PixelsThresholdAverageHistogram) {
    ZBits rgb(1, 1, 3, 1, 0);
    rgb.data[0] = 1;
    rgb.data[1] = 2;
    rgb.data[2] = 3;
    // The first byte lands in the lowest bits: bytes 1, 2, 3 give 0x030201.
    EXPECT_EQ(rgb.getPixel(0, 0), 3 * 65536 + 2 * 256 + 1);

    ZBits g(2, 1, 1, 1, 0);
    g.data[0] = 127;
    g.data[1] = 128;
    // A value equal to the threshold counts as above it: 127 becomes 0 and 128 becomes 255. The
    // last argument 1 swaps the two results.
    zbitsThresh(&g, 128, 0);
    EXPECT_EQ(g.data[0], 0);
    EXPECT_EQ(g.data[1], 255);
    g.data[0] = 127;
    zbitsThresh(&g, 128, 1);
    EXPECT_EQ(g.data[0], 255);

    ZBits f1(1, 1, 1, 1, 0), f2(1, 1, 1, 1, 0), f3(1, 1, 1, 1, 0), avg(1, 1, 1, 1, 0);
    f1.data[0] = 1;
    f2.data[0] = 2;
    f3.data[0] = 2;
    ZBits* frames[] = {&f1, &f2, &f3};
    // (1 + 2 + 2) / 3 is 1.67, and the average truncates to 1.
    zbitsAverageFrames(frames, 3, &avg);
    EXPECT_EQ(avg.data[0], 1);

    ZBits white(4, 3, 1, 1, 0);
    white.fill(255);
    int count = -1;
    int* bins = zbitsHistogramI(&white, 256, 1, &count);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(bins[255], 12);
    std::free(bins);
    // With ten bins the top value 255 must still fall in bin 9, not one past the end. The caller
    // releases the returned array with free.
    float* fb = zbitsHistogramF(&white, 10, 1, &count);
    EXPECT_FLOAT_EQ(fb[9], 12);
    std::free(fb);
}

TEST(ZBits, FloodFillMarksTheAreaAndStaysInsideBothImages) {
    // A 3x3 area of 7 inside a border of 1, in a 5x5 image.
    ZBits src(5, 5, 1, 1, 0), mask(5, 5, 1, 1, 0);
    src.fill(1);
    for (int y = 1; y <= 3; y++)
        for (int x = 1; x <= 3; x++) src.row(y)[x] = 7;
    mask.fill(0);
    mask.row(3)[3] = 9;  // already marked: stops the fill there
    short points[64];
    // On entry count is the room in points, counted in pairs of shorts, so 32 fits the 64 shorts.
    // On return it is the number of points found.
    int count = 32;
    zbitsFloodFill(&src, &mask, 2, 2, 1, points, &count, 1);
    int marked = 0;
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 5; x++) marked += mask.row(y)[x] == 1;
    // The area has nine pixels, and the one marked beforehand keeps its 9, which leaves eight.
    EXPECT_EQ(marked, 8);
    EXPECT_EQ(mask.row(3)[3], 9);
    EXPECT_EQ(count, 3);  // (1,1), (3,1), (1,3): both coordinates odd; (3,3) was marked before
    // A mask larger than the source: reads never leave the source.
    ZBits small(2, 2, 1, 1, 0), big(64, 64, 1, 1, 0);
    small.fill(3);
    big.fill(0);
    // Points and count may both be null when only the mask is wanted.
    zbitsFloodFill(&small, &big, 0, 0, 1, nullptr, nullptr, 0);
    EXPECT_EQ(big.row(1)[1], 1);
    EXPECT_EQ(big.row(2)[2], 0);
}

TEST(ZBits, SpecEqualsComparesUpToLeftEdge) {
    ZBits a(10, 10, 1, 0, 0), b(10, 10, 1, 0, 0);
    // A different t does not make two specs unequal, but a different l does.
    b.t = 3;
    EXPECT_TRUE(a.specEquals(&b));
    b.l = 1;
    EXPECT_FALSE(a.specEquals(&b));
}

// A stream from tmpfile is deleted when it is closed, so the destructor leaves nothing on disk.
struct TempFile {
    std::FILE* f = std::tmpfile();
    ~TempFile() {
        if (f) std::fclose(f);
    }
};

TEST(ZBits, BinaryRecordRoundTrip) {
    ZBits img(5, 3, 4, 1, 1);
    // The loops cover the whole memory, margin included, because the memcmp at the end compares
    // memBytes() bytes and not just the region.
    for (int y = 0; y < img.memH; y++)
        for (int x = 0; x < img.rowBytes(); x++) img.row(y)[x] = static_cast<unsigned char>(x * 7 + y);
    img.setROIltrb(1, 0, 5, 3);
    TempFile tmp;
    zbitsWriteBinFile(&img, tmp.f);
    std::rewind(tmp.f);
    ZBits back;
    ASSERT_EQ(zbitsReadBinFile(&back, tmp.f), 1);
    EXPECT_TRUE(back.specEquals(&img));
    EXPECT_EQ(back.r, 5);
    EXPECT_EQ(back.b, 3);
    EXPECT_EQ(back.owner, 1);
    EXPECT_EQ(std::memcmp(back.data, img.data, static_cast<std::size_t>(img.memBytes())), 0);
}

TEST(ZBits, TruncatedOrLyingRecordsAreRefused) {
    ZBits img(8, 8, 3, 1, 0);
    img.fill(1);
    TempFile good;
    zbitsWriteBinFile(&img, good.f);
    long size = std::ftell(good.f);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    std::rewind(good.f);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), good.f), bytes.size());

    // Returns a changed copy with one 32-bit field overwritten at a byte offset, so bytes stays a
    // valid record for the next case.
    auto patch = [&](int offset, std::int32_t v) {
        std::vector<unsigned char> b = bytes;
        std::memcpy(&b[offset], &v, 4);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // Each entry breaks one thing in a valid 8x8 record. A right edge of 9 exceeds the width 8,
    // for example, and a left edge of 9 passes the right edge 8.
    std::vector<Case> cases = {
        {"short pixels", std::vector<unsigned char>(bytes.begin(), bytes.end() - 1)},
        {"short record", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 50)},
        {"channels 2", patch(8, 2)},
        {"alpha 2", patch(12, 2)},
        {"depth 12", patch(16, 12)},
        {"huge width", patch(48, 20000)},
        {"negative height", patch(52, -8)},
        {"width beyond the bytes", patch(48, 16000)},
        {"region beyond memory", patch(64, 9)},
        {"left beyond right", patch(56, 9)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile tmp;
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), tmp.f);
        std::rewind(tmp.f);
        // The target already holds an image, so a refused read must also clear the earlier state
        // instead of leaving it half replaced.
        ZBits back(4, 4, 1, 1, 0);
        EXPECT_EQ(zbitsReadBinFile(&back, tmp.f), 0);
        EXPECT_EQ(back.data, nullptr);
        EXPECT_EQ(back.owner, 0);
        EXPECT_EQ(back.memW, 0);
    }
}

TEST(ZBits, ConvertAndReorder) {
    ZBits grey(3, 2, 1, 1, 0);
    for (int i = 0; i < 6; i++) grey.data[i] = static_cast<unsigned char>(10 + i);
    ZBits rgba(3, 2, 4, 0, 1);
    zbitsConvert(&grey, &rgba);
    // Pixel (2, 1) is grey byte 1 * 3 + 2 = 5, whose value is 15. It is repeated in the colour
    // bytes, and alpha becomes opaque.
    unsigned char* p = rgba.pixel(2, 1);
    EXPECT_EQ(p[0], 15);
    EXPECT_EQ(p[2], 15);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(rgba.pixel(3, 1)[3], 0);  // margin stays zero

    ZBits rgb(1, 1, 3, 1, 0);
    rgb.data[0] = 1;
    rgb.data[2] = 3;
    zbitsByteReorder(&rgb);
    EXPECT_EQ(rgb.data[0], 3);
    EXPECT_EQ(rgb.data[2], 1);
}

TEST(ZBits, CloneAndTransfer) {
    ZBits a(4, 4, 1, 1, 0);
    a.fill(6);
    ZBits b;
    b.clone(&a);
    EXPECT_NE(b.data, a.data);
    EXPECT_EQ(b.row(3)[3], 6);
    ZBits c;
    // The pointer is kept before the transfer so that c can be compared with what a held.
    // Afterwards only c has the owner flag, so the memory has one owner.
    unsigned char* data = a.data;
    c.transferOwnershipFrom(&a);
    EXPECT_EQ(c.data, data);
    EXPECT_EQ(c.owner, 1);
    EXPECT_EQ(a.owner, 0);
}

}  // namespace
