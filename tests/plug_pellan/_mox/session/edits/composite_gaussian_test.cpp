// Gaussian bands on the fixed grid and the band tables of definition files,
// which are outside input.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plug_pellan/_mox/spectra/gaussian_spectra.h"

namespace mox {
namespace {

// The index is the wavelength minus 350, so 400 reads element 50. It holds only for whole
// wavelengths from 350 to 700: a fraction is cut off and nothing checks the range.
double at(const SpectrumData& s, double wavelength) { return s.values[std::size_t(wavelength - 350)]; }

TEST(GaussianBands, EachBandPeaksAtItsAmplitudeOnTheGrid)
{
    const auto s = genGaussianPDF({{400, 10, 1}});
    ASSERT_TRUE(s);
    ASSERT_EQ(s->wavelengths.size(), 351u);
    EXPECT_EQ(s->wavelengths.front(), 350);
    EXPECT_EQ(s->wavelengths.back(), 700);
    EXPECT_EQ(at(*s, 400), 1.0);
    // Closed form: one and two widths away.
    EXPECT_NEAR(at(*s, 410), std::exp(-0.5), 1e-15);
    EXPECT_NEAR(at(*s, 380), std::exp(-2.0), 1e-15);

    // A mean between grid points peaks at the nearest point.
    const auto half = genGaussianPDF({{500.5, 2, 0.5}});
    // Both grid points lie a quarter width from the mean, where a plain Gaussian would give 0.5
    // exp(-1/32), about 0.485. Expecting the full 0.5 means a band is scaled so that its largest
    // grid sample equals its amplitude.
    EXPECT_NEAR(at(*half, 500), 0.5, 1e-15);
    EXPECT_NEAR(at(*half, 501), 0.5, 1e-15);
}

TEST(GaussianBands, SumsAboveOneAreScaledDownOthersKept)
{
    // The bands are 15 widths apart, so each adds about 1e-49 at the other's peak. That vanishes
    // in rounding, and exact equality holds.
    const auto low = genGaussianPDF({{450, 10, 0.5}, {600, 10, 0.25}});
    EXPECT_EQ(at(*low, 450), 0.5);
    EXPECT_EQ(at(*low, 600), 0.25);

    // Two overlapping bands: the sum peaks midway at 1.6 exp(-1/8) before scaling.
    const auto high = genGaussianPDF({{500, 10, 0.8}, {510, 10, 0.8}});
    // Each band is half a width from 505, so the unscaled sum there is about 1.412. Every sample
    // is divided by that one factor, which keeps the shape: 500 gives about 1.285 / 1.412 = 0.91.
    const double peak = 1.6 * std::exp(-0.125);
    EXPECT_NEAR(at(*high, 505), 1.0, 1e-15);
    EXPECT_NEAR(at(*high, 500), 0.8 * (1.0 + std::exp(-0.5)) / peak, 1e-15);
    EXPECT_NEAR(at(*high, 520), 0.8 * (std::exp(-2.0) + std::exp(-0.5)) / peak, 1e-15);
}

TEST(GaussianBands, NoWidthFailsAndABandOffTheGridAddsNothing)
{
    // One band without width refuses the whole set, even though the other band is valid.
    EXPECT_FALSE(genGaussianPDF({{400, 10, 1}, {500, 0, 1}}));
    EXPECT_FALSE(genGaussianPDF({{500, -3, 1}}));
    // The second band underflows to zero at every grid point, so its largest sample is zero too.
    // The finite check catches a division by that peak.
    const auto far = genGaussianPDF({{400, 10, 1}, {1e6, 1, 1}});
    ASSERT_TRUE(far);
    for (double v : far->values) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(at(*far, 400), 1.0);
}

// Gives each test its own folder, named from the run's seed and the test's name, and removes it
// afterwards. Repeated writes in one test replace the same file.
class DefinitionFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("pellan-gauss-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string write(const std::string& text)
    {
        const std::string path = (folder / "S1.gauss").string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is handed to the reader.
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path folder;
};

TEST_F(DefinitionFile, ReadsTheRowsOfItsTable)
{
    // The number after the comma on the first two lines gives rows and columns, and the third line
    // is skipped. Spaces around fields are accepted, and the fourth column is not kept.
    const auto bands = readGaussianDefinitionFile(write("rows,2\ncols,4\nmean,sig,amp,x\n400,10,1,7\n 550.5 , 20 ,0.5,8\n"));
    ASSERT_TRUE(bands);
    ASSERT_EQ(bands->size(), 2u);
    EXPECT_EQ((*bands)[1].mean, 550.5);
    EXPECT_EQ((*bands)[1].width, 20);
    EXPECT_EQ((*bands)[1].amplitude, 0.5);
}

TEST_F(DefinitionFile, OutsideInputIsBoundedOrRefused)
{
    struct Case {
        const char* name;
        const char* text;
        int rows;  // -1: refused
    };
    const Case cases[] = {
        {"more rows declared than present", "r,50\nc,3\nt\n400,10,1\n500,10,1\n", 2},
        {"a huge row count", "r,2000000000\nc,3\nt\n400,10,1\n", 1},
        {"rows past the table are not read", "r,1\nc,3\nt\n400,10,1\nnot,a,row\n", 1},
        {"fewer than 3 columns declared", "r,1\nc,2\nt\n400,10\n", -1},
        {"a row shorter than 3 fields", "r,1\nc,3\nt\n400,10\n", -1},
        {"a field that is not a number", "r,1\nc,3\nt\n400,ten,1\n", -1},
        {"an unused field that is not a number", "r,1\nc,4\nt\n400,10,1,x\n", -1},
        {"a count without a comma", "r 1\nc,3\nt\n400,10,1\n", -1},
        {"a count that is not a number", "r,one\nc,3\nt\n400,10,1\n", -1},
        {"no rows", "r,0\nc,3\nt\n", -1},
        {"no table lines at all", "r,3\nc,3\nt\n", -1},
        {"an empty file", "", -1},
        {"a field that is not finite", "r,1\nc,3\nt\n400,nan,1\n", -1},
    };
    for (const Case& c : cases) {
        const auto bands = readGaussianDefinitionFile(write(c.text));
        if (c.rows < 0) {
            EXPECT_FALSE(bands) << c.name;
        } else {
            ASSERT_TRUE(bands) << c.name;
            // A declared count is only an upper limit: 50 declared rows with two present give two
            // bands.
            EXPECT_EQ(int(bands->size()), c.rows) << c.name;
        }
    }
    EXPECT_FALSE(readGaussianDefinitionFile((folder / "missing.gauss").string()));
}

}  // namespace
}  // namespace mox
