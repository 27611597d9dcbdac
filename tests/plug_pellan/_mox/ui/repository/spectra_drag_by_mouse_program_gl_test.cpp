// Time-resolved spectra dragged by a real mouse (xdotool on an X server of the test's own):
// the imported spectra's row of the data list, pressed on its panel, its thumbnail or its
// name, carried onto the experiment's observable makes the matrix the experiment's spectral
// data in the saved project, and the log says so. Skipped without a display, Xvfb or xdotool.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/abc_spectra.h"
#include "plug_pellan/_mox/ui/support/data_drag_ends.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/real_input.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::DumpRow;

constexpr int kDraggedTimes = 20;
constexpr int kDraggedWaves = 30;

class SpectraDragByMouse : public moxtest::RealInputProgramTest {
protected:
    // A -> B -> C at k1 = 2, k2 = 0.4 s^-1 seen through three Gaussian bands.
    fs::path spectraFile() const
    {
        const fs::path file = dir_ / "abc-spectra.txt";
        testsupport::writeFile(file, moxtest::abcSpectraText(kDraggedTimes, kDraggedWaves, 0.3, 8.0));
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

// Where a hand may press on the spectra's row of the data list: the panel holding the row's
// plot and texts, its plot, its first text.
enum class Press { Row, Thumbnail, Name };

const DumpRow* spectraListRow(const std::vector<DumpRow>& rows, const std::string& text, Press press)
{
    bool inList = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name == "dataList") inList = true;
        if (!inList || rows[i].cls != "ZUIText" || rows[i].text != text) continue;
        if (press == Press::Name) return &rows[i];
        // The row's panel is three levels up; its plot leads the panel two levels up.
        const int depth = rows[i].depth - (press == Press::Row ? 3 : 2);
        for (std::size_t at = i; at-- > 0;)
            if (rows[at].depth == depth) return press == Press::Row ? &rows[at] : &rows[at + 1];
    }
    return nullptr;
}

TEST_F(SpectraDragByMouse, TheSpectraRowDroppedOnTheObservableBecomesTheExperimentsSpectralData)
{
    // Imported through the chooser, the data repository shown beside the experiment.
    const std::string imported = "@answer " + spectraFile().string() +
                                 "\ntype=Mox_BeginImportData2 importDataType=1\n@idle\n@key enter\n@idle\n"
                                 "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                                 "type=ZUIShow toZUI=moxRepositorySection\ntype=Mox_PlotsLayout\n@idle\n";
    // Frames at full speed, and frames of 80 ms, in which the pointer's moves arrive together.
    const struct {
        Press press;
        int slow;
    } cases[] = {{Press::Row, 0}, {Press::Row, 80}, {Press::Thumbnail, 0}, {Press::Name, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "press " << static_cast<int>(c.press) << ", frames of " << c.slow << " ms");
        moxtest::Dump dump;
        const Document d = runWithHand(
            project(), imported,
            [&c](const moxtest::Hand& hand) {
                const DumpRow* from = spectraListRow(hand.rows(), "abc-spectra", c.press);
                const DumpRow* to = hand.widget(moxtest::dataDragEnds(hand.rows(), "").acceptor);
                ASSERT_NE(from, nullptr) << "no row of the spectra in the data list";
                ASSERT_NE(to, nullptr) << "no row of observable S1";
                hand.drag(*from, *to);
            },
            c.slow, dump);
        EXPECT_EQ(moxtest::otherBoxThanSpectraAxes(trace()), std::string::npos) << trace();
        EXPECT_EQ(trace().find("attempt to assign invalid datatype"), std::string::npos);

        int matrix = -1;
        for (const auto& [id, collection] : d.repository.spectralCollections)
            if (collection.intMetadata.count("dimensions") && collection.intMetadata.at("dimensions") == 3 &&
                collection.matrixIds.size() == 1)
                matrix = collection.matrixIds.front();
        ASSERT_GE(matrix, 0);
        ASSERT_EQ(d.model.experiments.size(), 1u);
        EXPECT_EQ(d.model.experiments[0].metadata.spectralData, matrix);
        const spectra::SpectralMatrix* m = d.repository.getSpectralMatrix(matrix);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->timeCount, kDraggedTimes);
        EXPECT_EQ(m->wavelengthCount, kDraggedWaves);
        // The log says where the spectra went.
        const std::string said =
            "spectral matrix " + std::to_string(matrix) + " is now the measured spectra of experiment 0";
        EXPECT_NE(trace().find(said), std::string::npos) << trace();
    }
}

class SpectraDropScripted : public moxtest::ExperimentsProgramTest {};

// A drop whose row or observable is gone by the time it arrives assigns nothing and says so.
TEST_F(SpectraDropScripted, ADropBetweenWidgetsThatAreGoneSaysWhyNothingWasAssigned)
{
    moxtest::Dump dump;
    const Document saved = runDumpAndSave(
        save("gone.mec", {1.0}),
        "type=Mox_RepoDataDragAcceptHandler zuiAccept=goneRow fromZUI=goneEmitter dragAcceptObjectType=repoData "
        "dragAcceptObject=0\n@idle\n",
        dump);
    EXPECT_NE(trace().find("zuiAccept=goneRow fromZUI=goneEmitter name no live widgets; nothing assigned"),
              std::string::npos)
        << trace();
    EXPECT_FALSE(saved.model.experiments.at(0).metadata.spectralData.has_value());
}

}  // namespace
