// The chi2 colour ramp against the spectral table's own construction (four
// runs of 52 steps from red through yellow, green and cyan to blue): both ends,
// the boundary band where a trial's chi2 is the export multiple times the best
// chi2, the two-colour ramps, and the palette file.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "oxulib/math/zmat/zmat.h"
#include "plug_pellan/_mox/ui/varidome/varidome_colors.h"
#include "tovracore/config/app_config.h"

namespace {

struct Rgb {
    float r, g, b;
};

// Entry h of the spectral table, built here from its definition.
Rgb spectralEntry(int h)
{
    const float s = static_cast<float>(h % 52) / 51.0f;
    switch (h / 52) {
        case 0: return {1, s, 0};
        case 1: return {1 - s, 1, 0};
        case 2: return {0, 1, s};
        default: return {0, 1 - s, 1};
    }
}

void expectColour(const float* rgb, Rgb want, const char* what)
{
    EXPECT_NEAR(rgb[0], want.r, 1e-5) << what;
    EXPECT_NEAR(rgb[1], want.g, 1e-5) << what;
    EXPECT_NEAR(rgb[2], want.b, 1e-5) << what;
}

class VaridomeColors : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        AppConfig::instance().mox.varidomeGrayscale = false;
    }
    void TearDown() override
    {
        AppConfig::instance().mox.varidomeGrayscale = false;
        FrameTest::TearDown();
    }
    // Trial chi2 from 1 to 3, best 1, linear map.
    void linearRange(double exportMultiple, bool boundaryOn = true)
    {
        auto& r = documentForInPlaceEdits().varidomeResults;
        r.minChi2 = 1.0;
        r.trialChi2Min = 1.0;
        r.trialChi2Max = 3.0;
        auto& s = mox::session::stateOf(theSession()).settings.varidome;
        s.varidomeNonlinearChi2Map = 0;
        s.exportMultiple = exportMultiple;
        s.varidomeColorBoundaryON = boundaryOn ? 1 : 0;
        s.varidomeBoundaryGap = 5;
        s.varidomeColorBandSize = 1;
    }
};

TEST(VaridomeChi2Value, MapsAndDegenerateRanges)
{
    struct Case {
        double chi2;
        float r0, r1;
        bool nonlinear;
        float want;
    };
    const Case cases[] = {
        {2.0, 2.0f, 8.0f, true, 1.0f},        // the smallest trial
        {8.0, 2.0f, 8.0f, true, 0.25f},       // r0 / c
        {0.0, 2.0f, 8.0f, true, 1000000.0f},  // chi2 of 0
        {2.0, 2.0f, 8.0f, false, 1.0f},
        {8.0, 2.0f, 8.0f, false, 0.0f},
        {5.0, 2.0f, 8.0f, false, 0.5f},
        {4.0, 4.0f, 4.0f, false, 1.0f},  // one trial, or all equal
        {std::nan(""), 2.0f, 8.0f, false, 1.0f},
        {std::nan(""), 2.0f, 8.0f, true, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(varidomeChi2ColorValue(c.chi2, c.r0, c.r1, c.nonlinear), c.want)
            << c.chi2 << " in " << c.r0 << ".." << c.r1 << " nonlinear " << c.nonlinear;
    // The value is taken in single precision first.
    EXPECT_EQ(varidomeChi2ColorValue(1.0 + 1e-12, 1.0f, 3.0f, false), 1.0f);
}

TEST_F(VaridomeColors, SpectralEndsAndBoundaryBand)
{
    linearRange(1.5);
    // Boundary chi2 1.5 lies at t = 0.25: the band's colour, table entry 51.
    const float atBoundary = currentChi2ColorValue(1.5);
    EXPECT_FLOAT_EQ(atBoundary, 0.75f);
    expectColour(getVDColor(atBoundary, -1), spectralEntry(51), "boundary");
    expectColour(getVDColor(1.0f, -1), spectralEntry(0), "best fit");
    expectColour(getVDColor(0.0f, -1), spectralEntry(207), "worst fit");
    // Inside the boundary the first run is stretched over 51 - gap entries.
    expectColour(getVDColor(0.9f, -1), spectralEntry(static_cast<int>(46.0f * 0.1f / 0.25f)), "inside");
    // Without the boundary the whole table is spread evenly.
    linearRange(1.5, false);
    expectColour(getVDColor(0.9f, -1), spectralEntry(static_cast<int>(0.1f * 207.0f)), "no boundary");
    // Grey: 1 - h / 208, white at the best fit.
    AppConfig::instance().mox.varidomeGrayscale = true;
    expectColour(getVDColor(1.0f, -1), {1, 1, 1}, "grey best");
    expectColour(getVDColor(0.0f, -1), {1 - 207.f / 208.f, 1 - 207.f / 208.f, 1 - 207.f / 208.f}, "grey worst");
}

TEST_F(VaridomeColors, ZeroRangeHasNoBandAndStaysFinite)
{
    linearRange(1.5);
    auto& r = documentForInPlaceEdits().varidomeResults;
    r.trialChi2Max = r.trialChi2Min;
    const VDColorInputs in = currentVDColorInputs();
    EXPECT_LT(in.boundary, 0.0f);
    const float v = currentChi2ColorValue(1.0);
    EXPECT_EQ(v, 1.0f);
    expectColour(getVDColor(v, -1), spectralEntry(0), "single trial");
    // A non-finite v never reaches the table.
    expectColour(getVDColor(std::nanf(""), -1), spectralEntry(0), "NaN value");
}

TEST_F(VaridomeColors, BestChi2FallsBackToLastFitThenTrials)
{
    fitting::VaridomeResults r = moxtest::twoRateVaridomeResults();
    EXPECT_EQ(varidomeBestChi2(r, 7.0), moxtest::kVdBestChi2);
    r.minChi2 = 0.0;
    EXPECT_EQ(varidomeBestChi2(r, 7.0), 7.0);
    r.grids[0].param2Detail.push_back(moxtest::varidomeTrial(2.0, 1.0));
    r.grids[0].param2Detail.back().chi2 = 0.125;
    EXPECT_EQ(varidomeBestChi2(r, std::nan("")), 0.125);
    EXPECT_EQ(varidomeBestChi2(fitting::VaridomeResults{}, 0.0), 0.0);
}

TEST_F(VaridomeColors, TwoColourRampsRunLinearlyInV)
{
    struct Case {
        int mode;
        Rgb atZero, atOne;
    };
    const Case cases[] = {{VDColorBlueGreen, {0, 0, 1}, {0, 1, 0}},
                          {VDColorYellowRed, {1, 1, 0}, {1, 0, 0}},
                          {VDColorRedBlue, {1, 0, 0}, {0, 0, 1}}};
    for (const Case& c : cases) {
        expectColour(getVDColor(0.0f, c.mode), c.atZero, "v = 0");
        expectColour(getVDColor(1.0f, c.mode), c.atOne, "v = 1");
        const Rgb mid{(c.atZero.r + c.atOne.r) / 2, (c.atZero.g + c.atOne.g) / 2, (c.atZero.b + c.atOne.b) / 2};
        expectColour(getVDColor(0.5f, c.mode), mid, "v = 0.5");
        // The current mode follows the setting.
        varidomeColorMode() = c.mode;
        expectColour(getVDColor(1.0f, -1), c.atOne, "current mode");
        varidomeColorMode() = VDColorSpectral;
    }
}

TEST_F(VaridomeColors, PaletteFileAtDefaultSettings)
{
    moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits());
    theSession().documentReplaced();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pellan_vd_palette";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "palette.txt").string();
    ASSERT_EQ(saveVDPaletteCSV(path.c_str(), -1, 1024), 1);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1027u);
    EXPECT_EQ(lines[0], "rows,1024");
    EXPECT_EQ(lines[1], "cols,3");
    EXPECT_EQ(lines[2], "type,float");
    EXPECT_EQ(lines[3], "0.000000,0.000000,1.000000");     // v = 0: blue
    EXPECT_EQ(lines[1026], "1.000000,0.000000,0.000000");  // v near 1: red
    // Row i is the colour at the float running sum of i steps of 1/1023.
    const ZMat* palette = getVDPalette(-1, 1024);
    float s = 0.0f;
    for (int i = 0; i < 1023; ++i) s += 1.0f / 1023.0f;
    const float* last = getVDColor(s, -1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(const_cast<ZMat*>(palette)->getF(1023, k), last[k]);
    // A folder that is a regular file cannot hold the palette.
    const std::string blocked = (dir / "palette.txt" / "x.txt").string();
    EXPECT_EQ(saveVDPaletteCSV(blocked.c_str(), -1, 16), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
