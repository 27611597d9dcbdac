// The rate table through the program, as a user works it: bound display
// switched on, rates linked and edited in their editors, the project saved
// and read back. Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "kinetics/parameters/parameter_queries.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Result;

// User actions are written as script lines, and runAndSave plays them in the real program on a
// freshly written project. The program saves to a second file, which is read back in this process,
// so the tests judge the rates and bounds by what reached the disk. The bounds test also searches
// the program's trace log.
class RateTableProgram : public testsupport::ProgramTest {
protected:
    // A = B with k+1 = 2 and k-1 = 1.
    fs::path writeProject()
    {
        const fs::path path = dir_ / "rates.mec";
        xcore::document::ProjectDocument document;
        mox::session::test::loadEquilibriumProject(document);
        document.model.metadata.reactionText = "A = B";
        EXPECT_TRUE(moxtest::writeProjectFile(path, document));
        return path;
    }

    // Opens the project, runs the lines, saves it as `saved` and quits.
    xcore::document::ProjectDocument runAndSave(const std::string& lines)
    {
        // A different name from the project that is opened, so a save that did not happen cannot
        // pass by reading the input again.
        const fs::path saved = dir_ / "saved.mec";
        // The lines are joined directly to the next command, so a non-empty argument must end with
        // a newline.
        const Result r = run("@idle\n" + lines + "@idle\ntype=Mox_Save filespec='" + saved.string() +
                                 "'\n@idle\n@quit\n",
                             {"-f=" + writeProject().string()});
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return a document.
        EXPECT_EQ(r.status, 0) << r.err;
        auto read = mox::readProject(saved.string());
        EXPECT_TRUE(read.document.has_value()) << saved;
        return read.document ? std::move(*read.document) : xcore::document::ProjectDocument{};
    }

    static double rate(const xcore::document::ProjectDocument& document, const char* name)
    {
        const kinetics::ParameterInfo* p = kinetics::findParameterByName(document.model, name);
        EXPECT_NE(p, nullptr) << name;
        // A missing rate has already been recorded as a failure; NaN lets the caller go on without
        // following a null pointer.
        return p ? p->value : std::nan("");
    }
};

TEST_F(RateTableProgram, ShownBoundsAreSavedWithTheirDefaults)
{
    const xcore::document::ProjectDocument document = runAndSave("type=Mox_rateBoundariesDisplay val=1\n");
    const fitting::FitConfig& config = document.fitSetup.config;
    // The fallback -5 matches none of the expected values, so a bound missing from the file fails.
    // The upper ones are 1000 times the rates 2 and 1.
    EXPECT_EQ(config.getParamBound("k+1L", -5.0), 0.0);
    EXPECT_EQ(config.getParamBound("k+1U", -5.0), 2000.0);
    EXPECT_EQ(config.getParamBound("k-1L", -5.0), 0.0);
    EXPECT_EQ(config.getParamBound("k-1U", -5.0), 1000.0);
    // The start-up layout check finds every name these tables address.
    const std::string log = trace();
    const std::size_t at = log.find("Layout check:");
    ASSERT_NE(at, std::string::npos);
    // The line lists names that were not found. The added space lets the last name on it match as
    // well, since each name is searched for with a space on both sides.
    const std::string line = log.substr(at, log.find('\n', at) - at) + " ";
    for (const char* name : {"ratesDynamicTablePanel", "minimalRatesDynamicTablePanel", "rateBoundariesDisplay",
                             "rateDependencyDisplay", "rateDependencyDynamicTablePanel", "rateDependencyOptions",
                             "rateDepend0", "rateDepend1", "rateDepend2", "rateDepend3", "rateDependOptions"})
        EXPECT_EQ(line.find(std::string(" ") + name + " "), std::string::npos) << name;
}

// Typed into the forward editor, then dragged: the reverse rate, linked to
// it, follows every step in the same ratio.
TEST_F(RateTableProgram, ALinkedEditKeepsTheRatio)
{
    // Appended to a message, this addresses it to the editor of rate 0, which is k+1.
    const std::string editor = " toZUI=ReactionRate0-0";
    std::string lines = "type=Mox_RateLinkChanged which=0 selected=3\ntype=Mox_RateLinkChanged which=1 selected=3\n"
                        "type=Mox_LinkedReactionRatesTableRebuild\n@idle\n"
                        "type=ZUIVar_EditCallback text=3.1415926535897931" + editor + "\n@idle\n"
                        "type=ZUIMouseClickOn dir=D which=L localX=5 localY=0" + editor + "\n";
    // The position climbs from 3 to 48 and drops back to 0 at steps 17 and 34, so the drag moves
    // the value in both directions.
    for (int step = 1; step <= 40; ++step)
        lines += "type=ZUIExclusiveMouseDrag l=1 localX=5 localY=" + std::to_string(step % 17 * 3) + editor + "\n";
    lines += "type=ZUIMouseReleaseDrag" + editor + "\n";
    const xcore::document::ProjectDocument document = runAndSave(lines);
    const double forward = rate(document, "k+1");
    // Untouched rates of 2 and 1 would also have the ratio 0.5, so this first shows that the edits
    // took effect.
    EXPECT_NE(forward, 2.0);
    // The tolerance leaves room for rounding that builds up over the many rescaling steps.
    EXPECT_NEAR(rate(document, "k-1") / forward, 0.5, 1e-12);
}

TEST_F(RateTableProgram, BadArgumentsLeaveTheProgramRunning)
{
    // A = B has only rates 0 and 1, so the indices 99, 5, -4 and -1 are out of range; other
    // messages lack their arguments or name an unknown type. A crash would show in runAndSave as a
    // bad exit status or an unreadable saved file.
    const xcore::document::ProjectDocument document = runAndSave(
        "type=Mox_RateValueEdit which=99 val=3 oldval=1\ntype=Mox_RateValueEdit\n"
        "type=Mox_pKaValueEdit which=0 val=3\ntype=Mox_RateLinkChanged which=-4 selected=2\n"
        "type=Mox_RateCoefValueEdit which=5 ctype=64 val=1 oldval=2\ntype=Mox_RateCoefLinkChanged which=-1\n"
        "type=Mox_RateDepend dtype=7 selected=1\ntype=Mox_RateBoundaryEdit\ntype=Mox_ReferenceTemperature\n"
        "type=Mox_EaUnitKCal val=1\ntype=Mox_rateDependencyDisplay val=1\n");
    // Both rates must still hold the values the project was written with.
    EXPECT_EQ(rate(document, "k+1"), 2.0);
    EXPECT_EQ(rate(document, "k-1"), 1.0);
}

}  // namespace
