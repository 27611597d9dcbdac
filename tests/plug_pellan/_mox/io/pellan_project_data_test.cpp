/*
 * Compares the listing printed by the project tool's data command with a repository built by hand.
 * The fixture fills a document, saves it through the program's own save function, and the tests
 * then run the tool as a separate process on that file. Output is compared as exact text, so
 * order, quoting and number format are all part of what is checked. Unreadable files are judged
 * against what the info command prints for the same path. All of it is compiled only when
 * PELLAN_PROJECT_TOOL gives the path of the built tool.
 */
#ifdef PELLAN_PROJECT_TOOL

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/io/project_tool_runner.h"
#include "project/document/project_document.h"

namespace {

namespace fs = std::filesystem;

using project_tool::contents;
using project_tool::tool;
using project_tool::ToolRun;

// A source text with a backslash, quotes and blanks, the trailing one included.
const std::string kSource = "C:\\data\\run \"7\" a.csv ";

// Builds one mixing step per entry of refs, with one trace id per observable and -1 where an
// observable has no trace. For {{-1, 3}, {2, -1}} the steps get indexes 1 and 2, and the next free
// index is 3.
kinetics::Experiment experiment(int id, std::vector<std::vector<int>> refs) {
    kinetics::Experiment e;
    e.id = id;
    e.observables = {"A", "A"};
    for (std::size_t s = 0; s < refs.size(); ++s) {
        kinetics::Mixstep step;
        step.index = static_cast<int>(s) + 1;
        step.duration = 1.0;
        for (int traceId : refs[s]) step.dataRefs.push_back({traceId, 0.0, 1.0, 0.0});
        e.mixsteps.push_back(step);
    }
    e.nextMixstepIndex = static_cast<int>(refs.size()) + 1;
    return e;
}

// One imported collection of two traces (the second lacks the point at 0.5, as an import
// leaves out a missing value), a spectral collection with its matrix, and references to
// the traces from two experiments whose ids differ from their positions.
void fill(xcore::document::ProjectDocument& doc) {
    auto& repo = doc.repository;
    kinetics::Trace a(2);
    a.addColumn(0.001, {0.1, -2.5});
    // 1e20 and the third below force an exponent and a full 17 digits into the listing, so a
    // shortened number format would fail the comparison.
    a.addColumn(0.5, {0.2, 1e20});
    a.addColumn(1.0, {0.3, 1.0 / 3.0});
    // Two values per time point, in the order of the columns: 0.01 and 0.02 belong to 0.001, 0.5
    // and 0.25 to 0.5, 1.0 and 2.0 to 1.0.
    a.sigma() = {0.01, 0.02, 0.5, 0.25, 1.0, 2.0};
    a.properties().intProperties["sigmaNormalizeTypeForFit"] = 2;
    a.properties().stringProperties = {{"name", "A \"x\""}, {"source", kSource}};
    repo.addWithId(2, a);

    kinetics::Trace b(1);
    b.addColumn(0.001, {7.0});
    b.addColumn(1.0, {8.0});
    // Has no normalize property and no sigma, which the listing shows as "normalize -1" and "sigma
    // 0".
    b.properties().stringProperties = {{"name", "B\\1"}, {"source", kSource}};
    repo.addWithId(3, b);

    kinetics::TraceCollectionInfo collection;
    collection.name = "imported";
    collection.traceIds = {2, 3};
    collection.stringMetadata["source"] = kSource;
    repo.addCollectionWithId(1, collection);

    spectra::SpectralMatrix matrix;
    matrix.times = {0.0, 0.5, 1.0};
    matrix.wavelengths = {450.0, 550.0};
    matrix.timeCount = 3;
    matrix.wavelengthCount = 2;
    // Six values, for three times at two wavelengths. The listing gives only the two counts and
    // the name.
    matrix.values = {1.0, 0.9, 0.8, 0.7, 0.6, 0.5};
    matrix.stringMetadata["name"] = "vs W";
    repo.addSpectralMatrixWithId(5, matrix);
    spectra::SpectralCollection spectral;
    spectral.matrixIds = {5};
    spectral.stringMetadata["source"] = "spectra \"s\"";
    repo.addSpectralCollectionWithId(4, spectral);
    // One above the highest id handed out here, 5, so that later additions don't collide.
    repo.nextId = 6;

    auto& m = doc.model;
    m.species = {"A"};
    // Ids 7 and 3 sit at positions 0 and 1. The listing must print positions, so a tool that
    // printed ids would be caught.
    m.experiments = {experiment(7, {{-1, 3}, {2, -1}}), experiment(3, {{2, -1}})};
    m.nextExperimentId = 8;
    // Points into the same document, which therefore has to stay in place while its model is used.
    m.repository = &repo;
    doc.hasModel = true;
}

class ProjectDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pellan_data_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        xcore::document::ProjectDocument doc;
        fill(doc);
        saved = dir / "saved.mec";
        ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(saved.string(), doc, {}, {}));
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir, saved;
};

// Backslashes and quotes inside texts are escaped in the output. A ref line holds experiment
// position, step position, observable position and trace id: "ref 0 0 1 3" is the first step of
// experiment 7, whose second observable uses trace 3. Slots with -1 are left out.
TEST_F(ProjectDataTest, ListsTheRepositoryAndReferencesOfASavedProject) {
    const ToolRun r = tool("data '" + saved.string() + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "collection 1 traces 2 source \"C:\\\\data\\\\run \\\"7\\\" a.csv \"\n"
              "spectral-collection 4 matrices 1 source \"spectra \\\"s\\\"\"\n"
              "trace 2 rows 2 points 3 sigma 1 normalize 2 name \"A \\\"x\\\"\" "
              "source \"C:\\\\data\\\\run \\\"7\\\" a.csv \"\n"
              "point 2 0.001 0.10000000000000001 -2.5\n"
              "point 2 0.5 0.20000000000000001 1e+20\n"
              "point 2 1 0.29999999999999999 0.33333333333333331\n"
              "sigma 2 0.001 0.01 0.02\n"
              "sigma 2 0.5 0.5 0.25\n"
              "sigma 2 1 1 2\n"
              "trace 3 rows 1 points 2 sigma 0 normalize -1 name \"B\\\\1\" "
              "source \"C:\\\\data\\\\run \\\"7\\\" a.csv \"\n"
              "point 3 0.001 7\n"
              "point 3 1 8\n"
              "matrix 5 times 3 wavelengths 2 name \"vs W\"\n"
              "ref 0 0 1 3\n"
              "ref 0 1 0 2\n"
              "ref 1 0 0 2\n");
}

// Having nothing to list is a success with empty output, not an error.
TEST_F(ProjectDataTest, EmptyProjectListsNothing) {
    const fs::path empty = dir / "empty.mec";
    xcore::document::ProjectDocument doc;
    ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(empty.string(), doc, {}, {}));
    const ToolRun r = tool("data '" + empty.string() + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
}

// A file that gives no document fails as `info` does, with the same diagnostic lines and
// nothing listed.
TEST_F(ProjectDataTest, UnreadableFileFailsAsInfoDoes) {
    std::string bytes = contents(saved);
    const fs::path truncated = dir / "truncated.mec";
    // Broken in the middle, not a project at all, and absent: three different ways to get no
    // document.
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const fs::path text = dir / "text.mec";
    std::ofstream(text, std::ios::binary) << "not a project\n";
    for (const fs::path& file : {truncated, text, dir / "missing.mec"}) {
        const ToolRun info = tool("info '" + file.string() + "'");
        const ToolRun data = tool("data '" + file.string() + "'");
        EXPECT_EQ(info.status, 1) << file;
        EXPECT_EQ(data.status, 1) << file;
        // info leads with the kind, format version and version text; the diagnostics follow.
        std::size_t header = 0;
        // Each pass moves to just after the next newline, so header ends at the start of the
        // fourth line. The rest must equal the whole output of data.
        for (int line = 0; line < 3; ++line) header = info.out.find('\n', header) + 1;
        EXPECT_EQ(data.out, info.out.substr(header)) << file;
        EXPECT_NE(data.out.find("error "), std::string::npos) << file << "\n" << data.out;
    }
}

TEST_F(ProjectDataTest, WrongUsageExitsWithTwo) {
    // Covers too few and too many file arguments. Status 2 keeps wrong usage apart from the 1
    // given for an unreadable file.
    for (const char* args : {"data", "data a b"}) EXPECT_EQ(tool(args).status, 2) << args;
}

}  // namespace

#endif
