// Through the program, what a plot tells of a pulse-chase and of the fit-time
// window. A pulse-chase made by typing ">B" as the observable, or reopened
// from a project, labels its plot as one of pulse times, and the observables'
// caption says how to make one. Clicks of a real mouse on the plot set the fit
// window (shift-click its start, shift right-click its end) and clear it
// (shift+ctrl-click); the line under the plot names the clicks and tells the
// window the project holds. Skipped without a display, Xvfb or xdotool.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/ui/support/real_input.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::DumpRow;
using moxtest::Hand;

const std::string kShowPlots =
    "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\ntype=Mox_PlotsLayout\n@idle\n";
const std::string kClicks =
    "Shift+click the plot sets its start, Shift+right-click its end, Shift+Ctrl+click clears it.";

std::string textOf(const std::vector<DumpRow>& rows, const std::string& name)
{
    const DumpRow* row = moxtest::dumpRowNamed(rows, name);
    return row ? row->text : "<missing " + name + ">";
}

class PulseChasePlotProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(PulseChasePlotProgram, TypedOrReopenedItsPlotIsOfPulseTimes)
{
    struct Road {
        const char* name;
        bool saved;        // the project already holds the pulse-chase
        std::string lines; // what the user does after opening it
    };
    const Road roads[] = {
        {"typed", false, "type=Mox_ObservableExpressionChanged which=0 text='>B'\n@idle\n"},
        {"reopened", true, ""},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // A pulse of 2 s, then a chase of 1 s.
        const fs::path project = save(std::string(road.name) + ".mec", {2.0, 1.0}, [&](Document& d) {
            if (!road.saved) return;
            d.model.experiments[0].observables[0] = ">B";
            d.model.experiments[0].metadata.isPulseChase = true;
            mox::addSeriesExperiment(d.model, 0, 0, 0);
        });
        moxtest::Dump dump;
        const Document saved = runDumpAndSave(project, kShowPlots + road.lines, dump);
        ASSERT_EQ(saved.model.experiments.size(), 2u) << "the chase member";
        EXPECT_TRUE(saved.model.experiments[0].metadata.isPulseChase);
        EXPECT_EQ(moxtest::text(dump, "Mox_ExperimentPlotLabel0"), "Exp 1. (PULSE TIME) (no description)");
        const std::string hint = moxtest::text(dump, "Mox_ObservablesHint0");
        EXPECT_NE(hint.find("Begin it with > (>B) for a pulse-chase"), std::string::npos) << hint;
        EXPECT_NE(hint.find("plotted at that pulse time"), std::string::npos) << hint;
        EXPECT_TRUE(moxtest::visible(dump, "Mox_ObservablesHint0"));
    }
}

class FitWindowByHand : public moxtest::RealInputProgramTest {};

TEST_F(FitWindowByHand, ShiftClicksSetItAndShiftCtrlClickClearsIt)
{
    const fs::path project = save("window.mec", {2.0});
    const fs::path set = dir_ / "set.mec";
    const fs::path cleared = dir_ / "cleared.mec";
    const auto setWindow = [](const Hand& hand) {
        hand.clickWith("Mox_ExperimentPlot0", 0.3, 0.5, 1, "shift");
        hand.clickWith("Mox_ExperimentPlot0", 0.7, 0.5, 3, "shift");
    };
    const auto clearWindow = [](const Hand& hand) { hand.clickWith("Mox_ExperimentPlot0", 0.5, 0.5, 1, "shift+ctrl"); };
    const auto saveAs = [](const fs::path& path) {
        return "@idle\n@frames 10\n@idle\ntype=Mox_Save filespec='" + path.string() + "'\n@idle\n";
    };
    const std::vector<std::vector<DumpRow>> dumps =
        runHands({"-f=" + project.string()}, "type=ZUIShow toZUI=moxExperimentSection\n@idle\n" + kShowPlots,
                 {setWindow, clearWindow}, {saveAs(set), saveAs(cleared)});
    ASSERT_EQ(dumps.size(), 3u);

    // Opened: the line names the clicks before any window is set.
    EXPECT_EQ(textOf(dumps[0], "Mox_ExperimentPlotFitWindow0"), "Fit window: all times. " + kClicks);

    auto read = mox::readProject(set.string());
    ASSERT_TRUE(read.document.has_value());
    const kinetics::ExperimentMetadata& md = read.document->model.experiments[0].metadata;
    ASSERT_TRUE(md.fitTimeBegin.has_value()) << "the shift-click set no start";
    ASSERT_TRUE(md.fitTimeEnd.has_value()) << "the shift right-click set no end";
    // At 3 and 7 tenths of a plot of the 2 s, left of its right edge and right of its numbers.
    EXPECT_GT(*md.fitTimeBegin, 0.1);
    EXPECT_LT(*md.fitTimeBegin, *md.fitTimeEnd);
    EXPECT_LT(*md.fitTimeEnd, 2.0);
    char span[96];
    // The program shades what the fit leaves out unless told otherwise.
    std::snprintf(span, sizeof span, "Fit window: %.4g s to %.4g s, the rest shaded grey. ", *md.fitTimeBegin,
                  *md.fitTimeEnd);
    EXPECT_EQ(textOf(dumps[1], "Mox_ExperimentPlotFitWindow0"), span + kClicks);

    read = mox::readProject(cleared.string());
    ASSERT_TRUE(read.document.has_value());
    EXPECT_FALSE(read.document->model.experiments[0].metadata.fitTimeBegin.has_value());
    EXPECT_FALSE(read.document->model.experiments[0].metadata.fitTimeEnd.has_value());
    EXPECT_EQ(textOf(dumps[2], "Mox_ExperimentPlotFitWindow0"), "Fit window: all times. " + kClicks);
}

}  // namespace
