/*
 * Exercises a signal whose connect returns a handle that owns the link: emit calls the connected
 * slots before it returns, and dropping the handle, disconnectAll or the end of the signal itself
 * cuts the link. Slots write to locals captured by reference, which the checks then read.
 */
#include "plug_pellan/_mox/session/signal.h"

#include <vector>

#include <gtest/gtest.h>

namespace mox::session {
namespace {

TEST(Signal, SlotsRunInConnectionOrderAndConnectionsDisconnectOnDestruction)
{
    Signal<int> signal;
    std::vector<int> calls;
    auto first = signal.connect([&](int v) { calls.push_back(10 + v); });
    {
        auto second = signal.connect([&](int v) { calls.push_back(20 + v); });
        auto third = signal.connect([&](int v) { calls.push_back(30 + v); });
        signal.emit(1);
        EXPECT_EQ(calls, (std::vector<int>{11, 21, 31}));
    }
    // Only the handle first is left, so emit(2) adds the single value 10 + 2 = 12.
    calls.clear();
    signal.emit(2);
    EXPECT_EQ(calls, (std::vector<int>{12}));
    EXPECT_EQ(signal.slotCount(), 1u);
}

TEST(Signal, BlockedEmitsNothingAndDisconnectAllEmpties)
{
    Signal<> signal;
    int count = 0;
    auto c = signal.connect([&] { ++count; });
    signal.setBlocked(true);
    signal.emit();
    EXPECT_EQ(count, 0);
    signal.setBlocked(false);
    signal.emit();
    EXPECT_EQ(count, 1);
    signal.disconnectAll();
    signal.emit();
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(c.connected());
}

TEST(Signal, SlotMayConnectDuringEmissionWithoutDeadlockOrRunningTheNewSlot)
{
    Signal<> signal;
    std::vector<Signal<>::Connection> extra;
    int added = 0;
    auto c = signal.connect([&] { extra.push_back(signal.connect([&] { ++added; })); });
    signal.emit();
    EXPECT_EQ(added, 0);  // the list was copied before the new slot existed
    // This run calls the slot added by the first emission and adds another, which waits for a
    // third; so added is 1, not 2.
    signal.emit();
    EXPECT_EQ(added, 1);
}

TEST(Signal, ConnectionOutlivingItsSignalIsHarmless)
{
    Signal<int>::Connection c;
    {
        Signal<int> signal;
        c = signal.connect([](int) {});
        EXPECT_TRUE(c.connected());
    }
    EXPECT_FALSE(c.connected());
    c.disconnect();
}

}  // namespace
}  // namespace mox::session
