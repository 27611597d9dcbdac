// The timing switch: which timing names each mode turns on, and the timer.

#include <gtest/gtest.h>

#include "plug_pellan/_mox/ui/varidome/varidome_perf.h"

namespace {

// Mode 0 turns every listed name off and mode 1 turns on those that are not null. Mode 2 wants
// "modern" in either case, mode 3 "legacy"; "moder" has five characters and fails.
TEST(VaridomePerf, ModesSelectNamesByTheirFirstSixCharacters)
{
    const struct {
        const char* name;
        int mode;
        bool enabled;
    } cases[] = {
        {"modern-ui", 0, false}, {"modern-ui", 1, true},  {"legacy-ui", 1, true}, {"modern-ui", 2, true},
        {"MODERNx", 2, true},    {"legacy-ui", 2, false}, {"moder", 2, false},    {"legacy", 3, true},
        {"modern-ui", 3, false}, {nullptr, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varidomePerfEnabledFor(c.name, c.mode), c.enabled)
            << (c.name ? c.name : "(null)") << " in mode " << c.mode;
}

TEST(VaridomePerf, ClockMovesForwardAndATimerStopsOnce)
{
    const double a = varidomePerfNowSeconds();
    const double b = varidomePerfNowSeconds();
    EXPECT_GE(a, 0.0);
    EXPECT_GE(b, a);

    VaridomeScopedPerfTimer timer(kVaridomePerfName, "test");
    // Whether timing is on depends on the surroundings of the test run, so the checks hold either
    // way: a disabled timer keeps stopped false, and a second stop leaves the elapsed time alone.
    EXPECT_EQ(timer.enabled, varidomePerfEnabledFor(kVaridomePerfName));
    timer.stop();
    const double first = timer.elapsedSeconds;
    timer.stop();
    EXPECT_EQ(timer.elapsedSeconds, first);
    EXPECT_EQ(timer.stopped, timer.enabled);
}

}  // namespace
