/*
 * Feeds SetVar messages to handleSetVar and reads the effect from C++ variables registered with
 * zVarsAdd. Each message is parsed from text and freed by its unique_ptr. The table test sets the
 * variable before each row, so no row depends on the one before it.
 */
#include "tovracore/shell/shell_messages.h"

#include <gtest/gtest.h>

#include <memory>

#include "oxulib/runtime/zvars.h"
#include "oxulib/table/zhashtable.h"

namespace {

struct SetVarRow {
    const char* message;
    double before;
    double after;
};

TEST(SetVarTest, TheFirstValueKeyPresentDecides) {
    static double value = 0.0;
    static bool registered = (zVarsAdd("Shelltest_value", &value), true);
    (void)registered;
    // The default is the value at registration: 0.
    const SetVarRow rows[] = {
        {"type=SetVar key=Shelltest_value delta=2", 3.0, 5.0},
        {"type=SetVar key=Shelltest_value toggle=1", 5.0, 0.0},
        {"type=SetVar key=Shelltest_value toggle=1", 0.0, 1.0},
        {"type=SetVar key=Shelltest_value scale=2.5", 4.0, 10.0},
        {"type=SetVar key=Shelltest_value val=7 delta=2", 3.0, 7.0},
        {"type=SetVar key=Shelltest_value", 4.25, 4.25},
        {"type=SetVar key=Shelltest_value val=9 reset=1", 3.0, 0.0},
        {"type=SetVar key=Shelltest_absent val=9", 3.0, 3.0},
    };
    // With val=7 delta=2 the value 3 becomes 7, so val outranks delta; with val=9 reset=1 it
    // becomes the default 0, so reset outranks val. An unknown key, or a message with no value
    // key, leaves the variable alone.
    for (const SetVarRow& row : rows) {
        SCOPED_TRACE(row.message);
        value = row.before;
        std::unique_ptr<ZHashTable> msg(zHashTable("%s", row.message));
        handleSetVar(msg.get());
        EXPECT_DOUBLE_EQ(value, row.after);
    }
}

TEST(SetVarTest, BoundedIntegersAreRoundedAndClamped) {
    static int count = 2;
    static bool registered = (zVarsAdd("Shelltest_count", &count, 0, 10), true);
    (void)registered;
    std::unique_ptr<ZHashTable> msg(zHashTable("type=SetVar key=Shelltest_count delta=20"));
    // 2 + 20 = 22 is cut to the upper bound 10. The second message shows rounding: 3.6 becomes 4,
    // where truncation would give 3.
    handleSetVar(msg.get());
    EXPECT_EQ(count, 10);
    msg.reset(zHashTable("type=SetVar key=Shelltest_count val=3.6"));
    handleSetVar(msg.get());
    EXPECT_EQ(count, 4);
}

}  // namespace
