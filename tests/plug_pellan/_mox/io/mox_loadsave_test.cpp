/*
 * Saves, loads and clears project documents through temporary .mec files and checks what lands in
 * the live state. The fixture gives each test a folder of its own and a helper that writes a
 * filled project with chosen settings and view options. Tests either compare fields after a load
 * or compare whole files byte for byte, which works because equal projects are expected to save to
 * equal bytes. The failure tests check that a load or save that goes wrong leaves the live
 * document, or the file already on disk, as it was.
 */
#include "plug_pellan/_mox/io/mox_loadsave.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "project/document/fixtures/project_fixture.h"
#include "plug_pellan/_mox/io/project_tool_runner.h"

namespace {

namespace fs = std::filesystem;
using xcore::document::MecCodec;
using xcore::document::ProjectDocument;

using project_tool::contents;

// Serialises with sorted keys, so a comparison of two results doesn't depend on the order in which
// keys were stored.
std::vector<char> bytesOf(const ProjectDocument& doc) {
    std::vector<char> out;
    xcore::document::MecWriteOptions o;
    o.sortKeys = true;
    EXPECT_TRUE(MecCodec::writeBytes(doc, o, out).ok);
    return out;
}

class LoadSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests apart when several run at once.
        dir = fs::temp_directory_path() / ("pellan_loadsave_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left files here, and the test that counts
        // directory entries needs an empty start.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A saved project: the fixture with settings and view options of its own.
    fs::path savedProject(const std::string& name = "p.mec") {
        ProjectDocument doc;
        project_fixture::fill(doc);
        xcore::Settings settings;
        // LoadInstallsTheWholeProject looks for 17, 0 and 4 again after loading, so these values
        // must change together with it.
        settings.varidome.varidomeGridSteps = 17;
        settings.solver.fitLevmarCycle = 1;
        xcore::ViewOptions view;
        view.continuousSim = 0;
        view.maximizePlotId = 4;
        const fs::path p = dir / name;
        EXPECT_TRUE(mox::saveProjectDocumentWithPackedVars(p.string(), doc, view, settings));
        return p;
    }

    fs::path dir;
};

TEST_F(LoadSaveTest, LoadInstallsTheWholeProject) {
    const fs::path p = savedProject();
    ProjectDocument live;
    xcore::ViewOptions view;
    xcore::Settings settings;
    // Set only by the callback. It ends as 2, the number of boundaries in the loaded results,
    // which shows that the callback ran and was given the file's data.
    int synced = 0;
    const mox::LoadProjectResult r =
        mox::loadProject(p.string(), live, view, settings, [&](const fitting::VaridomeResults& v) {
            synced = static_cast<int>(v.boundaries.size());
        });
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.diagnostics.empty());
    EXPECT_EQ(r.experimentSelected, 1);
    EXPECT_EQ(live.project.experimentSelected, 1);
    EXPECT_TRUE(r.hasSettings);
    EXPECT_TRUE(r.hasFitConfig);
    EXPECT_TRUE(r.knownSpectraExperiments.empty());
    EXPECT_EQ(synced, 2);

    // The model refers to its repository by pointer. After a load that pointer must lead to the
    // live document's own repository, not to one in a document used while reading.
    EXPECT_EQ(live.model.repository, &live.repository);
    EXPECT_EQ(live.model.experiments.size(), 2u);
    EXPECT_TRUE(live.repository.contains(2));
    EXPECT_EQ(live.project.spectraFolder, "/data/spectra");
    EXPECT_EQ(live.fitSetup.config.maxIterations, 77);
    EXPECT_EQ(live.fitSetup.userBounds.size(), 2u);
    EXPECT_TRUE(live.results.lastFit.chi2 == 12.5);
    // The fit read is the project's fit, held as one.
    EXPECT_TRUE(live.results.hasLastFit);
    EXPECT_EQ(live.varidomeResults.boundaries.size(), 2u);
    EXPECT_EQ(live.scatterPlots.plots.size(), 1u);
    EXPECT_EQ(settings.varidome.varidomeGridSteps, 17);
    EXPECT_EQ(view.continuousSim, 0);
    EXPECT_EQ(view.maximizePlotId, 4);
    EXPECT_STREQ(live.options.getS("version"), nullptr);  // the session sets it, not the save
}

TEST_F(LoadSaveTest, FailedLoadChangesNothing) {
    const fs::path good = savedProject();
    std::string bytes = contents(good);
    // Half of a valid file starts correctly and then breaks off, so the failure comes after
    // reading has begun.
    bytes.resize(bytes.size() / 2);
    const fs::path bad = dir / "bad.mec";
    std::ofstream(bad, std::ios::binary) << bytes;

    ProjectDocument live;
    xcore::ViewOptions view;
    xcore::Settings settings;
    ASSERT_TRUE(mox::loadProject(good.string(), live, view, settings).ok);
    // These three values are changed after the good load. A failed load that reset the state, or
    // reinstalled part of the good file, would therefore show up below.
    live.project.experimentSelected = 0;
    view.normalizeData = 5;
    settings.varidome.varidomeGridSteps = 3;
    const std::vector<char> before = bytesOf(live);
    const xcore::ViewOptions viewBefore = view;

    // Two kinds of failure, a truncated file and one that doesn't exist, have to leave the same
    // untouched state.
    for (const fs::path& p : {bad, dir / "missing.mec"}) {
        const mox::LoadProjectResult r = mox::loadProject(p.string(), live, view, settings);
        EXPECT_FALSE(r.ok);
        ASSERT_FALSE(r.diagnostics.empty());
        EXPECT_EQ(r.diagnostics[0].severity, 1);
        EXPECT_TRUE(r.knownSpectraExperiments.empty());
            EXPECT_EQ(live.project.experimentSelected, 0);
        // The byte comparison covers every part of the document that gets written, beyond the
        // single fields checked here.
        EXPECT_EQ(bytesOf(live), before);
        EXPECT_EQ(view, viewBefore);
        EXPECT_EQ(settings.varidome.varidomeGridSteps, 3);
        EXPECT_EQ(live.model.repository, &live.repository);
    }
}

TEST_F(LoadSaveTest, FileWithoutVaridomeOrLastFitKeepsTheLiveOnes) {
    ProjectDocument fileDoc;
    fileDoc.model.species = {"X"};
    // Stored as a plain option, it must come back as the typed fitSetup.fitNormalizeType, checked
    // below as 2.
    fileDoc.options.putI("fitNormalizeType", 2);
    const fs::path p = dir / "bare.mec";
    ASSERT_TRUE(MecCodec::writeFile(fileDoc, {}, p.string()).ok);

    ProjectDocument live;
    project_fixture::fill(live);
    xcore::ViewOptions view;
    xcore::Settings settings;
    // A live value of 9 makes it visible that settings are replaced even when the file has none,
    // unlike the varidome results and the last fit, which stay.
    settings.varidome.varidomeGridSteps = 9;
    const mox::LoadProjectResult r = mox::loadProject(p.string(), live, view, settings);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.hasSettings);
    EXPECT_EQ(settings.varidome.varidomeGridSteps, 0);  // absent key decodes to 0
    EXPECT_EQ(live.model.species, std::vector<std::string>{"X"});
    // The two boundaries and the chi2 of 12.5 come from the fixture in the live document, since
    // the bare file carries neither.
    EXPECT_EQ(live.varidomeResults.boundaries.size(), 2u);
    EXPECT_EQ(live.results.lastFit.chi2, 12.5);
    EXPECT_EQ(live.fitSetup.fitNormalizeType, std::optional<std::int32_t>(2));
    EXPECT_EQ(live.project.experimentSelected, -1);  // the file's selection
}

TEST_F(LoadSaveTest, ClearKeepsDataAndLastFit) {
    ProjectDocument live;
    project_fixture::fill(live);
    xcore::ViewOptions view;
    view.normalizeData = 1;
    xcore::Settings settings;
    settings.varidome.varidomeGridSteps = 2;
    settings.solver.fitSolver = 2;
    // Clearing is selective. Model, user bounds, varidome results and scatter plots go, while
    // repository, last fit, options and view stay. Of the settings, the grid steps return from 2
    // to 10 but the solver choice of 2 is kept.
    mox::clearProject(live, view, settings);
    EXPECT_TRUE(live.model.species.empty());
    EXPECT_TRUE(live.model.experiments.empty());
    EXPECT_TRUE(live.fitSetup.userBounds.empty());
    EXPECT_FALSE(live.fitSetup.userBoundsEnabled);
    EXPECT_TRUE(live.varidomeResults.boundaries.empty());
    EXPECT_TRUE(live.scatterPlots.plots.empty());
    EXPECT_EQ(live.scatterPlots.nextId, 0);
    EXPECT_TRUE(live.repository.contains(1));
    EXPECT_EQ(live.results.lastFit.chi2, 12.5);
    EXPECT_TRUE(live.options.has("someUnknownText"));
    EXPECT_EQ(view.normalizeData, 1);
    EXPECT_EQ(settings.varidome.varidomeGridSteps, 10);
    EXPECT_EQ(settings.solver.fitSolver, 2);
}

TEST_F(LoadSaveTest, SavesAreStableAcrossOpenAndSave) {
    const fs::path first = savedProject("first.mec");
    // The same content saved under another name must give the same bytes, so neither the file name
    // nor the moment of saving may enter the file.
    const fs::path again = savedProject("again.mec");
    EXPECT_EQ(contents(first), contents(again));

    fs::path previous = first;
    std::vector<std::string> generations;
    // Each round starts from fresh objects, so whatever reaches the next file must have come
    // through the previous one. A value lost or altered in reading would make the generations
    // differ.
    for (int round = 0; round < 2; ++round) {
        ProjectDocument live;
        xcore::ViewOptions view;
        xcore::Settings settings;
        ASSERT_TRUE(mox::loadProject(previous.string(), live, view, settings).ok);
        const fs::path next = dir / ("round" + std::to_string(round) + ".mec");
        ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(next.string(), live, view, settings));
        generations.push_back(contents(next));
        previous = next;
    }
    EXPECT_EQ(generations[0], generations[1]);
    EXPECT_EQ(contents(first), generations[0]);
}

TEST_F(LoadSaveTest, ProgramVariablesAreWrittenOnlyWhenGivenAndDroppedOnReading) {
    ProjectDocument live;
    xcore::ViewOptions view;
    xcore::Settings settings;
    const fs::path without = dir / "without.mec";
    ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(without.string(), live, view, settings));
    std::string bytes = contents(without);
    std::int32_t n = 0;
    // The integer at offset 56 is the length of the block that starts at 60, so the flag follows
    // at 60 + n. With n = 10, for example, it would be read from offset 70.
    std::memcpy(&n, bytes.data() + 56, 4);
    std::int32_t flag = -1;
    std::memcpy(&flag, bytes.data() + 60 + n, 4);
    EXPECT_EQ(flag, 0);

    v2::HashTable zvars(64);
    zvars.putI("someVar", 3);
    const std::vector<std::uint8_t> packedVars = v2::pack(zvars);
    const fs::path with = dir / "with.mec";
    ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(with.string(), live, view, settings, packedVars));
    bytes = contents(with);
    // The n of the first file still applies, because both files are saved from the same unchanged
    // document.
    std::memcpy(&flag, bytes.data() + 60 + n, 4);
    EXPECT_EQ(flag, 1);
    // Loading drops the packed variables, so saving again without passing them must reproduce the
    // file that never had them.
    ASSERT_TRUE(mox::loadProject(with.string(), live, view, settings).ok);
    ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(with.string(), live, view, settings));
    EXPECT_EQ(contents(with), contents(without));
}

TEST_F(LoadSaveTest, SaveOnAFullDiskKeepsTheLastGoodFile) {
    const fs::path p = savedProject();
    const std::string old = contents(p);
    // The size limit applies to a whole process and its hard part can't be raised again without
    // privilege, so it is set in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which ends the process by default. Once ignored,
        // the write fails with an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{512, 512};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ProjectDocument live;
        project_fixture::fill(live);
        // Makes the new content differ from the saved project, so a replaced file would not
        // compare equal to the old bytes.
        live.project.experimentSelected = 0;
        std::vector<xcore::document::MecDiagnostic> diagnostics;
        // The result travels to the parent as the exit status. Leaving through _exit keeps the
        // child from returning into the test framework, where TearDown would delete the folder the
        // parent still has to inspect.
        const bool ok = mox::saveProjectDocumentWithPackedVars(p.string(), live, {}, {}, {}, &diagnostics);
        ::_exit(!ok && diagnostics.size() == 1 && diagnostics[0].code == "io-error" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents(p), old);
    // One entry means that only the project itself is left and the failed save has cleaned up any
    // temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

}  // namespace
