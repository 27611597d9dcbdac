// Exports through the program say where they went: each ends with the
// "Export Finished" box naming the folder and the files written (the tables
// in "Text & cfg files" when Python draws the figures); the next export's
// chooser starts in the folder of the last one; the Varidome figures are drawn
// only after a frame showing that they are being drawn. Python is a stand-in
// that succeeds (and, for the Varidome, records what it found on disk).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/support/export_program.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"

namespace {

namespace fs = std::filesystem;
using moxtest::ScopedEnvironment;

class ExportNoticeProgram : public moxtest::ExportProgramTest {};

TEST_F(ExportNoticeProgram, EveryExportNamesTheFolderAndFilesItWrote)
{
    const ScopedEnvironment path("PATH", programPath(true));
    const fs::path fitOut = dir_ / "fit out", simOut = dir_ / "sim out", endOut = dir_ / "ends", tsvOut = dir_ / "tsv";
    for (const fs::path& f : {fitOut, simOut, endOut, tsvOut}) fs::create_directories(f);
    runExport("type=Mox_PerformModelFit domain=1\n@frames 60\n@idle\n"
              "type=Mox_ExportFitResults fitToModel=1 filespec=" + quoted(fitOut / "fitreport.txt") + "\n@idle\n" +
              "type=Mox_ExportSim filespec=" + quoted(simOut / "run.txt") + "\n@idle\n" +
              "type=Mox_ExportEndpoints filespec=" + quoted(endOut / "ends.txt") + "\n@idle\n" +
              "type=Mox_ExportReactionsTSVSelected filespec=" + quoted(tsvOut / "rates.tsv") + "\n@idle\n");
    const std::string log = trace();
    EXPECT_EQ(log.find("Failed Export"), std::string::npos) << log;
    const std::vector<std::string> boxes = moxtest::boxTexts(log, "Export Finished");
    // The report asked for as fitreport.txt lies in the tables' subfolder, and the box says so.
    ASSERT_TRUE(fs::exists(fitOut / "Text & cfg files" / "fitreport.txt"));
    const std::vector<std::string> expected = {
        "Written to " + fitOut.string() + ":\\nText & cfg files/fitreport.txt",
        "Written to " + simOut.string() + ":\\nrun.data.txt\\nrun.info.txt\\nrun.res.txt\\nrun.resu.txt\\nrun.txt",
        "Written to " + endOut.string() + ":\\nends.txt",
        "Written to " + tsvOut.string() + ":\\nrates.tsv",
    };
    ASSERT_EQ(boxes.size(), expected.size()) << log;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(boxes[i], expected[i]) << i;
}

TEST_F(ExportNoticeProgram, TheFitReportChooserStartsInTheFolderOfTheLastExport)
{
    const ScopedEnvironment path("PATH", programPath(false));
    const fs::path simOut = dir_ / "sim out";
    fs::create_directories(simOut);
    // A bare answered name lies in the folder the chooser starts in; a fit to report first.
    runExport("type=Mox_ExportSim filespec=" + quoted(simOut / "run.txt") + "\n@idle\n" +
              "type=Mox_PerformModelFit domain=1\n@frames 60\n@idle\n"
              "@answer fitreport.txt\ntype=Mox_ExportFitResultsAs fitToModel=1\n@idle\n");
    EXPECT_TRUE(fs::exists(simOut / "fitreport.txt")) << trace();
    EXPECT_FALSE(fs::exists(home_ / "fitreport.txt"));
}

class VaridomeFiguresProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(VaridomeFiguresProgram, TheFiguresAreDrawnAfterAFrameSaysSo)
{
    const fs::path python = dir_ / "python home";
    fakepython::makeRecordingHome(python);
    // What the first figure's run finds: the frame drawn and dumped before it.
    const fs::path shot = dir_ / "busy.png", dump = dir_ / "busy.txt";
    fakepython::writeText(python / "behaviour_plotVaridome.py",
                          "[ -f '" + shot.string() + "' ] && [ -f '" + dump.string() + "' ] && touch '" +
                              (dir_ / "box seen first").string() + "'\n");
    const ScopedEnvironment home("PELLAN_PYTHON_HOME", python.string());
    const ScopedEnvironment noSearch("PELLAN_DISABLE_PYTHON_SEARCH", "1");
    const fs::path project =
        save("vd.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadTwoRateVaridomeProject(d); });
    const fs::path out = dir_ / "vd out";
    fs::create_directories(out);
    const testsupport::Result r =
        run("@idle\ntype=Mox_UpdateVaridomeBoundaryTable\n@idle\ntype=Mox_exportVaridome filespec=" +
                zMsgQuoteValue((out / "vd.txt").string()) + "\n@screenshot " + shot.string() +
                "\n@dump " + dump.string() + "\n@idle\n@quit\n",
            {project.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    bool boxShown = false;
    for (const auto& w : moxtest::readDumpRows(dump))
        boxShown = boxShown || (w.visible && w.text == "Drawing the Varidome figures with Python...");
    EXPECT_TRUE(boxShown) << "no box while the figures wait";
    EXPECT_TRUE(fs::exists(dir_ / "box seen first")) << "the figures ran before the frame with the box";
    EXPECT_FALSE(fakepython::recordedRuns(python, "plotVaridome.py").empty());
    const std::vector<std::string> boxes = moxtest::boxTexts(trace(), "Export Finished");
    ASSERT_EQ(boxes.size(), 1u) << trace();
    EXPECT_EQ(boxes[0], "Written to " + out.string() + ":\\nText & cfg files/vd.palette.txt\\nText & cfg files/vd.txt");
}

}  // namespace
