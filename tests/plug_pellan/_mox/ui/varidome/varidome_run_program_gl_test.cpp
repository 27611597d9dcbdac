// A Varidome run through the program on a project of A = B fitted to its
// measured data: the 2D run completes with the buttons idle again and each
// boundary bracketing its fitted rate; a run stopped by a second press right
// after its start leaves the buttons idle and the complete results (status
// line, table) in place.
// Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/varidome_dump.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;

class VaridomeRunProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(VaridomeRunProgram, ACompleteRunThenAStoppedOne)
{
    const fs::path project = save("fitted.mec", {2.0}, [](moxtest::Document& d) {
        mox::session::test::loadFittedDocument(d, xcore::Settings{});
    });
    const std::string dumpAfterRun = (dir_ / "run.txt").string();
    const std::string lines = "type=Mox_computeVaridomeBegin restart=1 gridsample=1\n@idle\n@dump " + dumpAfterRun +
                              "\n"
                              "type=Mox_computeVaridomeBegin restart=1 gridsample=1\n"
                              "type=Mox_computeVaridomeBegin\n@idle\n";
    Dump last;
    const moxtest::Document saved = runDumpAndSave(project, lines, last);

    for (const Dump& d : {moxtest::readDump(dumpAfterRun), last}) {
        EXPECT_EQ(moxtest::text(d, "computeVaridome"), "Compute Varidome 1D");
        EXPECT_EQ(moxtest::text(d, "computeVaridome2"), "Compute Varidome 2D");
        EXPECT_EQ(moxtest::text(d, "varidomeStatus").rfind("(Varidome is complete.  Time: ", 0), 0u)
            << moxtest::text(d, "varidomeStatus");
    }
    for (const fs::path& dump : {fs::path(dumpAfterRun), dumpFile()}) {
        const auto rows = moxtest::varidomeTableRows(dump);
        ASSERT_EQ(rows.size(), 2u) << dump;
        for (const auto& row : rows) {
            const double lower = std::stod(row[1]);
            const double upper = std::stod(row[2]);
            EXPECT_LT(lower, upper) << row[0];
        }
    }
    const fitting::VaridomeResults& r = saved.varidomeResults;
    EXPECT_TRUE(r.gridsComplete);
    EXPECT_FALSE(r.cancelled);
    ASSERT_EQ(r.boundaries.size(), 2u);
    for (const auto& [name, b] : r.boundaries) {
        SCOPED_TRACE(name);
        EXPECT_LT(b.lowerBound, b.bestFitValue);
        EXPECT_GT(b.upperBound, b.bestFitValue);
    }
}

}  // namespace
