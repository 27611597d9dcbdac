/*
 * Checks small text, number, path and colour helpers by calling them on fixed inputs and comparing
 * the returned text, pointer or colour. The in-place helpers get writable std::string buffers,
 * while the formatting and path helpers hand back text that the tests don't free. Pointer
 * comparisons stand for "returned unchanged" and string comparisons for content. One test switches
 * the global FF_USETABS on and must put it back, because the setting outlives the test.
 */
#include "oxulib/strings/plot_colors.h"
#include "oxulib/strings/tbutil.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

TEST(TbUtil, WhiteSpaceHelpers)
{
    std::string blanks = "   ";
    EXPECT_STREQ(chompWhite(blanks.data()), "");
    std::string lead = "\t x";
    // EXPECT_EQ compares addresses here: with 0 the result is the start of the buffer, with 1 it
    // reads from the x on.
    EXPECT_EQ(chompWhiteLeading(lead.data(), 0), lead.data());
    EXPECT_STREQ(chompWhiteLeading(lead.data(), 1), "x");
    std::string both = " \n a b \r\n";
    EXPECT_STREQ(chompWhiteLeadingTrailing(both.data()), "a b");
}

TEST(TbUtil, Tail)
{
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    // The dots don't count towards the limit, and three more characters are allowed: with 28, the
    // last 31 of 40 characters follow the dots, so the tail starts at index 9. Without dots
    // exactly 28 remain, from index 12. A text of 31 characters still fits and comes back as the
    // same pointer.
    EXPECT_EQ(std::string(getTail(forty.c_str(), 28, true)), "..." + forty.substr(40 - 31));
    EXPECT_EQ(std::string(getTail(forty.c_str(), 28, false)), forty.substr(12));
    const std::string short31 = forty.substr(0, 31);
    EXPECT_EQ(getTail(short31.c_str(), 28, true), short31.c_str());
    const std::string huge(1000, 'q');
    EXPECT_EQ(std::string(getTail(huge.c_str(), 40, true)), "..." + std::string(43, 'q'));
}

TEST(TbUtil, NumericValues)
{
    const std::pair<const char*, int> cases[] = {
        {"1.5", 1}, {".5", 1},  {"-3", 1}, {"+2e10", 1}, {"1e5", 1},  {"12", 1}, {"1.", 0},
        {" 1", 0},  {"1,5", 0}, {"nan", 0}, {"", 0},     {"e5", 0},   {"1e", 0}, {"-", 0},
        {".", 0},   {"1.2.3", 0}, {"5E-3", 1},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isNumericValue(text), expected) << text;
    double v = -1.0;
    EXPECT_EQ(isNumericValue("1e5", &v), 1);
    EXPECT_EQ(v, 100000.0);
    // A failed parse must leave v alone, which is why the 100000 from the earlier success is
    // checked again at the end.
    EXPECT_EQ(isNumericValue(nullptr, &v), 0);
    EXPECT_EQ(isNumericValue("x", &v), 0);
    EXPECT_EQ(v, 100000.0);
}

TEST(TbUtil, FormatFloat)
{
    // The value is first rounded to 3 significant digits and the letter then picks the layout:
    // 12.345 becomes 12.3, which 'e' prints as 1.230000e+01. Rounding can carry, so 99.97 gives
    // 100. A digit count of 0 leaves the value unrounded.
    EXPECT_STREQ(formatFloat(12.345, 3, 'g', -1), "12.3");
    EXPECT_STREQ(formatFloat(0.012345, 3, 'g', -1), "0.0123");
    EXPECT_STREQ(formatFloat(99.97, 3, 'g', -1), "100");
    EXPECT_STREQ(formatFloat(12.345, 3, 'e', -1), "1.230000e+01");
    EXPECT_STREQ(formatFloat(12.345, 3, 'x', -1), "12.300000");
    EXPECT_STREQ(formatFloat(1.5, 0, 'g', 10, false), "       1.5");
    EXPECT_STREQ(formatFloat(1.5, 0, 'g', 10, true), "1.5       ");
    // With tabs on, a positive width adds one tab in place of the padding, and width 0 adds
    // nothing.
    FF_USETABS = 1;
    EXPECT_STREQ(formatFloat(1.5, 0, 'g', 10, false), "1.5\t");
    EXPECT_STREQ(formatFloat(1.5, 0, 'g', 0, false), "1.5");
    FF_USETABS = 0;

    // "%f" of 1e300 is far longer than 63 characters: kept whole.
    const std::string big = formatFloat(1e300, 0, 'f', -1);
    // 1e300 has 301 digits before the point, then the point and six decimals make 7 more.
    EXPECT_EQ(big.size(), 301u + 7u);
    EXPECT_EQ(big.substr(big.size() - 7), ".000000");

    // Results rotate through four buffers, so a returned pointer holds its text for three further
    // calls. Keep a copy to use it longer.
    const char* first = formatFloat(1.0, 0, 'g', -1);
    formatFloat(2.0, 0, 'g', -1);
    formatFloat(3.0, 0, 'g', -1);
    formatFloat(4.0, 0, 'g', -1);
    EXPECT_STREQ(first, "1");
    formatFloat(5.0, 0, 'g', -1);
    EXPECT_STREQ(first, "5");  // the fifth call reuses the first buffer
}

TEST(TbUtil, PathHelpers)
{
    // With true the cut is at the last dot, with false at the first. The next cases show that a
    // dot in a folder name or at the start of the file name doesn't begin an extension.
    EXPECT_STREQ(replaceExtension("a.tar.gz", ".mec", true), "a.tar.mec");
    EXPECT_STREQ(replaceExtension("a.tar.gz", "mec", false), "a.mec");
    EXPECT_STREQ(replaceExtension("dir.old/run", ".mec", true), "dir.old/run.mec");
    EXPECT_STREQ(replaceExtension(".cfg", "txt", true), ".cfg.txt");
    const std::string longPath = "/" + std::string(600, 'p') + ".x";
    EXPECT_EQ(std::string(replaceExtension(longPath.c_str(), "y", true)), "/" + std::string(600, 'p') + ".y");

    EXPECT_STREQ(addSubfolder("/Users/ann/run.txt", "Text & cfg files", false), "/Users/ann/Text & cfg files/run.txt");
    // A name without an extension comes back with a trailing dot.
    EXPECT_STREQ(addSubfolder("/Users/ann/run", "sub", false), "/Users/ann/sub/run.");
    char tmpl[] = "/tmp/tbuXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string made = addSubfolder((std::string(tmpl) + "/f.txt").c_str(), "new", true);
    EXPECT_EQ(made, std::string(tmpl) + "/new/f.txt");
    EXPECT_TRUE(std::filesystem::is_directory(std::string(tmpl) + "/new"));
    std::filesystem::remove_all(tmpl);

    EXPECT_STREQ(lowerString("ABCDEF"), "abcdef");
    EXPECT_STREQ(lowerString("XY"), "xy");
    EXPECT_EQ(std::string(lowerString(std::string(300, 'Q').c_str())), std::string(300, 'q'));
}

// Compares exactly, so an expected fraction has to be rounded to float the same way as the ramp's
// own value.
bool sameColour(const FVec3& c, float r, float g, float b)
{
    return c.x == r && c.y == g && c.z == b;
}

TEST(PlotColors, SpectralRamp)
{
    FVec3 c;
    getSpectralRGB(0.0f, c);
    EXPECT_TRUE(sameColour(c, 1, 0, 0));
    getSpectralRGB(1.0f, c);
    EXPECT_TRUE(sameColour(c, 0, 0, 1));
    getSpectralRGB(0.25f, c);  // entry 51
    EXPECT_TRUE(sameColour(c, 1, 1, 0));
    getSpectralRGB(2.0f, c);  // clamped to 1
    EXPECT_TRUE(sameColour(c, 0, 0, 1));
    getSpectralRGB(0.49f, c, 0.5f);
    EXPECT_TRUE(sameColour(c, 1, 1, 0));
    getSpectralRGB(0.2f, c, 0.5f);  // entry 20: green 20/51 of the way
    EXPECT_TRUE(sameColour(c, 1, static_cast<float>(20.0 / 51.0), 0));
    // Step 10 lowers entry 155 to 150, five entries before full cyan, so blue is (51 - 5)/51 =
    // 46/51.
    getSpectralRGB(0.75f, c);  // 155 -> cyan with step 1, 150 with step 10
    EXPECT_TRUE(sameColour(c, 0, 1, 1));
    getSpectralRGB(0.75f, c, 0.0f, 0, 0, 10);
    EXPECT_TRUE(sameColour(c, 0, 1, static_cast<float>(46.0 / 51.0)));
    getSpectralRGB(0.75f, c, 0.0f, 1);
    EXPECT_FLOAT_EQ(c.x, 1.0f - 155.0f / 208.0f);
    getSpectralRGB(0.1f, c, 0.5f, 0, 80);  // offset past the ramp's half stays inside it
    EXPECT_TRUE(sameColour(c, 1, 0, 0));
}

TEST(PlotColors, Palettes)
{
    // The second argument fills the lowest byte: 0x80 gives 0x6600BB80.
    EXPECT_EQ(getPlotColorI(13, 255, 0), 0x00FF00FFu);
    EXPECT_EQ(getPlotColorI(7, 0x80, 1), 0x6600BB80u);
    const unsigned char* p = getPlotColorPtr(9, 0);
    EXPECT_EQ(p[0], 51);
    EXPECT_EQ(p[2], 255);
    // The float form divides the byte values by 255, so 102 becomes 0.4.
    const float* f = getPlotColor3fv(6, 1);
    EXPECT_FLOAT_EQ(f[1], 102.0f / 255.0f);
    FVec4 c;
    getPlotColorFVec4(10, c, 0.5f, 1);
    EXPECT_FLOAT_EQ(c.y, 51.0f / 255.0f);
    EXPECT_EQ(c.w, 0.5f);
}

} // namespace
