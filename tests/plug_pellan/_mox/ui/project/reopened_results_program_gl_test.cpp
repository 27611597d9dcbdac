// A project with a model fit and a finished 1D + 2D Varidome comes back the
// same whichever way it is opened: on the command line, as the project opened
// last when the program starts, by the Open message and dropped on the window
// over another project. The fit panel lists the saved fit and View Varidome
// lays out the profiles, the pair view and the normalised rates with plots
// inside them. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// The texts of a panel's table cells, in order.
std::vector<std::string> cellTexts(const std::vector<moxtest::DumpRow>& rows, const std::string& panel)
{
    std::vector<std::string> texts;
    for (const auto& row : moxtest::dumpSubtree(rows, panel))
        if (row.cls == "ZUIText") texts.push_back(row.text);
    return texts;
}

// Whether `second` follows `first` somewhere in the list.
bool follows(const std::vector<std::string>& texts, const std::string& first, const std::string& second)
{
    for (std::size_t i = 0; i + 1 < texts.size(); ++i)
        if (texts[i] == first && texts[i + 1] == second) return true;
    return false;
}

struct WayBack {
    const char* name;
    bool commandLine;        // -f=<project>
    bool openedLast;         // the options file names it as the project opened last
    const char* scriptHead;  // lines run first; {} is the project's path
    const char* box;         // the message box title the way asks with, or empty
};

class ReopenedResultsProgram : public testsupport::ProgramTest {};

TEST_F(ReopenedResultsProgram, EveryWayBackShowsTheFitAndTheWholeVaridome)
{
    const fs::path other = dir_ / "other.mec";
    fs::copy_file(fs::path(PELLAN_TEST_DATA) / "autotest/one_master.mec", other);
    const fs::path project = dir_ / "fitted.mec";
    fs::copy_file(fs::path(PELLAN_TEST_DATA) / "autotest/two_masters_vd.mec", project);
    auto read = mox::readProject(project.string());
    ASSERT_TRUE(read.document.has_value());
    const auto& saved = *read.document;
    ASSERT_TRUE(saved.results.hasLastFit);
    ASSERT_EQ(saved.varidomeResults.paramNames.size(), 2u);
    ASSERT_EQ(saved.varidomeResults.grids.size(), 1u);

    const std::vector<WayBack> ways = {
        {"command line", true, false, "", ""},
        {"opened last at start", false, true, "", ""},
        {"Open message", false, false, "type=Mox_Open filespec='{}'\n@idle\n", ""},
        {"dropped over another project", false, false,
         "@answer Open\ntype=Mox_Open confirmReplace=1 filespec='{}'\n@idle\n", "Replace Open Project?"},
    };
    for (const WayBack& way : ways) {
        SCOPED_TRACE(way.name);
        fs::remove_all(home_);
        fs::create_directories(home_);
        if (way.openedLast)
            testsupport::writeFile(configFolder() / "moxrecent.json",
                                   "{\"mox\": {\"lastMecLoaded\": \"" + project.string() + "\"}}\n");
        std::vector<std::string> args;
        if (way.commandLine) args.push_back("-f=" + project.string());
        else if (!way.openedLast) args.push_back("-f=" + other.string());
        const fs::path dump = dir_ / "dump.txt";
        fs::remove(dump);
        const testsupport::Result r =
            run("@idle\n" + fmt::format(fmt::runtime(way.scriptHead), project.string()) +
                    "type=ZUIShow toZUI=moxFitSection\ntype=ZUIShow toZUI=moxVaridomeSection\n@idle\n"
                    "type=Mox_viewVaridome display=1\n@idle\n@dump " + dump.string() + "\n@quit\n",
                args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (*way.box) {
            EXPECT_NE(trace().find(std::string("MessageBox title='") + way.box + "'"), std::string::npos);
        }

        const auto rows = moxtest::readDumpRows(dump);
        const auto byName = moxtest::readDump(dump);
        ASSERT_TRUE(byName.count("modelFilename"));
        EXPECT_EQ(byName.at("modelFilename").text, project.string());

        // The fit panel: the saved chi2 and every fitted value.
        ASSERT_TRUE(byName.count("g_fitResultPanel"));
        EXPECT_TRUE(byName.at("g_fitResultPanel").visible);
        EXPECT_NE(byName.at("g_fitResultTitle").text.find("Last Fit Results"), std::string::npos);
        EXPECT_TRUE(follows(cellTexts(rows, "mFitResults0Table"), "Chi2", fmt::format("{:g}", saved.results.lastFit.chi2)));
        const std::vector<std::string> parameters = cellTexts(rows, "lmParamTable0m");
        int fitted = 0;
        for (const auto& p : saved.results.lastFit.parameters) {
            if (!p.wasFit) continue;
            ++fitted;
            // With its unit: A = B is first order both ways.
            EXPECT_TRUE(follows(parameters, p.name, fmt::format("{:g} 1/s", p.value))) << p.name;
        }
        EXPECT_EQ(fitted, 2);

        // View Varidome: profiles, pair view and normalised rates, each plot
        // inside its view with room to draw (not a sliver at the window's edge).
        // A profile per parameter, the pair's trials and grid, one strip of both rates.
        const std::vector<std::pair<const char*, int>> views = {
            {"Mox_ZUIVaridomeChi2", 2}, {"Mox_ZUIVaridome2D", 2}, {"Mox_ZUIVaridomeNorm", 1}};
        for (const auto& [viewName, plots] : views) {
            SCOPED_TRACE(viewName);
            ASSERT_TRUE(byName.count(viewName));
            const moxtest::DumpRow& view = byName.at(viewName);
            EXPECT_TRUE(view.visible);
            const auto inside = moxtest::dumpSubtree(rows, viewName);
            int frames = 0;
            for (const auto& frame : inside) {
                if (frame.depth != view.depth + 1 || frame.cls != "ZUIPlotFrame") continue;
                ++frames;
                EXPECT_TRUE(frame.visible);
                EXPECT_GT(frame.w, 50.f);
                EXPECT_GT(frame.h, 50.f);
                EXPECT_GE(frame.x, view.x - 1.f);
                EXPECT_LE(frame.x + frame.w, view.x + view.w + 1.f);
                EXPECT_GE(frame.y, view.y - 1.f);
                EXPECT_LE(frame.y + frame.h, view.y + view.h + 1.f);
            }
            EXPECT_EQ(frames, plots);
        }
        EXPECT_FALSE(byName.at("Mox_ZUIVaridome3D").visible);
    }
}

}  // namespace
