// A 3D spectra file turned round, imported by a real hand (xdotool on an X server of the
// test's own): its first line holds the wavelengths, its first column the times and its
// top-left cell a number, so it is read with the lines as wavelengths. The box before the
// import says so with the count and range of each axis; Swap Axes turns it and Import stores
// the matrix as the file means it, in the saved project. Skipped without Xvfb or xdotool.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/real_input.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::DumpRow;

const std::vector<double> kTimes{0, 2, 4, 6, 8, 10};
const std::vector<double> kWaves{300, 350, 400, 450, 500};

// One band fading over time, so no value repeats along either axis.
double absorbance(double t, double w) { return 0.8 * std::exp(-0.2 * t) * std::exp(-std::pow((w - 400) / 80, 2)) + 0.001 * t; }

std::string turnedFileText()
{
    std::ostringstream out;
    out.precision(17);
    out << 0;
    for (double w : kWaves) out << '\t' << w;
    for (double t : kTimes) {
        out << '\n' << t;
        for (double w : kWaves) out << '\t' << absorbance(t, w);
    }
    return out.str() + "\n";
}

class SpectraAxesByHand : public moxtest::RealInputProgramTest {
protected:
    fs::path project()
    {
        return save("abc.mec", {10.0}, [](Document& d) {
            d.model = kinetics::simtest::makeModel("A = B", {{10.0}}, {"A", "B"});
            d.model.repository = &d.repository;
            kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
        });
    }
};

TEST_F(SpectraAxesByHand, TheBoxShowsTheAxesAsReadAndSwapTurnsTheStoredMatrix)
{
    const fs::path file = dir_ / "turned.txt";
    testsupport::writeFile(file, turnedFileText());
    const fs::path saved = dir_ / "imported.mec";
    const std::string before = "@answer " + file.string() +
                               "\ntype=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                               "type=ZUIShow toZUI=moxRepositorySection\n@idle\n";
    const auto clickButton = [](const std::string& text) {
        return [text](const moxtest::Hand& hand) { hand.handClick(hand.firstShown("ZUIButton", text)); };
    };
    const std::vector<std::vector<DumpRow>> dumps =
        runHands({"-f=" + project().string()}, before,
                 {clickButton("3D Spectra..."), clickButton("Swap Axes"), clickButton("Import")}, {},
                 "type=Mox_Save filespec='" + saved.string() + "'\n@idle\n");
    ASSERT_EQ(dumps.size(), 4u);

    // As read: the first line's five values are taken for times.
    const std::string asRead = moxtest::spectraAxesBoxText(dumps[1]);
    EXPECT_NE(asRead.find("Time: 5 values, 300 to 500 (the first line)"), std::string::npos) << asRead;
    EXPECT_NE(asRead.find("Wavelength: 6 values, 0 to 10 (the first column)"), std::string::npos) << asRead;
    EXPECT_NE(asRead.find("is a number, not a label"), std::string::npos) << asRead;
    const std::string swapped = moxtest::spectraAxesBoxText(dumps[2]);
    EXPECT_NE(swapped.find("Time: 6 values, 0 to 10 (the first column)"), std::string::npos) << swapped;
    EXPECT_NE(swapped.find("Wavelength: 5 values, 300 to 500 (the first line)"), std::string::npos) << swapped;
    EXPECT_EQ(moxtest::spectraAxesBoxText(dumps[3]), "") << "the box stayed open";

    // The saved matrix is the file's, time by wavelength.
    auto read = mox::readProject(saved.string());
    ASSERT_TRUE(read.document.has_value());
    const kinetics::TraceRepository& repo = read.document->repository;
    ASSERT_EQ(repo.spectralMatrices.size(), 1u + 2u) << "the matrix and its two component spectra";
    const spectra::SpectralMatrix* imported = nullptr;
    for (const auto& [id, m] : repo.spectralMatrices)
        if (m.timeCount > 1) imported = &m;
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->times, kTimes);
    EXPECT_EQ(imported->wavelengths, kWaves);
    ASSERT_EQ(imported->values.size(), kTimes.size() * kWaves.size());
    for (std::size_t j = 0; j < kTimes.size(); ++j)
        for (std::size_t k = 0; k < kWaves.size(); ++k)
            EXPECT_NEAR(imported->values[j * kWaves.size() + k], absorbance(kTimes[j], kWaves[k]), 1e-15) << j << " " << k;
}

}  // namespace
