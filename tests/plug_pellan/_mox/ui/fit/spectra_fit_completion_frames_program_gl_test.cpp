// The first fit of SVD amplitudes from their start values, with the spectra
// experiment's traces drawn live at 1600 x 1000: the window dumped every frame
// from the fit's start, the results panel must stand in the very frame that
// takes in the finished fit, also with every frame slowed as on a loaded
// machine. Counted in frames, not timed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/ui/support/abc_spectra.h"
#include "plug_pellan/_mox/ui/support/import_program.h"

namespace spectra_fit_completion_frames {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::DumpRow;

constexpr int kTimes = 40, kWaves = 60;
constexpr double kDt = 0.15;

class SpectraFitCompletionFrames : public moxtest::ImportProgramTest {
protected:
    // The A = B = C of the spectra fits, its forward rates away from the data's,
    // the spectra imported with their SVD and the first three amplitudes
    // assigned to the experiment, not yet fitted.
    fs::path assignedProject()
    {
        const fs::path file = dir_ / "abc spectra.txt";
        testsupport::writeFile(file, moxtest::abcSpectraText(kTimes, kWaves, kDt, 5.0));
        const fs::path start = save("abc.mec", {kDt * (kTimes - 1)},
                                    [](Document& d) { moxtest::makeAbcFitModel(d, kDt * (kTimes - 1)); });
        const fs::path imported = dir_ / "imported.mec";
        moxtest::Dump dump;
        runDumpAndSave(start, importLines(file, 1, false) + "type=Mox_Save filespec='" + imported.string() + "'\n@idle\n",
                       dump);
        const std::string listing = dataListing(imported);
        int amplitudes = -1, basis = -1;
        for (const std::string& line : moxtest::linesStartingWith(listing, "collection "))
            if (line.find("\"SVD.U ") != std::string::npos) amplitudes = moxtest::idOf(line);
        for (const std::string& line : moxtest::linesStartingWith(listing, "spectral-collection "))
            if (line.find("\"SVD.Vt ") != std::string::npos) basis = moxtest::idOf(line);
        EXPECT_GE(amplitudes, 0) << listing;
        EXPECT_GE(basis, 0) << listing;
        std::string lines;
        for (int k = 3; k < 10; ++k)
            lines += fmt::format("type=Mox_SVDVectorToggle parentId={} index={} val=0\n", basis, k);
        lines += fmt::format("type=Mox_AssignData observableIndex=0 experimentIndex=0 dataId={}\n@idle\n", amplitudes);
        const fs::path assigned = dir_ / "assigned.mec";
        runDumpAndSave(imported, lines + "type=Mox_Save filespec='" + assigned.string() + "'\n@idle\n", dump);
        return assigned;
    }
};

const DumpRow* named(const std::vector<DumpRow>& rows, const std::string& name)
{
    return moxtest::dumpRowNamed(rows, name);
}

// The fit from its start values while the experiment's traces are drawn live,
// dumped every frame: the frame that takes in the finished fit (the plot's
// chi2 leaves its start value) shows the results panel too. Also with the
// repository's spectra plots drawn beside it, and with every frame slowed as
// on a loaded machine, where each extra frame would cost the most.
TEST_F(SpectraFitCompletionFrames, TheResultsShowInTheFrameThatTakesInTheFinishedFit)
{
    const fs::path project = assignedProject();
    rememberWindowSize(1600, 1000);
    struct Case {
        const char* name;
        bool repository;
        int slowMs;
    };
    const Case cases[] = {
        {"experiment plots", false, 0},
        {"with the repository's spectra, slowed", true, 250},
    };
    constexpr int kFrames = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frameDump = [&](int i) { return dir_ / fmt::format("frame{}.txt", i); };
        const fs::path before = dir_ / "before.txt";
        std::string lines = "type=WindowPos_Load\n@frames 3\ntype=ZUIShow toZUI=moxFitSection\n"
                            "type=ZUISet key=selected val=" + std::string(c.repository ? "1" : "0") +
                            " toZUI=toggleDataRepository\n"
                            "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\ntype=Mox_PlotsLayout\n@idle\n"
                            "@dump " + before.string() + "\n@slow " + std::to_string(c.slowMs) +
                            "\ntype=Mox_PerformModelFit domain=1\n";
        for (int i = 0; i < kFrames; ++i) lines += "@frames 1\n@dump " + frameDump(i).string() + "\n";
        lines += "@slow 0\n";
        moxtest::Dump dump;
        runDumpAndSave(project, lines, dump);

        const std::vector<DumpRow> start = moxtest::readDumpRows(before);
        const DumpRow* startChi2 = named(start, "Mox_ExperimentPlotSSE0");
        ASSERT_NE(startChi2, nullptr);
        ASSERT_TRUE(startChi2->visible) << "the experiment's plot is drawn";
        const DumpRow* startPanel = named(start, "g_fitResultPanel");
        ASSERT_NE(startPanel, nullptr);
        EXPECT_FALSE(startPanel->visible);
        int completed = -1;
        int shown = -1;
        for (int i = 0; i < kFrames && shown < 0; ++i) {
            const std::vector<DumpRow> rows = moxtest::readDumpRows(frameDump(i));
            const DumpRow* chi2 = named(rows, "Mox_ExperimentPlotSSE0");
            const DumpRow* panel = named(rows, "g_fitResultPanel");
            ASSERT_TRUE(chi2 && panel);
            if (completed < 0 && chi2->text != startChi2->text) completed = i;
            if (panel->visible) shown = i;
        }
        ASSERT_GE(completed, 0) << "the fit did not end within " << kFrames << " frames";
        ASSERT_GE(shown, 0) << "no results panel " << kFrames << " frames after the fit's start";
        EXPECT_EQ(shown, completed) << "frames from the fit's end to its results";
    }
}

}  // namespace spectra_fit_completion_frames
