/*
 * Checks the text that explains how a spectra table was oriented. Each case's text is read by
 * readSpectraText, has its axes exchanged by swapSpectraAxes where the case asks for it, and then
 * goes to spectraOrientationText. The swap flag is passed there as well, because the reason given
 * for the orientation depends on it.
 */
#include "plug_pellan/_mox/panels/data_import/spectra_orientation.h"

#include <string>

#include <gtest/gtest.h>

namespace mox {
namespace {

TEST(SpectraOrientation, BoxNamesEachAxisWithCountRangeAndWhy)
{
    struct Case {
        const char* name;
        std::string text;
        bool swap;
        std::string time, wavelength, why;
    };
    // Times keep the order of the file, so 2 before 1 reads "2 to 1", while wavelengths are given
    // from low to high: 400 300 reads "300 to 400".
    const Case cases[] = {
        {"number top-left, as read", "0 300 350 400 450 500\n0 1 2 3 4 5\n5 1 2 3 4 5\n10 1 2 3 4 5\n", false,
         "Time: 5 values, 300 to 500 (the first line)", "Wavelength: 3 values, 0 to 10 (the first column)",
         "The top-left cell (0) is a number, not a label, so each line is read as one wavelength."},
        {"number top-left, swapped", "0 300 350 400 450 500\n0 1 2 3 4 5\n5 1 2 3 4 5\n10 1 2 3 4 5\n", true,
         "Time: 3 values, 0 to 10 (the first column)", "Wavelength: 5 values, 300 to 500 (the first line)",
         "Swapped: each line is read as one time."},
        {"time label", "time/w 400 300\n2 1 2\n1 3 4\n", false, "Time: 2 values, 2 to 1 (the first column)",
         "Wavelength: 2 values, 300 to 400 (the first line)",
         "The top-left label \"time/w\" begins with \"time\", so each line is read as one time."},
        {"other label", "wave/t 0 1\n300 1 2\n400 3 4\n", false, "Time: 2 values, 0 to 1 (the first line)",
         "Wavelength: 2 values, 300 to 400 (the first column)",
         "The top-left label \"wave/t\" does not begin with \"time\", so each line is read as one wavelength."},
        {"empty top-left", "\t0\t1\n300\t1\t2\n400\t3\t4\n", false, "Time: 2 values, 0 to 1 (the first line)",
         "Wavelength: 2 values, 300 to 400 (the first column)",
         "The top-left cell is empty, so each line is read as one wavelength."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpectraTextImport read = readSpectraText(c.text, 0);
        ASSERT_TRUE(read.matrix.has_value()) << read.error;
        if (c.swap) ASSERT_TRUE(swapSpectraAxes(read, 0));
        const std::string text = spectraOrientationText(read, c.swap);
        // rfind from position 0 matches only at the very start, so the axes and the reason must
        // open the text in this order.
        EXPECT_EQ(text.rfind(c.time + "\n" + c.wavelength + "\n\n" + c.why + "\n\n", 0), 0u) << text;
        EXPECT_NE(text.find("Swap Axes"), std::string::npos);
    }
    // An empty input gives no matrix to describe, so the text is empty too.
    EXPECT_EQ(spectraOrientationText(readSpectraText("", 0), false), "");
}

}  // namespace
}  // namespace mox
