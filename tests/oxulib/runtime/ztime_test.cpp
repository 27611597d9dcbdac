/*
 * Drives the frame clock from a fake time source, so that steps, rates, averages and pauses have
 * exact expected values, and checks the date texts against patterns and the C library. A test
 * moves fakeNow and calls zTimeTick, which turns the new reading into frame time, step and rate.
 * The clock lives in globals, so the fixture rewrites them before each test.
 */
#include "oxulib/runtime/ztime.h"

#include "oxulib/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>

namespace {

double fakeNow = 100.0;

double fakeClock()
{
    return fakeNow;
}

class ZTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        zTimeSetClockSource(fakeClock);
        fakeNow = 100.0;
        // Makes the next tick count as the first one, with no earlier frame to measure from.
        zTimeInited = 0;
        zTime = 0.0;
        zTimeFPS = 0.0;
        zTimeAvgFPS = 0.0;
        zTimeFrameCount = 0;
        zTimeAvgCount = 0;
        zTimeAvgWindow = 16;
        zTimePaused = 0;
        zTimePausedAccumulator = 0.0;
        zTimeSetSimMode(ZTIME_REAL);
    }
    // Takes the fake source out again, so tests outside this fixture do not run on a frozen clock.
    void TearDown() override { zTimeSetClockSource(nullptr); }
};

TEST_F(ZTime, FirstTickAndRepeatedReadingGiveZeroFps)
{
    zTimeTick();
    EXPECT_EQ(zTimeFPS, 0.0);
    // A step of zero must give a rate of 0, not a division by zero.
    zTimeTick();  // same clock reading
    EXPECT_EQ(zTimeDT, 0.0);
    EXPECT_EQ(zTimeFPS, 0.0);
    fakeNow += 0.02;
    zTimeTick();
    EXPECT_NEAR(zTimeDT, 0.02, 1e-12);
    EXPECT_NEAR(zTimeFPS, 50.0, 1e-9);
    EXPECT_EQ(zTimeSim, zTime);  // real-time mode follows the frame time
}

TEST_F(ZTime, AverageWaitsForAFullWindow)
{
    double times[16];
    for (int i = 0; i < 16; ++i) {
        fakeNow += 0.01 * (i + 1);  // uneven frame times
        times[i] = fakeNow;
        zTimeTick();
        if (i < 15) { ASSERT_EQ(zTimeAvgFPS, 0.0) << i; }
    }
    // Written at frame 15; the sample at (15 + 1) mod 16 is the first frame's time.
    EXPECT_NEAR(zTimeAvgFPS, 16.0 / (times[15] - times[0]), 1e-9);
    fakeNow += 0.5;
    zTimeTick();
    // This frame overwrites slot 0, so the sample one place further on, times[1], is now the
    // oldest.
    EXPECT_NEAR(zTimeAvgFPS, 16.0 / (fakeNow - times[1]), 1e-9);
}

TEST_F(ZTime, NestedPauseTakesTheWholeSpanOut)
{
    zTimeTick();
    fakeNow = 101.0;
    zTimeTick();
    zTimePause();
    // Pauses nest: the clock runs again only after the second zTimeResume.
    zTimePause();
    fakeNow = 105.0;
    zTimeResume();
    EXPECT_EQ(zTimeIsPaused(), 1);
    zTimeTick();
    // The clock reads 105, but the frame time stays where the first pause began.
    EXPECT_EQ(zTime, 101.0);
    EXPECT_EQ(zTimeDT, 0.0);
    EXPECT_EQ(zTimeFPS, 0.0);
    fakeNow = 107.0;
    zTimeResume();
    EXPECT_EQ(zTimeIsPaused(), 0);
    fakeNow = 107.5;
    zTimeTick();
    EXPECT_DOUBLE_EQ(zTime, 101.5);  // the 6 s pause are out of the frame time
    EXPECT_DOUBLE_EQ(zTimeDT, 0.5);

    // A second pause starts at its own moment, minus the first paused span.
    fakeNow = 108.0;
    zTimePause();
    fakeNow = 110.0;
    zTimeTick();
    // Six seconds were already taken out, so the second pause holds the time at 108 - 6 = 102.
    EXPECT_DOUBLE_EQ(zTime, 102.0);
    zTimeResume();
    fakeNow = 110.25;
    zTimeTick();
    // The pauses add up to 6 + 2 = 8 s: 110.25 - 8 = 102.25, a quarter second after the held 102.
    EXPECT_DOUBLE_EQ(zTimeDT, 0.25);
    zTimeResume();  // at depth 0 nothing happens
    EXPECT_EQ(zTimePaused, 0);
}

TEST_F(ZTime, SimulatedModeAdvancesByItsStep)
{
    zTimeTick();
    zTimeSetSimMode(ZTIME_SIM);
    zTimeSimDT = 0.25;
    zTimeSim = 0.0;
    zTimeTick();
    zTimeTick();
    EXPECT_DOUBLE_EQ(zTimeSim, 0.5);
    zTimePause();
    zTimeTick();
    // While paused the step reads 0, so a tick adds nothing; zTimeResume brings back the 0.25 set
    // before.
    EXPECT_EQ(zTimeSimDT, 0.0);
    EXPECT_DOUBLE_EQ(zTimeSim, 0.5);
    zTimeResume();
    EXPECT_EQ(zTimeSimDT, 0.25);
    // Changing the mode also sets the simulated time back to 0.
    zTimeSetSimMode(ZTIME_REAL);
    EXPECT_EQ(zTimeSim, 0.0);
}

TEST(ZTimeTexts, DateTextsFollowTheirFormats)
{
    const std::string local = zTimeGetLocalTimeString();
    // The usual ctime layout: 24 characters and a line end.
    EXPECT_EQ(local.size(), 25u);
    EXPECT_EQ(local.back(), '\n');
    const std::string numeric = zTimeGetLocalTimeStringNumeric(0, '-');
    EXPECT_TRUE(std::regex_match(numeric, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << numeric;
    // A separator of 0 leaves the date as eight digits in a row. The first argument 0 stands for
    // the current time, as the comparison below shows.
    const std::string packed = zTimeGetUTCTimeStringNumeric(0, 0);
    EXPECT_TRUE(std::regex_match(packed, std::regex(R"(\d{8} \d\d:\d\d:\d\d)"))) << packed;

    // Against the C library's own UTC text (retry across a second boundary).
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        gmtime_r(&now, &t);
        char expected[64];
        std::strftime(expected, sizeof expected, "%Y/%m/%d %H:%M:%S", &t);
        if (std::string(zTimeGetUTCTimeStringNumeric(0, '/')) == expected) return;
    }
    ADD_FAILURE() << "UTC text differs from strftime";
}

TEST(ZTimeTexts, LocalTimeIsNotAvailable)
{
    int h = 0, m = 0, s = 0, ms = 0;
    const ScratchDir scratch;
    // The comma expression enters the scratch directory in the dying child process, ahead of the
    // call. The empty pattern accepts any error output.
    EXPECT_DEATH((scratch.enter(), zTimeGetLocalTime(h, m, s, ms)), "");
}

} // namespace
