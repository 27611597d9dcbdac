// Exporting the selected collection: which request follows with and without Python, the
// save panel's title and proposal, the table written beside the plot configuration (or
// the figure) with the folder remembered, the reference table of a reconstruction, the
// colour offset of decomposition vectors, and nothing for an empty file name.

#include "plug_pellan/_mox/ui/repository/repo_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/support/repo_operations_fixture.h"
#include "tovracore/config/app_config.h"

namespace {

namespace fs = std::filesystem;

ZUIFileChooserRequest lastRequest;
void recordRequest(const ZUIFileChooserRequest& request) { lastRequest = request; }

class RepoExport : public repotest::RepoOperationsTest {
protected:
    void SetUp() override
    {
        RepoOperationsTest::SetUp();
        const char* path = std::getenv("PATH");
        savedPath = path ? std::optional<std::string>(path) : std::nullopt;
        out = home_ / "out";
        fs::create_directories(out);
        lastRequest = {};
        previousChooser = zuiSetFileChooser(recordRequest);
    }
    void TearDown() override
    {
        zuiSetFileChooser(previousChooser);
        if (savedPath)
            setenv("PATH", savedPath->c_str(), 1);
        else
            unsetenv("PATH");
        python_.reset();
        mox::pythonForgetSearch();
        RepoOperationsTest::TearDown();
    }

    // Python is there exactly when a recording interpreter has been started.
    void python(bool available)
    {
        python_.reset();
        mox::pythonForgetSearch();
        if (available) python_.emplace(home_ / "python");
        ASSERT_EQ(available ? python_->start() : mox::pythonEnsureAvailable(), available);
    }

    std::optional<fakepython::FakePython> python_;

    fs::path out;
    std::optional<std::string> savedPath;
    ZUIFileChooser previousChooser = nullptr;
};

TEST_F(RepoExport, TheRequestFitsTheCollectionAndPython)
{
    const int plain = collection({named("A")});
    const int cube = collection({named("S")}, {{"dimensions", 3}});
    rebuild();
    // The list builds the collection's plot.
    ZUI* cubePlot = findWidget(fmt::format("Mox_DataPlot{}", cube));
    ASSERT_TRUE(cubePlot);

    python(false);
    select(kDataCollection, cube);
    send("type=Mox_ExportData");
    takeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_GE(find("Mox_ExportDataChooseFile", {{"fileSuf", "-data"}}), 0);

    python(true);
    const struct {
        int id, viewMode;
        const char* dialog;
        const char* title;
    } cases[] = {
        {plain, 2, "exportData2Dialog", "Export 2D Data"},
        {cube, 0, "exportData3Dialog", "Export 3D Data"},
        {cube, 2, "exportWavelenDialog", "Export vs Wavelen"},
    };
    for (const auto& c : cases) {
        cubePlot->putI("viewmode", c.viewMode);
        select(kDataCollection, c.id);
        send("type=Mox_ExportData");
        takeQueue();
        EXPECT_EQ(queued.size(), 1u);
        EXPECT_GE(find("Mox_ExportDialog", {{"dlgName", c.dialog},
                                            {"dlgTitle", c.title},
                                            {"exportHandler", "Mox_ExportDataWithFilename"},
                                            {"pathKey", "Mox_outputDataPath"},
                                            {"fileSuf", "-data"}}),
                  0)
            << c.dialog;
    }

    list->setSelectedListItem(nullptr, 0);
    send("type=Mox_ExportData");
    takeQueue();
    EXPECT_TRUE(queued.empty());
}

TEST_F(RepoExport, TheSavePanelProposesTheRememberedFolderAndTheProjectsName)
{
    AppConfig::instance().mox.outputDataPath = (out / "*.txt").string();
    documentForInPlaceEdits().model.metadata.stringValues["filename"] = "/projects/run7.mec";
    send("type=Mox_ExportDataChooseFile fileSuf=-data");
    EXPECT_EQ(lastRequest.title, "Export Data");
    EXPECT_EQ(lastRequest.path, (out / "run7-data.txt").string());
    EXPECT_EQ(lastRequest.okMsg, "type=Mox_ExportDataWithFilename");
    EXPECT_EQ(lastRequest.openMode, 0);
}

TEST_F(RepoExport, TheTableGoesBesidePlotcfgOrTheFigureAndTheFolderIsRemembered)
{
    python(false);
    kinetics::Trace shorter = named("B", 2);
    const int c = collection({named("A", 3), std::move(shorter)});
    rebuild();
    select(kDataCollection, c);
    const std::string table = "0\t10\t10\n1\t11\t11\n2\t12\tNaN\n";

    const fs::path cfgFolder = out / "cfg";
    fs::create_directories(cfgFolder);
    const std::string remembered = AppConfig::instance().mox.outputDataPath;
    send(("type=Mox_ExportDataWithFilename filespec='" + (out / "fig.eps").string() + "' plotcfg='" +
          (cfgFolder / "fig.plotcfg").string() + "'")
             .c_str());
    EXPECT_EQ(repotest::readText(cfgFolder / "fig.txt"), table);
    EXPECT_FALSE(fs::exists(out / "fig.txt"));
    EXPECT_FALSE(fs::exists(out / "fig.eps")) << "no figure without Python";
    // The folder of the figure, which holds no file yet: nothing to remember.
    EXPECT_EQ(AppConfig::instance().mox.outputDataPath, remembered);

    send(("type=Mox_ExportDataWithFilename filespec='" + (out / "data.csv").string() + "'").c_str());
    EXPECT_EQ(repotest::readText(out / "data.txt"), table);
    EXPECT_EQ(AppConfig::instance().mox.outputDataPath, (out / "*.txt").string());

    for (const char* message : {"type=Mox_ExportDataWithFilename", "type=Mox_ExportDataWithFilename filespec=''"}) {
        fs::remove(out / "data.txt");
        send(message);
        EXPECT_FALSE(fs::exists(out / "data.txt")) << message;
    }
}

TEST_F(RepoExport, WithPythonReferenceTablesAndColourOffsetsAreWrittenForTheFigure)
{
    python(true);
    const int observed = collection({named("O", 2)});
    const int reconstructed = collection(
        {named("R")}, {{"dimensions", 3}, {"reconstructed", 1}, {"observedSpectraId", tracesOf(observed)[0]}});
    const int vectors = collection({named("U1"), named("U2")}, {{"spectralAmplitudesSVD", 1}});
    rebuild();
    ASSERT_TRUE(findWidget(fmt::format("Mox_DataPlot{}", reconstructed)));
    findWidget(fmt::format("Mox_DataPlot{}", reconstructed))->putI("viewmode", 2);

    select(kDataCollection, reconstructed);
    send(("type=Mox_ExportDataWithFilename filespec='" + (out / "r.eps").string() + "' plotcfg='" +
          (out / "r.cfg").string() + "'")
             .c_str());
    EXPECT_EQ(repotest::readText(out / "r.txt"), "0\t10\n1\t11\n2\t12\n");
    EXPECT_EQ(repotest::readText(out / "r.ref.txt"), "0\t10\n1\t11\n");
    // The figure: the 3D script in the view over wavelength, linear z, axes named for a trace collection.
    EXPECT_EQ(python_->arguments("plotData3D.py"),
              (std::vector<std::string>{python_->scriptPath("plotData3D.py"), fakepython::drawnAs((out / "r.eps").string()),
                                        (out / "r.txt").string(), "none", "Time (s)", "Trace row", "Signal", "2",
                                        "-99.0", (out / "r.cfg").string()}));

    repotest::writeText(out / "u.cfg", "title U\n");
    select(kDataCollection, vectors);
    send(("type=Mox_ExportDataWithFilename filespec='" + (out / "u.eps").string() + "' plotcfg='" +
          (out / "u.cfg").string() + "'")
             .c_str());
    EXPECT_EQ(repotest::readText(out / "u.cfg"), "title U\ncolor_offset 0,2\n");
    EXPECT_EQ(python_->arguments("plotData.py"),
              (std::vector<std::string>{python_->scriptPath("plotData.py"), fakepython::drawnAs((out / "u.eps").string()),
                                        (out / "u.txt").string(), "none", "Time (s)", "Signal", "2", "-99.0", ".",
                                        (out / "u.cfg").string()}));
    // A configuration that cannot take the line loses only that line.
    fs::create_directories(out / "dir.cfg");
    send(("type=Mox_ExportDataWithFilename filespec='" + (out / "d.eps").string() + "' plotcfg='" +
          (out / "dir.cfg").string() + "'")
             .c_str());
    EXPECT_EQ(repotest::readText(out / "dir.txt"), "0\t10\t10\n1\t11\t11\n2\t12\t12\n");
}

}  // namespace
