// The Varidome exports over a finished two-rate Varidome: the data file alone
// without Python, the data and palette files in "Text & cfg files" with the
// three figures beside the chosen path with Python, no figure and the failure
// box when nothing is written, and the plain-text boundary table.

#include "plug_pellan/_mox/ui/varidome/varidome_export.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/project/project_files.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class VaridomeExport : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits());
        theSession().documentReplaced();
        folder = home_ / "out";
        fs::create_directories(folder);
        takeQueue();
    }
    void TearDown() override
    {
        python.reset();
        mox::pythonForgetSearch();
        FrameTest::TearDown();
    }

    // What the plain-text boundary table export writes.
    static std::string boundaryTableText()
    {
        std::FILE* file = std::tmpfile();
        if (!file) return "<no temporary file>";
        exportVaridomeBoundaryTable(file);
        std::rewind(file);
        std::string text;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
        std::fclose(file);
        return text;
    }

    // The recording interpreter, its dependency check passing or failing.
    bool startPython(bool available)
    {
        python.emplace(home_ / "py");
        if (!available) python->behaviour("verifyPlotDependencies.py", "exit 1");
        return python->start();
    }

    // The export, then the figures it leaves for a later frame (behind the box saying so).
    void exportTo(const fs::path& target)
    {
        send(("type=Mox_exportVaridome filespec=" + zMsgQuoteValue(target.string())).c_str());
        std::vector<ZHashTable*> figures;
        while (ZHashTable* m = zMsgDequeue()) {
            if (m->isS("type", "Mox_exportVaridomeFigures")) figures.push_back(m);
            else delete m;
        }
        for (ZHashTable* m : figures) zMsgDispatchNow(m);  // which deletes it
    }

    std::optional<fakepython::FakePython> python;
    fs::path folder;
};

TEST_F(VaridomeExport, WithoutPythonOnlyTheDataFileAtTheChosenPath)
{
    ASSERT_FALSE(startPython(false));
    FF_USETABS = 1;
    exportTo(folder / "vd.txt");
    EXPECT_EQ(FF_USETABS, 0);
    ASSERT_TRUE(fs::exists(folder / "vd.txt"));
    EXPECT_EQ(fileText(folder / "vd.txt").rfind("PARAMCOUNT ", 0), 0u);
    EXPECT_FALSE(fs::exists(folder / "Text & cfg files"));
    EXPECT_FALSE(python->ran("plotVaridome.py"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(VaridomeExport, WithPythonTheDataAndPaletteGoToTheSubfolderAndThreeFiguresRun)
{
    ASSERT_TRUE(startPython(true));
    const int failures = exportFailuresShown();
    exportTo(folder / "vd.txt");
    EXPECT_EQ(exportFailuresShown(), failures);
    const fs::path sub = folder / "Text & cfg files";
    ASSERT_TRUE(fs::exists(sub / "vd.txt"));
    EXPECT_EQ(fileText(sub / "vd.txt").rfind("PARAMCOUNT ", 0), 0u);
    EXPECT_FALSE(fs::exists(folder / "vd.txt"));
    // 1024 palette rows of three colour columns.
    const std::string palette = fileText(sub / "vd.palette.txt");
    EXPECT_GE(std::count(palette.begin(), palette.end(), '\n'), 1024);

    const std::string script = python->scriptPath("plotVaridome.py");
    const std::string data = (sub / "vd.txt").string();
    const std::vector<std::vector<std::string>> expected = {
        {script, fakepython::drawnAs((folder / "vd.1d.eps").string()), data, "1d", "default"},
        {script, fakepython::drawnAs((folder / "vd.contourf.eps").string()), data, "contourf1024", "default"},
        {script, fakepython::drawnAs((folder / "vd.normfwd.eps").string()), data, "normrates", "default"},
    };
    EXPECT_EQ(python->runs("plotVaridome.py"), expected);
}

TEST_F(VaridomeExport, NothingWrittenRunsNoFigureAndShowsTheFailureBox)
{
    ASSERT_TRUE(startPython(true));
    // A regular file where the folder should be.
    std::ofstream(folder / "notafolder") << "x";
    const int failures = exportFailuresShown();
    FF_USETABS = 1;
    exportTo(folder / "notafolder" / "vd.txt");
    EXPECT_EQ(exportFailuresShown(), failures + 1);
    EXPECT_FALSE(python->ran("plotVaridome.py"));
    EXPECT_EQ(FF_USETABS, 0);

    // No file chosen: nothing at all.
    send("type=Mox_exportVaridome filespec=''");
    send("type=Mox_exportVaridome");
    EXPECT_EQ(exportFailuresShown(), failures + 1);
}

// With no Varidome run there is nothing to report: both roads say so, write nothing, draw
// nothing and ask for no file.
TEST_F(VaridomeExport, WithoutAVaridomeNothingIsWrittenAndTheBoxSaysSo)
{
    ASSERT_TRUE(startPython(true));
    *mox::session::editVaridomeResults(theSession()) = fitting::VaridomeResults{};
    fakepython::ScopedEnv answer("PELLAN_FILE_CHOOSER_ANSWER", (folder / "picked.txt").string());
    for (const std::string& request : {"type=Mox_exportVaridome filespec=" + zMsgQuoteValue((folder / "vd.txt").string()),
                                      std::string("type=Mox_exportVaridomeAs fileExt=txt")}) {
        SCOPED_TRACE(request);
        send(request.c_str());
        takeQueue();
        EXPECT_GE(find("zuiDialogOpen", {{"title", "Nothing to Export"}}), 0);
        EXPECT_LT(find("Mox_exportVaridome"), 0);
        EXPECT_LT(find("Mox_exportVaridomeFigures"), 0);
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_FALSE(python->ran("plotVaridome.py"));
    }
}

TEST_F(VaridomeExport, SaveAsProposesTheProjectNameWithSuffixAndSendsTheExport)
{
    documentForInPlaceEdits().model.metadata.stringValues["filename"] = "/p/kinetics.mec";
    AppConfig::instance().mox.putS("Mox_outputSimPath", (folder / "*.txt").string());
    fakepython::ScopedEnv answer("PELLAN_FILE_CHOOSER_ANSWER", (folder / "picked.txt").string());
    send("type=Mox_exportVaridomeAs fileExt=txt");
    takeQueue();
    EXPECT_EQ(find("Mox_exportVaridome", {{"filespec", (folder / "picked.txt").string().c_str()}}), 0);
}

TEST_F(VaridomeExport, BoundaryTableTextOfTheRun)
{
    theSession().setVaridomeExportMultiple(1.0 / 0.9);
    const std::string text = boundaryTableText();
    EXPECT_NE(text.find("Chi2 Boundary  : 1.111\nbestFit.chi2   : 0.500\n\nPARAM-BOUNDARIES\n"
                        "k+1-MIN\t1.8\t0\nk+1-MAX\t2.2\t0\nk-1-MIN\t0.9\t0\nk-1-MAX\t1.1\t0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.rfind("Fitter      : ", 0), 0u) << text;
}

// Results without a baseline chi2 take the best fit's from the model fit the
// Varidome explores, not from an analytic fit that came after it.
TEST_F(VaridomeExport, BoundaryTableBestFitIsTheModelFitsAfterAnAnalyticFit)
{
    documentForInPlaceEdits().varidomeResults.minChi2 = 0.0;
    mox::session::stateOf(theSession()).modelFitBeforeAnalytic = theDocument().results.lastFit;
    fitting::FitResults& last = documentForInPlaceEdits().results.lastFit;
    last = fitting::FitResults{};
    last.chi2 = 0.02;
    last.analyticType = 3;
    const std::string text = boundaryTableText();
    EXPECT_NE(text.find("bestFit.chi2   : 0.500\n"), std::string::npos) << text;
}

}  // namespace
