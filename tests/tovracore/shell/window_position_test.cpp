/*
 * Checks the rules for window places that are kept between runs: how much of a rectangle must be
 * on the screen for it to be used, which values are replaced before saving, and how four numbers
 * go to a file and back. The rules work on a ScreenRect alone; only the last test touches the
 * disk.
 */
#include "tovracore/shell/window_position.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

struct FractionRow {
    ScreenRect rect;
    double fraction;
    bool restored;
};

// The fraction is the visible area divided by the whole area, and 0.7 is the lowest that passes.
// At x 720 a window 800 wide shows 1280 - 720 = 560 columns, and 560 / 800 = 0.7.
TEST(WindowPositionTest, VisibleFractionDecidesWhetherAPlaceIsUsed) {
    // On a 1280 x 1024 screen.
    const FractionRow rows[] = {
        {{100, 100, 800, 600}, 1.0, true},
        {{-400, 0, 800, 600}, 0.5, false},         // half off the left
        {{800, 100, 800, 600}, 0.6, false},        // 40 % off the right
        {{760, 100, 800, 600}, 0.65, false},       // 35 % off
        {{1040, 0, 800, 600}, 0.3, false},
        {{0, 0, 800, 600}, 1.0, true},             // at the origin: all of it
        {{720, 0, 800, 600}, 0.7, true},           // exactly 70 %
        {{1280, 0, 800, 600}, 0.0, false},
        {{100, -700, 800, 600}, 0.0, false},
        {{100, 100, 0, 600}, 0.0, false},          // no area
        // Larger than the screen: the part beyond it is not on it.
        {{0, 0, 100000, 100000}, 1280.0 * 1024.0 / 1e10, false},
        {{0, 0, 3800, 2100}, (1280.0 / 3800.0) * (1024.0 / 2100.0), false},
        {{0, 0, 1900, 900}, 1280.0 / 1900.0, false},
        {{-10, 0, 1600, 1000}, 1280.0 / 1600.0, true},
        {{0, 0, 1280, 1024}, 1.0, true},
        {{2147483000, 0, 800, 600}, 0.0, false},  // x + w beyond the int range
    };
    // In the last row 2147483000 + 800 exceeds the largest 32-bit int, so the right edge has to be
    // computed in a wider type.
    for (const FractionRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.rect.x << "," << row.rect.y << " " << row.rect.w << "x" << row.rect.h);
        // The tolerance covers the fraction only; placementOnScreen must still accept the row at
        // exactly 70 % despite floating-point rounding.
        EXPECT_NEAR(visibleFraction(row.rect, 1280, 1024), row.fraction, 1e-12);
        EXPECT_EQ(placementOnScreen(row.rect, 1280, 1024), row.restored);
    }
}

TEST(WindowPositionTest, OutOfRangeValuesAreReplacedBeforeSaving) {
    EXPECT_EQ(windowPosForFile({100, 100, 800, 600}), (ScreenRect{100, 100, 800, 600}));
    // Each field is judged by itself: y -5 becomes 0, width 0 becomes 1024 and height 10000
    // becomes 700. The next line shows that 1 and 9999 are still kept as sizes.
    EXPECT_EQ(windowPosForFile({0, -5, 0, 10000}), (ScreenRect{0, 0, 1024, 700}));
    EXPECT_EQ(windowPosForFile({9999, 1, 9999, 1}), (ScreenRect{9999, 1, 9999, 1}));
    // A console dragged to a negative x is saved at x 0.
    EXPECT_EQ(consolePosForFile({-30, 20, 640, 480}), (ScreenRect{0, 20, 640, 480}));
    // The console has fallback sizes of its own, 120 wide and 400 high.
    EXPECT_EQ(consolePosForFile({5, 5, -1, 0}), (ScreenRect{5, 5, 120, 400}));
}

TEST(WindowPositionTest, PositionFilesHoldFourLines) {
    // The process id in the name keeps test programs that run at the same time from sharing the
    // file.
    const std::string path = std::filesystem::temp_directory_path() / ("windowpos_" + std::to_string(::getpid()));
    ASSERT_TRUE(writePosFile(path, {100, 110, 800, 600}));
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "100\n110\n800\n600\n");
    ScreenRect read;
    ASSERT_TRUE(readPosFile(path, read));
    EXPECT_EQ(read, (ScreenRect{100, 110, 800, 600}));

    // The temporary stream is closed at the end of this statement, so the three lines are in the
    // file before it is read.
    std::ofstream(path) << "1\n2\n3\n";
    ScreenRect untouched{7, 7, 7, 7};
    EXPECT_FALSE(readPosFile(path, untouched));
    // A failed read leaves the caller's rectangle as it was, so values set beforehand can serve as
    // defaults.
    EXPECT_EQ(untouched, (ScreenRect{7, 7, 7, 7}));
    std::remove(path.c_str());
    EXPECT_FALSE(readPosFile(path, untouched));
    EXPECT_FALSE(writePosFile("/nonexistent-folder/windowpos.txt", read));
}

}  // namespace
