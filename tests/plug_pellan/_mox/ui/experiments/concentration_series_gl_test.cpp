// Concentration series, equilibrium titrations and titration profiles through
// the program: projects saved as the program saves them are opened, edited
// with the messages the series editors send, dumped and saved again.
// Skipped without a display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Result;
using moxtest::Document;
using moxtest::Dump;
using moxtest::has;

// Checks series and titration edits from end to end: a project is written to disk, opened by the
// program, changed by messages and saved again. The save helper builds the file, with an optional
// function to adjust the document first, and runDumpAndSave runs the program on it, fills the
// widget dump and returns the document that was saved. The tests then compare that document, and
// sometimes the dump or the log, with what the edits should have left.
class ConcentrationSeriesProgram : public moxtest::ExperimentsProgramTest {
protected:
    void TearDown() override
    {
        // The environment belongs to the whole test process, so a chooser answer left in place
        // would reach later tests too. It is cleared here and not at the end of the test, because
        // a failed ASSERT returns early.
        unsetenv("PELLAN_FILE_CHOOSER_ANSWER");
        ExperimentsProgramTest::TearDown();
    }
};

std::vector<double> concentrationsOfA(const Document& d)
{
    // Walks the series of experiment 0, the master included, so a plain experiment gives a list of
    // one. A missing parameter shows up as -1.
    std::vector<double> out;
    for (int e : kinetics::getSeriesExperimentIndices(d.model, 0, true)) {
        const kinetics::ParameterInfo* p = mox::getInitialCondition(d.model, e, 0, 0);
        out.push_back(p ? p->value : -1.0);
    }
    return out;
}

TEST_F(ConcentrationSeriesProgram, ThreeValuesMakeASeriesOneValueDissolvesIt)
{
    // The list has one entry for each mixing step: one here, two in the project with two steps
    // further down.
    const fs::path plain = save("plain.mec", {4.0});
    Dump dump;
    Result r;
    Document saved = runDumpAndSave(
        plain, "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=3 val0=1 val1=2.5 val2=7\n", dump, &r);
    ASSERT_EQ(saved.model.experiments.size(), 3u);
    EXPECT_EQ(saved.model.experiments[0].masterId, -1);
    // Members point to their master by its id, not by its index; -1 marks an experiment that has
    // no master.
    for (int e : {1, 2}) EXPECT_EQ(saved.model.experiments[e].masterId, saved.model.experiments[0].id);
    EXPECT_EQ(concentrationsOfA(saved), (std::vector<double>{1, 2.5, 7}));
    // The program is a fresh process for each run, so its count of series edits starts at 001.
    EXPECT_NE(r.out.find("ICSE 001:"), std::string::npos) << r.out;
    // Members get no tab of their own.
    EXPECT_TRUE(has(dump, "Mox_ExperimentTabButton0"));
    EXPECT_FALSE(has(dump, "Mox_ExperimentTabButton1"));
    EXPECT_FALSE(has(dump, "Mox_ExperimentTabButton2"));

    const fs::path series = save("series.mec", {4.0}, [](Document& d) {
        mox::createSeries(d.model, 0, 3, 0, 0, 0);
        // Gives A the values 1, 2 and 3 over the series, so that it varies and the single value
        // sent next has something to dissolve.
        for (int e = 0; e < 3; ++e) ASSERT_TRUE(mox::setInitialCondition(d.model, e, 0, 0, e + 1.0));
    });
    saved = runDumpAndSave(series, "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=1 val0=3\n", dump);
    ASSERT_EQ(saved.model.experiments.size(), 1u);
    // The value 3 was also that of the last member, so the check on the number of experiments
    // above is what shows that the series was dissolved.
    EXPECT_EQ(concentrationsOfA(saved), std::vector<double>{3});

    saved = runDumpAndSave(plain, "type=Mox_InitialConcEditpH ex=0 ic=0 ms=0 val=7 fitUI=-1\n", dump);
    // pH 7 is stored as the concentration 0.1, the same conversion the series editor uses.
    EXPECT_NEAR(concentrationsOfA(saved).at(0), 0.1, 1e-12);
}

TEST_F(ConcentrationSeriesProgram, EquilibriumEntryMakesATitrationOverTheLastStep)
{
    // The titration is of the selected step; the plot shows the last step,
    // also after the panel is drawn.
    for (const int selected : {1, 0}) {
        SCOPED_TRACE(selected);
        const fs::path project = save("two_steps.mec", {4.0, 2.0}, [selected](Document& d) {
            // The selection is saved in the project, so the program opens with that step selected
            // and the message itself need not name one.
            d.model.experiments[0].metadata.mixstepSelected = selected;
        });
        Dump dump;
        // What the series editor sends for "@0 - 100, 11".
        const Document saved = runDumpAndSave(project,
                                              "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=2 "
                                              "isEquilibrium=1 val0=0 val1=100 start=0 end=100 steps=11 oldVal0=1\n"
                                              "@frames 3\n",
                                              dump);
        // Two experiments hold the ends 0 and 100; the 11 steps appear only in the metadata.
        ASSERT_EQ(saved.model.experiments.size(), 2u);
        const kinetics::Experiment& master = saved.model.experiments[0];
        EXPECT_TRUE(master.metadata.isEquilibrium);
        EXPECT_EQ(master.metadata.eqStart, 0.0);
        EXPECT_EQ(master.metadata.eqEnd, 100.0);
        EXPECT_EQ(master.metadata.eqSteps, 11);
        // The domain is step 1, the last, in both rounds, while the titrated step follows the
        // selection. The round with step 0 selected is the one that tells the two apart.
        EXPECT_EQ(master.mixstepDomain, 1);
        EXPECT_EQ(master.seriesMixstep, selected);
        EXPECT_EQ(saved.model.experiments[1].masterId, master.id);
    }
}

TEST_F(ConcentrationSeriesProgram, TitrationProfileIsLoadedRememberedAndCollected)
{
    // The folder name holds an apostrophe and a space. Messages put text values between
    // apostrophes, so a path like this checks that it comes through whole.
    const fs::path folder = dir_ / "it's here";
    const fs::path file = folder / "profile.txt";
    testsupport::writeFile(file, "0 0\n5 1\n10 3\n");
    // Gives the path that the file chooser is to return, so no window has to be operated. It must
    // be set before the program is started.
    setenv("PELLAN_FILE_CHOOSER_ANSWER", file.c_str(), 1);
    const fs::path project = save("titration.mec", {4.0}, [](Document& d) {
        // The titration is written straight into the project, so this test needs no series edit
        // and covers the profile alone.
        mox::createSeries(d.model, 0, 2, 0, 0, 0);
        d.model.experiments[0].metadata.isEquilibrium = true;
        d.model.experiments[0].metadata.eqStart = 0;
        d.model.experiments[0].metadata.eqEnd = 10;
        d.model.experiments[0].metadata.eqSteps = 3;
        d.model.experiments[0].metadata.useTitrationProfile = true;
    });
    Dump dump;
    const Document saved = runDumpAndSave(project, "type=Mox_ChooseTitrationProfile\n", dump);

    EXPECT_EQ(saved.model.experiments[0].metadata.titrationProfile.value_or(""), file.string());
    // The folder is remembered in the project apart from the file, which is recorded in the
    // experiment.
    EXPECT_EQ(saved.project.titrationProfileFolder, folder.string());
    const auto it = dump.find("TitrationProfile0");
    ASSERT_NE(it, dump.end());
    const std::string tail = "it's here/profile.txt";
    // Without this check a shorter text would make the subtraction below wrap around, and substr
    // would throw. Only the end of the path is compared, which leaves open how its front is shown.
    ASSERT_GE(it->second.text.size(), tail.size());
    EXPECT_EQ(it->second.text.substr(it->second.text.size() - tail.size()), tail);

    const kinetics::TraceCollectionInfo* collection = saved.repository.findCollectionByName("Titration Profiles");
    ASSERT_NE(collection, nullptr);
    // Exactly one trace is expected, and the line below relies on the first entry being there.
    ASSERT_EQ(collection->traceIds.size(), 1u);
    const kinetics::Trace* profile = saved.repository.get(collection->traceIds[0]);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->properties().stringProperties.at("name"), "TP");
    // One column for each of the three lines in the file, checked before the loop reads them.
    ASSERT_EQ(profile->columnCount(), 3u);
    // (x - 0) / 10 and (y - 0) / 3.
    const double times[] = {0.0, 0.5, 1.0};
    const double values[] = {0.0, 1.0 / 3.0, 1.0};
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(profile->getTime(c), times[c]);
        // Both axes are scaled to run from 0 to 1: the middle line "5 1" becomes 0.5 and 1/3, and
        // the last one "10 3" becomes 1 and 1.
        EXPECT_DOUBLE_EQ(profile->getData(c, 0), values[c]);
    }
}

TEST_F(ConcentrationSeriesProgram, SeriesEditsBetweenDrawnFramesLeaveNoEditorOnFreedValues)
{
    // Each edit re-parameterises while the concentration editors of the last
    // frame point into the parameter list; frames are drawn between edits.
    const std::string lines = "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=3 val0=1 val1=2 val2=3\n@idle\n"
                              "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=1 val0=4\n@idle\n"
                              "type=Mox_InitialConcSeriesEdit exp=0 which=1 seriesCount=2 isEquilibrium=1 val0=0 "
                              "val1=5 start=0 end=5 steps=3\n@idle\n"
                              "type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=1 seriesCount=4 val0=1 val1=2 "
                              "val2=3 val3=4\n@idle\n"
                              "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=2 val0=6 val1=8\n";
    Dump dump;
    // All five edits go to one run of the program, so each starts from what the one before left:
    // three experiments, one, a titration of two, four voltages, and two at the end.
    const Document saved = runDumpAndSave(save("plain.mec", {4.0}), lines, dump);
    // The voltage series of four ended the titration; then two voltages
    // vary beside A, so the last edit resizes to two.
    ASSERT_EQ(saved.model.experiments.size(), 2u);
    EXPECT_FALSE(saved.model.experiments[0].metadata.isEquilibrium);
    // The last edit gives both values of A, so they replace whatever the copies carried from the
    // steps before.
    EXPECT_EQ(concentrationsOfA(saved), (std::vector<double>{6, 8}));
}

TEST_F(ConcentrationSeriesProgram, ForgedIndicesChangeNothing)
{
    const fs::path project = save("series.mec", {4.0}, [](Document& d) {
        mox::createSeries(d.model, 0, 3, 0, 0, 0);
        // The three values differ, so an edit that reached the wrong experiment would show in the
        // comparison at the end.
        for (int e = 0; e < 3; ++e) ASSERT_TRUE(mox::setInitialCondition(d.model, e, 0, 0, e + 1.0));
    });
    // The project has a single mixing step, so ms=2 and ms=3 lie past it, and exp=1 is a member
    // and not a master. All the messages go to one run, so a failure tells that something changed
    // but not which line did it.
    const std::string lines = "type=Mox_InitialConcSeriesEdit exp=0 which=5 seriesCount=2 val0=1 val1=2\n"
                              "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=0 val0=9\n"
                              "type=Mox_InitialConcSeriesEdit exp=1 which=0 seriesCount=1 val0=9\n"
                              "type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=9 seriesCount=2 val0=1 val1=2\n"
                              "type=Mox_HoldInitialConcFixedChanged fixed=1 exp=0 ms=3 r=0\n"
                              "type=Mox_InitialConcEdit ex=0 ic=4 ms=0 val=9 fitUI=1\n"
                              "type=Mox_InitialConcEditpH ex=0 ic=0 ms=2 val=7\n"
                              "type=Mox_IncrementalTitration exp=17 val=1\n"
                              "type=Mox_TitrationProfile exp=-3 val=1\n";
    Dump dump;
    const Document saved = runDumpAndSave(project, lines, dump);
    ASSERT_EQ(saved.model.experiments.size(), 3u);
    EXPECT_EQ(concentrationsOfA(saved), (std::vector<double>{1, 2, 3}));
    // Every experiment is looked at, as a switch sent with the index 17 or -3 must not land on any
    // of them.
    for (const kinetics::Experiment& e : saved.model.experiments) {
        EXPECT_FALSE(e.metadata.incrementalTitration.value_or(false));
        EXPECT_FALSE(e.metadata.useTitrationProfile.value_or(false));
    }
    // Every parameter as it was, fit flags included.
    auto original = mox::readProject(project.string());
    ASSERT_TRUE(original.document.has_value());
    // This refers to the list inside the document read above, which therefore has to stay alive
    // until the loop is done.
    const std::vector<kinetics::ParameterInfo>& before = original.document->model.parameters;
    ASSERT_EQ(saved.model.parameters.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The name is compared first at each index, which shows that the values and flags below
        // belong to the same parameter and that the order is unchanged.
        EXPECT_EQ(saved.model.parameters[i].name, before[i].name);
        // The values are compared exactly, so opening and saving a project must not alter them
        // even in the last digit.
        EXPECT_EQ(saved.model.parameters[i].value, before[i].value) << before[i].name;
        EXPECT_EQ(saved.model.parameters[i].fit, before[i].fit) << before[i].name;
    }
}

}  // namespace
