/*
 * Exercises ZRegExp by its public calls. A pattern is compiled when the object is built, test()
 * runs it over a text and returns 1 or 0, and get(), getPos(), getLen() and the number getters
 * then read the captures of the latest test(). That is why test() comes before the capture reads
 * in these cases. Group 0 is the whole match.
 */
#include "oxulib/text/zregexp.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ZRegExp, SearchesAnywhereWithTheDefaultLineRules) {
    struct Case {
        const char* pattern;
        const char* text;
        int matches;
    };
    const Case cases[] = {
        {"^\\s*//", "   // x", 1},
        {"^\\s*//", "a // x", 0},
        {"b+", "aabbbcc", 1},
        {"a.c", "a\nc", 0},         // "." stops at a line feed
        {"end$", "the end\n", 1},   // "$" also before a final line feed
        {"end$", "the end\nx", 0},
        {"^x", "a\nx", 0},          // "^" only at the start
        {"ABC", "abc", 0},          // case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        ZRegExp re(c.pattern);
        EXPECT_EQ(re.test(c.text), c.matches);
    }
}

TEST(ZRegExp, CapturesByIndex) {
    ZRegExp re("(a)|(b)");
    // The second alternative matched, so group 1 took no part and reads as empty text at position
    // -1, while group 2 is "b" at 0.
    ASSERT_EQ(re.test("b"), 1);
    EXPECT_STREQ(re.get(1), "");
    EXPECT_EQ(re.getPos(1), -1);
    EXPECT_STREQ(re.get(2), "b");
    EXPECT_EQ(re.getPos(2), 0);
    EXPECT_EQ(re.getLen(2), 1);

    ZRegExp numbers("(-?[0-9]+) and ([0-9.e+-]+)");
    ASSERT_EQ(numbers.test("x -12 and 2.5e3 y"), 1);
    EXPECT_EQ(numbers.getI(1), -12);
    EXPECT_EQ(numbers.getD(2), 2500.0);
    EXPECT_EQ(numbers.getF(2), 2500.0f);
    EXPECT_STREQ(numbers.get(0), "-12 and 2.5e3");
    char* dup = numbers.getDup(1);
    EXPECT_STREQ(dup, "-12");
    // getDup() hands the caller a malloc'd copy, which the caller must free.
    std::free(dup);

    ZRegExp escaped("\\(x\\)");
    // The two escaped parentheses count here although the pattern has no group, so captureCount()
    // may exceed the real groups. An index beyond those reads like an unmatched one.
    EXPECT_EQ(escaped.captureCount(), 2);
    ASSERT_EQ(escaped.test("(x)"), 1);
    EXPECT_EQ(escaped.getPos(1), -1);
    EXPECT_STREQ(escaped.get(1), "");
}

TEST(ZRegExp, FourSharedBuffersAndCutCaptures) {
    ZRegExp re("(.+)");
    ASSERT_EQ(re.test("one"), 1);
    char* first = re.get(1);
    re.get(1);
    re.get(1);
    re.get(1);
    EXPECT_EQ(re.get(1), first);  // the fifth reuses the first buffer

    const std::string hundred(100, 'c');
    ASSERT_EQ(re.test(hundred.c_str()), 1);
    char buffer[80];
    // The size passed includes the terminator: 80 bytes hold 79 characters.
    EXPECT_EQ(std::string(re.get(1, buffer, 80)), hundred.substr(0, 79));

    const std::string huge(5000, 'h');
    ASSERT_EQ(re.test(huge.c_str()), 1);
    // The shared buffers cut the text at 4095 characters, but getLen() still gives the full 5000.
    EXPECT_EQ(std::string(re.get(1)).size(), 4095u);
    EXPECT_EQ(re.getLen(1), 5000);
}

TEST(ZRegExp, APatternThatDoesNotCompileMatchesNothing) {
    const auto level = spdlog::get_level();
    spdlog::set_level(spdlog::level::off);
    // Logging is off only around the constructor, and the saved level returns at once.
    ZRegExp re("(");
    spdlog::set_level(level);
    EXPECT_FALSE(re.compiled());
    EXPECT_EQ(re.test("anything"), 0);
    EXPECT_EQ(re.test(""), 0);
    EXPECT_STREQ(re.get(0), "");
    EXPECT_EQ(re.getPos(0), -1);
    EXPECT_EQ(re.getI(0), 0);
}

}  // namespace
