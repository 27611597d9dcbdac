// A Varidome on screen says that it belongs to an earlier fit as soon as a new
// fit arrives or the model changes, keeps saying so through the saved project
// and its reopening, and a new run takes the mark away. Skipped without a
// display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStale = "Settings have changed since Varidome was computed.";

struct Change {
    const char* name;
    const char* lines;  // what the user does after looking at the Varidome
};

class VaridomeStaleProgram : public testsupport::ProgramTest {
protected:
    std::string dumpLine(const char* name) const { return "@dump " + (dir_ / name).string() + "\n"; }

    moxtest::DumpRow row(const char* dump, const char* widget) const
    {
        const auto rows = moxtest::readDump(dir_ / dump);
        const auto it = rows.find(widget);
        return it == rows.end() ? moxtest::DumpRow{} : it->second;
    }
};

TEST_F(VaridomeStaleProgram, ANewFitOrAModelEditMarksTheShownVaridomeStale)
{
    const std::vector<Change> changes = {
        {"a new fit", "type=Mox_PerformModelFit domain=2\n@idle\n"},
        {"a model edit", "type=Mox_IntegratorErrorTolerance val=3e-9\n@idle\n"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const fs::path project = dir_ / "vd.mec";
        const fs::path saved = dir_ / "saved.mec";
        fs::remove(project);
        fs::remove(saved);
        fs::copy_file(fs::path(PELLAN_TEST_DATA) / "autotest/two_masters_vd.mec", project);

        const std::string show =
            "@idle\ntype=ZUIShow toZUI=moxVaridomeSection\n@idle\ntype=Mox_viewVaridome display=1\n@idle\n";
        testsupport::Result r = run(show + dumpLine("before.txt") + change.lines + dumpLine("after.txt") +
                                        "type=Mox_Save filespec='" + saved.string() + "'\n@idle\n@quit\n",
                                    {"-f=" + project.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(row("before.txt", "varidomeStatus2").text, kStale);
        const moxtest::DumpRow after = row("after.txt", "varidomeStatus2");
        EXPECT_TRUE(after.visible);
        EXPECT_EQ(after.text, kStale);
        EXPECT_TRUE(row("after.txt", "Mox_ZUIVaridomeChi2").visible) << "the views stay, marked";

        auto read = mox::readProject(saved.string());
        ASSERT_TRUE(read.document.has_value());
        EXPECT_TRUE(read.document->varidomeResults.reservedFlag);
        EXPECT_EQ(read.document->varidomeResults.boundaries.size(), 2u);

        // Reopened, it says so again; a new run is current.
        r = run(show + dumpLine("reopened.txt") + "type=Mox_computeVaridomeBegin gridsample=0\n@idle\n" +
                    dumpLine("rerun.txt") + "@quit\n",
                {"-f=" + saved.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(row("reopened.txt", "varidomeStatus2").text, kStale);
        EXPECT_NE(row("rerun.txt", "varidomeStatus2").text, kStale);
    }
}

}  // namespace
