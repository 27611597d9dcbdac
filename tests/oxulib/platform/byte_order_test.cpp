/*
 * Feeds known bytes through temporary files and a pipe and checks what the byte-order and console
 * helpers make of them. Expected results are spelled out as literal bytes, with the reversed or
 * damaged headers built by hand. The expectations hold for a little-endian host with 8-byte
 * pointers and POSIX descriptors.
 */
#include "oxulib/platform/byte_order.h"
#include "oxulib/platform/zconsole.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::FILE* fileWith(const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::tmpfile();
    // data() of an empty vector may be null, so nothing is written and the stream stays empty,
    // which the last header case needs.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Moves back to the start; without it a read would begin at the end of the bytes just written.
    std::rewind(f);
    return f;
}

TEST(ByteOrder, SwapAndSwappingReads)
{
    EXPECT_EQ(machineIsBigEndian(), 0);
    unsigned char four[] = {1, 2, 3, 4};
    byteSwap(four, 4);
    EXPECT_EQ(std::vector<unsigned char>(four, four + 4), (std::vector<unsigned char>{4, 3, 2, 1}));
    unsigned char three[] = {1, 2, 3};
    byteSwap(three, 3);
    EXPECT_EQ(std::vector<unsigned char>(three, three + 3), (std::vector<unsigned char>{3, 2, 1}));

    std::FILE* f = fileWith({1, 2, 3, 4});
    unsigned char out[4] = {};
    // The swap stays inside each 2-byte element: 1 2 | 3 4 becomes 2 1 | 4 3, not 4 3 2 1.
    EXPECT_EQ(freadEndian(out, 2, 2, f, 1), 2u);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char>{2, 1, 4, 3}));
    std::rewind(f);
    EXPECT_EQ(freadEndian(out, 1, 4, f, 1), 4u);
    EXPECT_EQ(out[0], 1);
    std::fclose(f);

    // A short read swaps only the elements read; the rest stays as it was.
    f = fileWith({1, 2, 3, 4, 5});
    unsigned char partial[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(freadEndian(partial, 4, 2, f, 1), 1u);
    EXPECT_EQ(std::vector<unsigned char>(partial, partial + 8), (std::vector<unsigned char>{4, 3, 2, 1, 5, 9, 9, 9}));
    std::fclose(f);
}

TEST(ByteOrder, CompatibilityHeader)
{
    std::FILE* f = std::tmpfile();
    saveBinaryCompatData(f);
    std::rewind(f);
    // Starting at -1 shows that the 0 expected below was really written by the load.
    int swap = -1;
    int pointerSize = -1;
    EXPECT_EQ(loadBinaryCompatData(f, swap, pointerSize), 1);
    EXPECT_EQ(swap, 0);
    EXPECT_EQ(pointerSize, 8);
    // Four 4-byte fields: the load must stop right behind them, where the caller's own data would
    // begin.
    EXPECT_EQ(std::ftell(f), 16);
    std::fclose(f);

    // A big-endian writer: every field byte-reversed.
    f = fileWith({0, 0, 0, 1, 0x01, 0x32, 0x67, 0xF3, 0, 0, 0, 8, 0, 0, 0, 4});
    EXPECT_EQ(loadBinaryCompatData(f, swap, pointerSize), 1);
    EXPECT_EQ(swap, 1);
    EXPECT_EQ(pointerSize, 8);
    std::fclose(f);

    // The last field holds 8 instead of 4, which alone makes the header unacceptable.
    f = fileWith({0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 8, 0, 0, 0});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(loadBinaryCompatData(f, swap, pointerSize), 0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "ERROR loading data: enumsize is not compatible with binary data!"),
              std::string::npos);
    std::fclose(f);

    // Short headers are refused, even when the fields present look right.
    f = fileWith({0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 4});
    EXPECT_EQ(loadBinaryCompatData(f, swap, pointerSize), 0);
    std::fclose(f);
    f = fileWith({});
    EXPECT_EQ(loadBinaryCompatData(f, swap, pointerSize), 0);
    std::fclose(f);
}

TEST(Console, KbhitSeesOnlyPendingInput)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int savedStdin = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    // The write end is still open, so the empty pipe is idle; at end of file it would count as
    // readable.
    EXPECT_EQ(zconsoleKbhit(), 0);
    ASSERT_EQ(write(fds[1], "\xff", 1), 1);
    EXPECT_EQ(zconsoleKbhit(), 1);
    EXPECT_EQ(zconsoleGetch(), -1);  // a signed char widened to int
    zconsoleCharMode();  // not a terminal: nothing happens
    // Puts the real standard input back before the pipe is closed, since later tests share the
    // descriptor.
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    close(fds[0]);
    close(fds[1]);

    EXPECT_EQ(zconsoleGetConsoleHwnd(), nullptr);
    EXPECT_EQ(zconsoleIsVisible(), 0);
    EXPECT_EQ(zconsoleAttachToParent(), 0);
    int x = 7, y = 7, w = 7, h = 7;
    zconsoleGetPosition(x, y, w, h);
    EXPECT_EQ(x + y + w + h, 28);
}

} // namespace
