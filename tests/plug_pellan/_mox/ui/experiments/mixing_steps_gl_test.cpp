// Mixing steps, durations and observables through the program: projects
// saved as the program saves them are opened, edited with the messages the
// panel's widgets send, dumped and saved again. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;
using moxtest::has;
using moxtest::text;
using moxtest::visible;

// In these tests save writes a project with the given step durations, after an optional change to
// the document, and runDumpAndSave plays the messages, fills the dump and returns the document as
// the program saved it. The saved document shows what the model became, the dump what the user
// would see.
class MixingStepsProgram : public moxtest::ExperimentsProgramTest {};

std::vector<double> durations(const Document& d)
{
    // Experiment 0 is taken with at(), so a project saved without experiments throws and does not
    // read past the list. The durations are later compared exactly, without a tolerance.
    std::vector<double> out;
    for (const kinetics::Mixstep& step : d.model.experiments.at(0).mixsteps) out.push_back(step.duration);
    return out;
}

TEST_F(MixingStepsProgram, NewStepGetsItsTabHeadingAndPage)
{
    Dump dump;
    const Document saved = runDumpAndSave(save("one.mec", {2.5}), "type=Mox_NewMixingStep\n", dump);
    // The new step copies the duration of the existing one, and its heading starts where that one
    // ends, at t=2.5. The new page is shown and the old one hidden, so the new step is also the
    // selected one.
    EXPECT_EQ(durations(saved), (std::vector<double>{2.5, 2.5}));
    EXPECT_EQ(text(dump, "Mox_MixstepTabButton01"), "t2");
    EXPECT_EQ(text(dump, "Mox_MixstepLabel01"), "Mixing step 2 [ t=2.5 ]");
    EXPECT_TRUE(visible(dump, "Mox_MixstepPanel01"));
    EXPECT_FALSE(visible(dump, "Mox_MixstepPanel00"));
}

TEST_F(MixingStepsProgram, SixteenStepsTakeNoMore)
{
    Dump dump;
    const Document saved =
        runDumpAndSave(save("sixteen.mec", std::vector<double>(16, 1.0)), "type=Mox_NewMixingStep\n", dump);
    // The message reaches the handler even though the button would be disabled, so the limit must
    // hold there too. "016" would be the tab of a seventeenth step.
    EXPECT_EQ(saved.model.experiments.at(0).mixsteps.size(), 16u);
    EXPECT_TRUE(has(dump, "Mox_MixstepTabButton015"));
    EXPECT_FALSE(has(dump, "Mox_MixstepTabButton016"));
}

TEST_F(MixingStepsProgram, AfterDeletingTheFourthOfSixteenANewStepCopiesTheSelectedOne)
{
    std::vector<double> steps;
    // Each duration is the step's number, 1 to 16, so the saved list tells which step was deleted
    // and which was copied.
    for (int s = 0; s < 16; ++s) steps.push_back(s + 1.0);
    Dump dump;
    // Index 3 is the step of duration 4. The three messages depend on their order: the deletion
    // acts on the step just selected, and the room it leaves lets the sixteenth step be added
    // again.
    const Document saved = runDumpAndSave(save("sixteen.mec", steps),
                                          "type=Mox_MixingStepSelect which=3 tracemsg='Mox_MixingStepSelect mix 3'\n"
                                          "@idle\ntype=Mox_DelMixingStep\n@idle\ntype=Mox_NewMixingStep\n",
                                          dump);
    std::vector<double> expected;
    for (int s = 0; s < 16; ++s)
        if (s != 3) expected.push_back(s + 1.0);
    // The step shown after the deletion is the former fifth.
    expected.push_back(5.0);
    // After the deletion index 3 holds the step of duration 5. The new step copies it and goes to
    // the end, not beside it: 1, 2, 3, 5, ..., 16, 5.
    EXPECT_EQ(durations(saved), expected);
    EXPECT_EQ(text(dump, "Mox_MixstepTabButton015"), "t16");
}

TEST_F(MixingStepsProgram, DeletingDownToOneStepStopsThere)
{
    Dump dump;
    const Document saved =
        runDumpAndSave(save("three.mec", {1.0, 2.0, 3.0}),
                       "type=Mox_DelMixingStep\n@idle\ntype=Mox_DelMixingStep\n@idle\ntype=Mox_DelMixingStep\n", dump);
    // Each deletion takes the first step, leaving {2, 3} and then {3}. The third message finds one
    // step left and changes nothing, and the heading of the survivor counts from 0 again.
    EXPECT_EQ(durations(saved), (std::vector<double>{3.0}));
    EXPECT_EQ(text(dump, "Mox_MixstepLabel00"), "Mixing step 1 [ t=0 ]");
    EXPECT_FALSE(has(dump, "Mox_MixstepTabButton01"));
}

TEST_F(MixingStepsProgram, AZeroDurationBecomesTheShortestAndLaterHeadingsCountFromIt)
{
    Dump dump;
    // The message carries no duration: the 0 is already in the project, and the handler raises the
    // stored value when told that step 0 was edited.
    const Document saved =
        runDumpAndSave(save("zero.mec", {0.0, 2.0, 3.0}), "type=Mox_SimulationDurationEdited mixstep=0\n", dump);
    EXPECT_EQ(durations(saved), (std::vector<double>{1e-9, 2.0, 3.0}));
    EXPECT_EQ(text(dump, "Mox_MixstepLabel00"), "Mixing step 1 [ t=0 ]");
    EXPECT_EQ(text(dump, "Mox_MixstepLabel01"), "Mixing step 2 [ t=1e-09 ]");
    // The exact start is 1e-9 + 2, but the heading rounds it to "2". The heading before it still
    // shows the tiny duration as 1e-09.
    EXPECT_EQ(text(dump, "Mox_MixstepLabel02"), "Mixing step 3 [ t=2 ]");
}

TEST_F(MixingStepsProgram, APulseChaseMarkOnASeriesIsRefusedWithABox)
{
    const fs::path project = save("series.mec", {1.0}, [](Document& d) {
        mox::createSeries(d.model, 0, 2, 0, 0, 0);
        const std::vector<int> members = {0, 1};
        // The two members get different concentrations, 1 and 2, so that the project holds a real
        // series when it is opened.
        for (int e : members) ASSERT_TRUE(mox::setInitialCondition(d.model, e, 0, 0, 1.0 + e));
    });
    Dump dump;
    // The text has blanks around it and the mark ">" in front, and is quoted so that it arrives as
    // one value of the message.
    const Document saved = runDumpAndSave(
        project, "type=Mox_ObservableExpressionChanged which=0 text=" + zMsgQuoteValue("  >A + B ") + "\n", dump);
    EXPECT_NE(trace().find("MessageBox title='Conflict' text='You cannot define a pulse-chase experiment when a "
                           "concentration series or equilibrium experiment is already defined.  Pulse-Chase "
                           "definition ignored.'"),
              std::string::npos);
    ASSERT_EQ(saved.model.experiments.size(), 2u);
    // Just the mark is refused: the expression without it, trimmed to "A + B", still replaces the
    // first observable, and the experiment does not become a pulse-chase one.
    EXPECT_EQ(saved.model.experiments[0].observables, std::vector<std::string>{"A + B"});
    EXPECT_FALSE(saved.model.experiments[0].metadata.isPulseChase);
}

TEST_F(MixingStepsProgram, ObservablesAreAddedAndTheLastRemovedByClearingIt)
{
    Dump dump;
    // The project has one observable, "B", at index 0. Index 1 is the first free place and
    // appends; the test below sends 5, which is past it and is ignored.
    Document saved = runDumpAndSave(save("one.mec", {1.0}),
                                    "type=Mox_ObservableExpressionChanged which=1 text='A'\n", dump);
    EXPECT_EQ(saved.model.experiments.at(0).observables, (std::vector<std::string>{"B", "A"}));
    // The second run starts from a new project with "B" and "A", so it does not depend on the
    // first. An empty text at the last index removes that entry and does not leave an empty one.
    saved = runDumpAndSave(save("two.mec", {1.0}, [](Document& d) { d.model.experiments[0].observables.push_back("A"); }),
                           "type=Mox_ObservableExpressionChanged which=1 text=''\n", dump);
    EXPECT_EQ(saved.model.experiments.at(0).observables, std::vector<std::string>{"B"});
}

TEST_F(MixingStepsProgram, ForgedIndicesChangeNothing)
{
    const fs::path project = save("two.mec", {1.0, 2.0});
    Dump dump;
    // The project has one experiment with two steps and one observable, so the indices sent are
    // past the end or negative. They are sent in a single run, so the program must also keep
    // working after each to save the project and write the dump.
    const Document saved = runDumpAndSave(project,
                                          "type=Mox_MixingStepSelect which=9\n"
                                          "type=Mox_MixingStepSelect which=-4\n"
                                          "type=Mox_SimulationDurationEdited mixstep=5\n"
                                          "type=Mox_ObservableExpressionChanged which=5 text='A'\n"
                                          "type=Mox_ObservableExpressionChanged which=-1 text='A'\n"
                                          "type=Mox_ObservablePlotCheckChanged which=3 selected=0\n"
                                          "type=Mox_ObservableEditColor which=3\n"
                                          "type=Mox_ObservableSetColor which=3 r=1 g=0 b=0 a=1\n"
                                          "type=Mox_ShowObservableOptions which=3\n"
                                          "type=Mox_HideObservableOptions which=3\n"
                                          "type=Mox_CreateExtCoefsForObs exp=4 obs=0\n"
                                          "type=Mox_RemoveExtCoefsFromObs exp=0 obs=4\n"
                                          "type=Mox_ObsConstValueEdit index=12 twiddle=0\n",
                                          dump);
    ASSERT_EQ(saved.model.experiments.size(), 1u);
    const kinetics::Experiment& x = saved.model.experiments[0];
    EXPECT_EQ(durations(saved), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(x.observables, std::vector<std::string>{"B"});
    EXPECT_EQ(x.mixstepDomain, -1);
    EXPECT_TRUE(x.metadata.observableColors.empty());
    // The list may be empty or hold entries, but none may be false, since the message for
    // observable 3 asked to turn plotting off.
    for (const auto& [observable, plotted] : x.metadata.plottedObservables) EXPECT_TRUE(plotted) << observable;
    EXPECT_EQ(text(dump, "Mox_MixstepTabButton01"), "t2");
}

}  // namespace
