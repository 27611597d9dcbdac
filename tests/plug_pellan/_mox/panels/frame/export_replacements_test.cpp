// What each export writes for the chosen file, so that the replace question can
// name every one already there; and which of them stand now.

#include "plug_pellan/_mox/panels/frame/export_replacements.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mox::panels::ExportWorkflow;

TEST(ExportReplacements, EachExportListsItsTablesFiguresAndConfiguration)
{
    // The listed names are built by replacing the .txt ending: run.txt gives run.data.txt, run.eps
    // and so on, all on the stem "run".
    const std::string chosen = "/out/run.txt";
    // With a plot, tables and the .cfg move into this subfolder while the figures stay beside the
    // chosen file.
    const std::string t = "/out/Text & cfg files/";
    struct Case {
        ExportWorkflow kind;
        // Changes the set of files as well as their folder: a plotted Data export adds run.cfg,
        // run.ref.txt and run.eps to its one table. Other ignores the flag and lists just the
        // chosen file.
        bool plotted;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {ExportWorkflow::Simulation, false,
         {"/out/run.data.txt", "/out/run.debug.txt", "/out/run.res.txt", "/out/run.resu.txt", "/out/run.txt",
          "/out/run.info.txt", "/out/run.vdbounds.txt", "/out/run.svd.txt"}},
        {ExportWorkflow::Simulation, true,
         {t + "run.cfg", t + "run.data.txt", t + "run.debug.txt", t + "run.res.txt", t + "run.resu.txt", t + "run.txt",
          t + "run.info.txt", t + "run.vdbounds.txt", t + "run.svd.txt", "/out/run.eps"}},
        {ExportWorkflow::Data, false, {"/out/run.txt"}},
        {ExportWorkflow::Data, true, {t + "run.cfg", t + "run.txt", t + "run.ref.txt", "/out/run.eps"}},
        {ExportWorkflow::FitResults, false, {"/out/run.txt", "/out/run.data.txt", "/out/run.sim.txt", "/out/run.fn.txt"}},
        {ExportWorkflow::FitResults, true,
         {t + "run.cfg", t + "run.txt", t + "run.data.txt", t + "run.sim.txt", t + "run.fn.txt", "/out/run.rate.eps",
          "/out/run.amp.eps", "/out/run.eps"}},
        {ExportWorkflow::FreeEnergy, true, {t + "run.txt", t + "run.cfg", "/out/run.eps"}},
        {ExportWorkflow::Varidome, true,
         {t + "run.txt", t + "run.palette.txt", "/out/run.1d.eps", "/out/run.contourf.eps", "/out/run.normfwd.eps"}},
        {ExportWorkflow::Varidome, false, {"/out/run.txt"}},
        {ExportWorkflow::Other, true, {"/out/run.txt"}},
    };
    // Vectors are compared element by element, so the order of the files is checked along with
    // their names.
    for (const Case& c : cases)
        EXPECT_EQ(mox::panels::exportFiles(c.kind, chosen, c.plotted), c.files)
            << static_cast<int>(c.kind) << " plotted " << c.plotted;
    // Without a chosen file there is no stem to build on, so the list is empty rather than full of
    // bare endings.
    EXPECT_TRUE(mox::panels::exportFiles(ExportWorkflow::Simulation, "", true).empty());
    EXPECT_EQ(mox::panels::exportWorkflowOfHandler("Mox_ExportSim"), ExportWorkflow::Simulation);
    EXPECT_EQ(mox::panels::exportWorkflowOfHandler("Mox_ExportRepoFitResults"), ExportWorkflow::FitResults);
    // An unknown handler falls back to Other, whose list is the chosen file alone.
    EXPECT_EQ(mox::panels::exportWorkflowOfHandler("Mox_SomethingElse"), ExportWorkflow::Other);
}

TEST(ExportReplacements, WhatStandsAtANameCountsLinksAndFoldersIncluded)
{
    const fs::path dir = fs::temp_directory_path() / ("pellan_replacements_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // A folder takes the name of a table here. It has to count as standing there, though it is no
    // regular file.
    fs::create_directories(dir / "Text & cfg files" / "run.res.txt");
    std::ofstream(dir / "run.info.txt") << "a user's own notes\n";
    // The link's target does not exist. A check that follows links, as fs::exists does, would
    // report nothing here, so the link itself must be looked at.
    fs::create_symlink(dir / "absent", dir / "Text & cfg files" / "run.data.txt");
    // Both lists start from the same chosen file and differ in the plotted flag alone. The notes
    // file lies on a path of the first list, the link and the folder on paths of the second, so
    // each result shows that only the listed paths are looked at.
    const std::vector<std::string> files =
        mox::panels::exportFiles(ExportWorkflow::Simulation, (dir / "run.txt").string(), false);
    const std::vector<std::string> plottedFiles =
        mox::panels::exportFiles(ExportWorkflow::Simulation, (dir / "run.txt").string(), true);
    EXPECT_EQ(mox::panels::existingFiles(files), std::vector<std::string>{(dir / "run.info.txt").string()});
    // Results keep the order of the list passed in, where run.data.txt comes before run.res.txt.
    EXPECT_EQ(mox::panels::existingFiles(plottedFiles),
              (std::vector<std::string>{(dir / "Text & cfg files" / "run.data.txt").string(),
                                        (dir / "Text & cfg files" / "run.res.txt").string()}));
    fs::remove_all(dir);
}

}  // namespace
