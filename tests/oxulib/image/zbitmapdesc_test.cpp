/*
 * Checks how bitmaps get their pixel memory, who owns it, and what the conversions and in-place
 * changes do to single bytes. The picture size (w, h) is kept apart from the allocated size (memW,
 * memH), which may be larger and leave a margin. A typical test allocates a tiny bitmap, writes
 * known bytes, runs one operation and compares the bytes with values worked out by hand. The tests
 * share no state, so their order does not matter.
 */
#include "oxulib/image/zbitmapdesc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(ZBitmapDesc, AllocationLayouts) {
    struct Case {
        const char* name;
        unsigned char* (ZBitmapDesc::*alloc)(int, int, int);
        int w, h, memW, memH;
    };
    // P2 rounds both sides up to a power of two (100 x 20 gives 128 x 32), SP2 makes a square of
    // the larger one, and P2W widens only the rows. A side of 1 becomes 2, the smallest size
    // given, and 64 stays 64.
    const Case cases[] = {
        {"P2", &ZBitmapDesc::allocP2, 100, 20, 128, 32},   {"SP2", &ZBitmapDesc::allocSP2, 100, 20, 128, 128},
        {"P2W", &ZBitmapDesc::allocP2W, 100, 20, 128, 20}, {"QWord", &ZBitmapDesc::allocQWord, 13, 20, 16, 20},
        {"P2 tiny", &ZBitmapDesc::allocP2, 1, 1, 2, 2},   {"P2 exact", &ZBitmapDesc::allocP2, 64, 64, 64, 64},
        {"plain", &ZBitmapDesc::alloc, 7, 3, 7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBitmapDesc b;
        unsigned char* bits = (b.*c.alloc)(c.w, c.h, 4);
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(b.memW, c.memW);
        EXPECT_EQ(b.memH, c.memH);
        EXPECT_EQ(b.w, c.w);
        EXPECT_EQ(b.owner, 1);
        std::vector<unsigned char> zero(b.byteCount(), 0);
        EXPECT_EQ(std::memcmp(bits, zero.data(), zero.size()), 0);
    }
    EXPECT_EQ(zBitmapDescPow2(0), 2);
    EXPECT_EQ(zBitmapDescPow2(-5), 2);
    EXPECT_EQ(zBitmapDescPow2(1 << 30), 1 << 30);
    // The next power of two would be 2^31, which does not fit in an int, so the answer is 0.
    EXPECT_EQ(zBitmapDescPow2((1 << 30) + 1), 0);
}

TEST(ZBitmapDesc, CopyConstructorSharesShapeOnlyAndCopyIsDeep) {
    ZBitmapDesc src;
    src.alloc(3, 2, 1);
    src.fill(9);
    {
        ZBitmapDesc shape(src);
        EXPECT_EQ(shape.bits, nullptr);
        EXPECT_EQ(shape.owner, 0);
        EXPECT_EQ(shape.memW, 3);
    }
    EXPECT_EQ(src.bits[5], 9);  // destroying the shape copy freed nothing

    ZBitmapDesc deep;
    deep.copy(src);
    ASSERT_NE(deep.bits, src.bits);
    EXPECT_EQ(deep.bits[5], 9);

    ZBitmapDesc empty, fromEmpty;
    fromEmpty.copy(empty);
    // An owner flag of 1 does not promise pixels: the copy of an empty bitmap has it set with null
    // bits.
    EXPECT_EQ(fromEmpty.owner, 1);
    EXPECT_EQ(fromEmpty.bits, nullptr);
}

TEST(ZBitmapDesc, InvertLinesSwapsWholeRows) {
    ZBitmapDesc b;
    b.alloc(2, 3, 1);
    unsigned char rows[] = {1, 1, 2, 2, 3, 3};
    std::memcpy(b.bits, rows, 6);
    // With an odd number of rows the middle one has no partner and must stay in place.
    zBitmapDescInvertLines(b);
    unsigned char want[] = {3, 3, 2, 2, 1, 1};
    EXPECT_EQ(std::memcmp(b.bits, want, 6), 0);
}

TEST(ZBitmapDesc, SetTransparentAllOrByKey) {
    ZBitmapDesc b;
    b.alloc(2, 1, 4);
    unsigned char px[] = {255, 0, 255, 200, 10, 20, 30, 200};
    std::memcpy(b.bits, px, 8);
    // The key holds red in its top byte, so it matches the first pixel (255, 0, 255). Its low byte
    // is 0 while that pixel's alpha is 200, so alpha takes no part in the match.
    zBitmapDescSetTransparent(b, static_cast<int>(0xFF00FF00u), 0);
    EXPECT_EQ(b.bits[3], 0);
    EXPECT_EQ(b.bits[7], 200);
    // -1 selects every pixel: the second one, (10, 20, 30), is not white and is cleared all the
    // same.
    zBitmapDescSetTransparent(b, -1, 0);
    EXPECT_EQ(b.bits[7], 0);
}

TEST(ZBitmapDesc, ConvertBetweenChannelCounts) {
    ZBitmapDesc rgb;
    rgb.allocP2(1, 1, 3);
    rgb.bits[0] = 10;
    rgb.bits[1] = 200;
    rgb.bits[2] = 30;
    ZBitmapDesc grey;
    grey.alloc(1, 1, 1);
    zBitmapDescConvert(rgb, grey);
    // The grey is the largest channel, not the mean, which would be 80.
    EXPECT_EQ(grey.bits[0], 200);

    ZBitmapDesc g7;
    g7.alloc(1, 1, 1);
    g7.bits[0] = 7;
    ZBitmapDesc rgba;
    rgba.w = rgba.h = 1;
    rgba.memW = rgba.memH = 2;
    rgba.d = 4;  // no pixels yet: the conversion allocates them
    zBitmapDescConvert(g7, rgba);
    ASSERT_EQ(rgba.owner, 1);
    unsigned char want[] = {7, 7, 7, 255};
    EXPECT_EQ(std::memcmp(rgba.bits, want, 4), 0);
    EXPECT_EQ(rgba.bits[4], 0);  // margin
}

TEST(ZBitmapDesc, BrightnessAdjust) {
    ZBitmapDesc b;
    b.alloc(256, 1, 1);
    for (int i = 0; i < 256; i++) b.bits[i] = static_cast<unsigned char>(i);
    zBitmapDescBrightnessAdjust(b, 0, 255);
    for (int i = 0; i < 256; i++) ASSERT_EQ(b.bits[i], i);
    // Values are mapped linearly from 0..255 to -50..300 and then clamped, so 0 lands on -50 and
    // becomes 0, and 255 lands on 300 and becomes 255.
    zBitmapDescBrightnessAdjust(b, -50, 300);
    EXPECT_EQ(b.bits[0], 0);
    EXPECT_EQ(b.bits[255], 255);
    EXPECT_EQ(b.bits[128], 126);  // -50 + 128 * 350 / 255 = 125.69
    // Equal ends flatten every value to 100.
    zBitmapDescBrightnessAdjust(b, 100, 100);
    EXPECT_EQ(b.bits[17], 100);

    ZBitmapDesc rgba;
    rgba.alloc(1, 1, 4);
    rgba.fill(40);
    zBitmapDescBrightnessAdjust(rgba, 100, 100);
    EXPECT_EQ(rgba.bits[2], 100);
    EXPECT_EQ(rgba.bits[3], 40);  // alpha untouched
}

TEST(ZBitmapDesc, WriteIntoClipsAndBlendsOver256) {
    ZBitmapDesc src, dst;
    src.alloc(4, 4, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            unsigned char* p = src.pixel(x, y);
            // The value encodes the position, so a copy shifted by a row or column gives wrong
            // numbers.
            p[0] = static_cast<unsigned char>(10 * x + y);
            p[1] = p[2] = 255;
            p[3] = 255;
        }
    dst.alloc(8, 8, 4);
    // Source pixel (2, 2) lands on (0, 0): 22 * 255 / 256 is 21. Only a 2 x 2 corner remains
    // visible.
    zBitmapDescWriteInto(src, dst, -2, -2);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            unsigned char* p = dst.pixel(x, y);
            if (x < 2 && y < 2) {
                // opaque: s*255/256 rounds down
                EXPECT_EQ(p[0], (10 * (x + 2) + (y + 2)) * 255 / 256);
                EXPECT_EQ(p[1], 254);
                EXPECT_EQ(p[3], 254);
            } else {
                EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
            }
        }
    ZBitmapDesc before;
    before.copy(dst);
    // Just past the right edge, just past the left edge (the source is 4 wide), and so far out
    // that adding the width would overflow an int: none may change a byte.
    zBitmapDescWriteInto(src, dst, 8, 0);
    zBitmapDescWriteInto(src, dst, -4, 0);
    zBitmapDescWriteInto(src, dst, 2147483647, 2147483647);
    EXPECT_EQ(std::memcmp(before.bits, dst.bits, dst.byteCount()), 0);

    src.fill(0);  // alpha 0: destination byte v becomes v * 255 / 256
    dst.fill(200);
    zBitmapDescWriteInto(src, dst, 0, 0);
    // 200 * 255 / 256 is 199.2, cut to 199, so even a fully transparent source darkens the
    // destination slightly.
    EXPECT_EQ(dst.pixel(1, 1)[0], 199);
}

}  // namespace
