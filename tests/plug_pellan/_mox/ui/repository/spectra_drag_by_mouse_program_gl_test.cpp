// Time-resolved spectra dragged by a real mouse (xdotool on an X server of the test's own):
// the imported spectra's row of the data list carried onto the experiment's observable makes
// the matrix the experiment's spectral data in the saved project. Skipped without a display,
// Xvfb or xdotool.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "plug_pellan/_mox/ui/support/abc_spectra.h"
#include "plug_pellan/_mox/ui/support/data_drag_ends.h"
#include "plug_pellan/_mox/ui/support/real_input.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;

constexpr int kTimes = 20;
constexpr int kWaves = 30;

class SpectraDragByMouse : public moxtest::RealInputProgramTest {
protected:
    // A -> B -> C at k1 = 2, k2 = 0.4 s^-1 seen through three Gaussian bands.
    fs::path spectraFile() const
    {
        std::ostringstream text;
        text.precision(17);
        text << "time/w";
        for (int w = 0; w < kWaves; ++w) text << "\t" << 400.0 + 8.0 * w;
        for (int t = 0; t < kTimes; ++t) {
            text << "\n" << 0.3 * t;
            const auto c = moxtest::abcConcentrations(2.0, 0.4, 0.3 * t);
            for (int w = 0; w < kWaves; ++w) {
                const double wave = 400.0 + 8.0 * w;
                double value = 0.0;
                for (int s = 0; s < 3; ++s)
                    value += c[static_cast<std::size_t>(s)] * std::exp(-std::pow((wave - 450.0 - 70.0 * s) / 30.0, 2));
                text << "\t" << value;
            }
        }
        const fs::path file = dir_ / "abc-spectra.txt";
        testsupport::writeFile(file, text.str() + "\n");
        return file;
    }

    // A = B = C observing A, B and C over 6 s from A = 1.
    fs::path project()
    {
        return save("abc.mec", {6.0}, [](Document& d) {
            d.model = kinetics::simtest::makeModel("A = B = C", {{6.0}}, {"A", "B", "C"});
            d.model.repository = &d.repository;
            kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
        });
    }
};

TEST_F(SpectraDragByMouse, TheSpectraRowDroppedOnTheObservableBecomesTheExperimentsSpectralData)
{
    // Imported through the chooser, the data repository shown beside the experiment.
    const std::string imported = "@answer " + spectraFile().string() +
                                 "\ntype=Mox_BeginImportData2 importDataType=1\n@idle\n"
                                 "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                                 "type=ZUIShow toZUI=moxRepositorySection\ntype=Mox_PlotsLayout\n@idle\n";
    // Frames at full speed, and frames of 80 ms, in which the pointer's moves arrive together.
    for (const int slow : {0, 80}) {
        SCOPED_TRACE(slow);
        moxtest::Dump dump;
        const Document d = runWithHand(
            project(), imported,
            [](const moxtest::Hand& hand) {
                const moxtest::DataDragEnds ends = moxtest::dataDragEnds(hand.rows(), "");
                ASSERT_FALSE(ends.emitter.empty());
                ASSERT_FALSE(ends.acceptor.empty());
                hand.drag(ends.emitter, ends.acceptor);
            },
            slow, dump);
        EXPECT_EQ(trace().find("MessageBox title="), std::string::npos) << trace();
        EXPECT_EQ(trace().find("attempt to assign invalid datatype"), std::string::npos);

        int matrix = -1;
        for (const auto& [id, c] : d.repository.spectralCollections)
            if (c.intMetadata.count("dimensions") && c.intMetadata.at("dimensions") == 3 && c.matrixIds.size() == 1)
                matrix = c.matrixIds.front();
        ASSERT_GE(matrix, 0);
        ASSERT_EQ(d.model.experiments.size(), 1u);
        EXPECT_EQ(d.model.experiments[0].metadata.spectralData, matrix);
        const spectra::SpectralMatrix* m = d.repository.getSpectralMatrix(matrix);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->timeCount, kTimes);
        EXPECT_EQ(m->wavelengthCount, kWaves);
    }
}

}  // namespace
