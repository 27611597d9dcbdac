/*
 * Builds older binary and text files in memory, runs the project tool on them and checks both its
 * printed summary and the files it converts. Conversion is judged by reading input and output back
 * with MecCodec in the test process and comparing species and mixing steps, so it doesn't rest on
 * the tool's own report. A second resave then checks that the converted form is stable. Compiled
 * only when PELLAN_PROJECT_TOOL is defined.
 */
#ifdef PELLAN_PROJECT_TOOL

// The project tool on the older formats: info reads them, resave converts them
// to the current format.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "plug_pellan/_mox/io/project_tool_runner.h"
#include "project/document/legacy/legacy_fixtures.h"
#include "project/document/mec_codec.h"

namespace {

namespace fs = std::filesystem;
using namespace xcore::document::testing;

using project_tool::contents;
using project_tool::tool;
using project_tool::ToolRun;

// Options, a model of two experiments, and no other section.
std::string olderBinary(bool big) {
    SystemFixture fixture;
    // One equation with three species. The info test expects it to be counted as 2 reactions.
    fixture.reactionText = "A+B=C";
    ExperimentFixture a, b;
    a.id = 1;
    b.id = 2;
    fixture.experiments = {a, b};
    const std::vector<char> bytes = olderModelFile(big, fixture);
    return std::string(bytes.begin(), bytes.end());
}

// Two equations over A, B, P and Q, which info is expected to report as 4 species and 4 reactions.
const char* const kText =
    "model {\n reactions {\n A + B = P\n P = Q\n }\n kplus {\n1.5\n2\n }\n}\n"
    "experiment {\n name = e\n initial_concentrations {\n A = 1\n B = 2\n }\n observables {\n O = P\n }\n}\n";

class ProjectToolOlderFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pellan_tool_older_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The unnamed stream is destroyed at the end of its statement, so the file is flushed and
    // closed before the tool opens it.
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    fs::path dir;
};

TEST_F(ProjectToolOlderFilesTest, InfoReadsOlderFiles) {
    // The head must open the output, while the model text may stand anywhere in it.
    struct Case {
        std::string name, bytes, head, model;
    };
    const Case cases[] = {
        {"little.mec", olderBinary(false), "kind: 2\nformat version: 20141021\n", "model: present, 3 species, 2 reactions, 2 experiments"},
        {"big.mec", olderBinary(true), "kind: 2\nformat version: 20141021\n", "model: present, 3 species, 2 reactions, 2 experiments"},
        {"text.mec", kText, "kind: 1\n", "4 species, 4 reactions, 1 experiments"},
    };
    for (const Case& c : cases) {
        const ToolRun r = tool("info '" + write(c.name, c.bytes).string() + "'");
        EXPECT_EQ(r.status, 0) << c.name << r.out;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.out.rfind(c.head, 0), 0u) << c.name << r.out;
        EXPECT_NE(r.out.find(c.model), std::string::npos) << c.name << r.out;
    }
}

TEST_F(ProjectToolOlderFilesTest, ResaveConvertsToTheCurrentFormat) {
    // The pair type is spelled out because the loop can't deduce an element type from nested
    // braces alone.
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"big.mec", olderBinary(true)},
                                      std::pair<std::string, std::string>{"text.mec", kText}}) {
        const fs::path in = write(name, bytes);
        const fs::path out = dir / ("out_" + name);
        ToolRun r = tool("resave '" + in.string() + "' '" + out.string() + "'");
        ASSERT_EQ(r.status, 0) << name << r.out;
        EXPECT_EQ(contents(in), bytes) << "the input is left as it was";

        const xcore::document::MecReadResult original = xcore::document::MecCodec::readFile(in.string());
        const xcore::document::MecReadResult converted = xcore::document::MecCodec::readFile(out.string());
        ASSERT_TRUE(original.document && converted.document) << name;
        // Kind 6 is also what the tool reports for a freshly saved project, against 2 and 1 for
        // the older binary and text files.
        EXPECT_EQ(converted.kind, 6) << name;
        EXPECT_EQ(converted.document->model.species, original.document->model.species);
        // Must stop the test on a mismatch, since the loop below uses the original's count to
        // index both lists.
        ASSERT_EQ(converted.document->model.experiments.size(), original.document->model.experiments.size());
        for (std::size_t i = 0; i < original.document->model.experiments.size(); ++i)
            EXPECT_EQ(converted.document->model.experiments[i].mixsteps,
                      original.document->model.experiments[i].mixsteps);

        // A converted file resaves to itself.
        const fs::path again = dir / ("again_" + name);
        // The first pass may change the layout, but a second one must not, so the bytes are
        // compared between the two outputs and not with the input.
        r = tool("resave '" + out.string() + "' '" + again.string() + "'");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(contents(again), contents(out)) << name;
    }
}

}  // namespace

#endif
