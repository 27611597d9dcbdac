// What an observable's expression editor sends, made fit to store: control
// bytes and bytes outside ASCII become blanks, the blanks around the
// expression go, and the pulse-chase mark stays.

#include "plug_pellan/_mox/panels/experiments/observable_expression.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CleanObservableExpression, BlanksControlAndNonAsciiBytesAndTrims)
{
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"A + 2*B", "A + 2*B"},
        {"  \t A\n", "A"},
        {"A\r\nB", "A  B"},
        {"A\tB\x01" "C", "A B C"},
        // Each byte of a two-byte character becomes a blank of its own.
        {"A\xc2\xb5" "B", "A  B"},
        {"\x7f" "A", "\x7f" "A"},
        {"\x1f\x80 A \xff", "A"},
        {"  >A + B ", ">A + B"},
        {"> A", "> A"},
        {"", ""},
        {" \t\n\r\x0b\x0c ", ""},
        {std::string("A\0B", 3), "A B"},
    };
    for (const Case& c : cases) EXPECT_EQ(mox::cleanObservableExpression(c.in), c.out) << c.in;
}

TEST(CleanObservableExpression, KeepsLongTextsWhole)
{
    // The length limit is the caller's to enforce: nothing is cut here.
    const std::string long_(5000, 'A');
    EXPECT_EQ(mox::cleanObservableExpression(" " + long_ + " "), long_);
}

}  // namespace
