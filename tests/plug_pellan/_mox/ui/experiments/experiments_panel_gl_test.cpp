// The experiments panel through the program: projects saved as the program
// saves them are opened, edited with the messages the panel's widgets send,
// dumped and saved again. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Result;
using moxtest::Document;
using moxtest::Dump;
using moxtest::has;
using moxtest::text;
using moxtest::visible;

class ExperimentsPanelProgram : public moxtest::ExperimentsProgramTest {
protected:
    fs::path save(const std::string& name, const std::function<void(Document&)>& make)
    {
        return ExperimentsProgramTest::save(name, {4.0}, make);
    }
};

// Experiment 0 becomes the master of a series over the concentrations of A in step 0.
void concentrationSeries(Document& d, const std::vector<double>& values)
{
    mox::createSeries(d.model, 0, static_cast<int>(values.size()), 0, 0, 0);
    const std::vector<int> members = kinetics::getSeriesExperimentIndices(d.model, 0, true);
    ASSERT_EQ(members.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(mox::setInitialCondition(d.model, members[i], 0, 0, values[i]));
}

// Texts of the series editors' inner editors in the first step of experiment 0.
std::vector<std::string> stepTexts(const fs::path& dumpFile)
{
    std::vector<std::string> texts;
    for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(dumpFile), "Mox_MixstepPanel00"))
        if (row.cls == "ZUITextEditor" && !row.text.empty()) texts.push_back(row.text);
    return texts;
}

TEST_F(ExperimentsPanelProgram, OneExperimentShowsItsTabStepAndHeading)
{
    Dump dump;
    runDumpAndSave(save("one.mec", nullptr), "", dump);
    EXPECT_EQ(text(dump, "Mox_ExperimentTabButton0"), "1");
    EXPECT_TRUE(visible(dump, "Mox_ExperimentPanel0"));
    EXPECT_EQ(text(dump, "Mox_MixstepTabButton00"), "t1");
    EXPECT_EQ(text(dump, "Mox_MixstepLabel00"), "Mixing step 1 [ t=0 ]");
    EXPECT_EQ(text(dump, "Mox_MixstepShowAll0"), "Plot All Mix Steps");
    EXPECT_FALSE(has(dump, "Mox_ExperimentTabButton1"));
}

TEST_F(ExperimentsPanelProgram, SeriesMembersGetNoTabs)
{
    // Masters at 0, 3 and 5: a series of three, a series of two, a single.
    const fs::path project = save("series.mec", [](Document& d) {
        // Members are appended: each series is made before the next master.
        mox::createSeries(d.model, 0, 3, 0, 0, 0);
        mox::addExperiment(d.model);
        mox::createSeries(d.model, 3, 2, 0, 0, 0);
        mox::addExperiment(d.model);
        ASSERT_EQ(d.model.experiments.size(), 6u);
        for (int e : {0, 3, 5}) ASSERT_EQ(d.model.experiments[static_cast<std::size_t>(e)].masterId, -1) << e;
    });
    Dump dump;
    runDumpAndSave(project, "", dump);
    EXPECT_EQ(text(dump, "Mox_ExperimentTabButton0"), "1");
    EXPECT_EQ(text(dump, "Mox_ExperimentTabButton3"), "2");
    EXPECT_EQ(text(dump, "Mox_ExperimentTabButton5"), "3");
    for (const char* member : {"1", "2", "4"}) {
        EXPECT_FALSE(has(dump, std::string("Mox_ExperimentTabButton") + member)) << member;
        EXPECT_FALSE(has(dump, std::string("Mox_ExperimentPanel") + member)) << member;
    }
}

TEST_F(ExperimentsPanelProgram, NewCopyAndDeleteChangeTheTabs)
{
    const fs::path project = save("one.mec", nullptr);
    Dump dump;
    // New gives experiment 1, Copy copies it as experiment 2 and shows the copy.
    Document saved = runDumpAndSave(project, "type=Mox_NewExperiment\n@idle\ntype=Mox_CopyExperiment\n", dump);
    EXPECT_EQ(saved.model.experiments.size(), 3u);
    for (const char* tab : {"Mox_ExperimentTabButton0", "Mox_ExperimentTabButton1", "Mox_ExperimentTabButton2"})
        EXPECT_TRUE(has(dump, tab)) << tab;
    EXPECT_TRUE(visible(dump, "Mox_ExperimentPanel2"));
    EXPECT_FALSE(visible(dump, "Mox_ExperimentPanel0"));
    EXPECT_EQ(saved.project.experimentSelected, 2);

    // Deleting the copy walks down to experiment 1.
    saved = runDumpAndSave(project,
                           "type=Mox_NewExperiment\n@idle\ntype=Mox_CopyExperiment\n@idle\n"
                           "type=Mox_DeleteExperiment\n",
                           dump);
    EXPECT_EQ(saved.model.experiments.size(), 2u);
    EXPECT_FALSE(has(dump, "Mox_ExperimentTabButton2"));
    EXPECT_TRUE(visible(dump, "Mox_ExperimentPanel1"));
    EXPECT_EQ(saved.project.experimentSelected, 1);
}

TEST_F(ExperimentsPanelProgram, DescriptionWithQuotesIsStoredAndShownAfterARebuild)
{
    const std::string description = R"(it's a "test" \ 2)";
    Dump dump;
    // A new experiment rebuilds the panel after the edit; the description
    // belongs to experiment 0, selected at the time.
    const Document saved = runDumpAndSave(save("one.mec", nullptr),
                                          "type=Mox_ExperimentDescEdit text=" + zMsgQuoteValue(description) +
                                              "\n@idle\ntype=Mox_NewExperiment\n",
                                          dump);
    ASSERT_EQ(saved.model.experiments.size(), 2u);
    EXPECT_EQ(saved.model.experiments[0].metadata.description.value_or(""), description);
    EXPECT_EQ(text(dump, "Mox_ExperimentDesc0"), description);
}

TEST_F(ExperimentsPanelProgram, SeriesRangesAndPHShowInTheConcentrationEditors)
{
    Dump dump;
    {
        SCOPED_TRACE("a titration of A from 0 to 100 in steps of 10");
        const fs::path project = save("titration.mec", [](Document& d) {
            concentrationSeries(d, {0, 100});
            kinetics::ExperimentMetadata& md = d.model.experiments[0].metadata;
            md.isEquilibrium = true;
            md.eqStart = 0;
            md.eqEnd = 100;
            md.eqStep = 10;
        });
        const Document saved = runDumpAndSave(project, "", dump);
        EXPECT_EQ(stepTexts(dumpFile()), std::vector<std::string>{"@0-100,11"});
        EXPECT_EQ(saved.model.experiments[0].metadata.eqSteps, 11);
        EXPECT_FALSE(saved.model.experiments[0].metadata.eqStep.has_value());
    }
    {
        SCOPED_TRACE("a series 1, 2, 5, then held");
        const fs::path project = save("series.mec", [](Document& d) { concentrationSeries(d, {1, 2, 5}); });
        runDumpAndSave(project, "", dump);
        EXPECT_EQ(stepTexts(dumpFile()), std::vector<std::string>{"1,2,5"});
        const fs::path held = save("held.mec", [](Document& d) {
            concentrationSeries(d, {1, 2, 5});
            kinetics::putI(d.model.experiments[0].metadata, "fixedReagentMix0A", 1);
        });
        runDumpAndSave(held, "", dump);
        EXPECT_EQ(stepTexts(dumpFile()), std::vector<std::string>{"[1,2,5]"});
    }
    {
        SCOPED_TRACE("pH 0.1 uM");
        const fs::path project = dir_ / "ph.mec";
        Document d;
        d.model = kinetics::simtest::makeModel("pH + A = B", {{4.0}}, {"B"});
        d.model.repository = &d.repository;
        kinetics::simtest::setInitial(d.model, 0, 0, {{"pH", 0.1}, {"A", 1.0}});
        ASSERT_TRUE(moxtest::writeProjectFile(project, d));
        runDumpAndSave(project, "", dump);
        const std::vector<std::string> texts = stepTexts(dumpFile());
        // The new pH reagent is held, as a buffer is.
        EXPECT_EQ(texts, std::vector<std::string>{"[7]"});
    }
}

TEST_F(ExperimentsPanelProgram, AnInitialConcentrationEditIsStored)
{
    const fs::path project = save("one.mec", nullptr);
    Dump dump;
    runDumpAndSave(project, "", dump);
    // The editors carry no name of their own: the one of A, first in its step,
    // is found in a run that builds the same widgets in the same order.
    std::string editor;
    for (const moxtest::DumpRow& row :
         moxtest::dumpSubtree(moxtest::readDumpRows(dumpFile()), "Mox_MixstepPanel00"))
        if (row.cls == "ZUIVarSeries") {
            editor = row.name;
            break;
        }
    ASSERT_FALSE(editor.empty());
    const Document saved =
        runDumpAndSave(project, "type=ZUIVar_EditCallback text=2.5 toZUI=" + editor + "\n@idle\n", dump);
    const kinetics::ParameterInfo* a = mox::getInitialCondition(saved.model, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value, 2.5);
}

bool rectanglesOverlap(const moxtest::DumpRow& a, const moxtest::DumpRow& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The single-molecule switches are checks without a text: each is laid out with
// its box, in its own cell beside the reaction and under its heading, at both
// window sizes (measured as nothing, they sat on the cell's corner and drew
// their mark over the next cell).
TEST_F(ExperimentsPanelProgram, SingleMoleculeSwitchesHaveTheirOwnBoxes)
{
    const fs::path project = save("sm.mec", [](Document& d) { d.model.experiments[0].metadata.singleMolecule = true; });
    for (const auto& [w, h] : {std::pair{1024, 700}, std::pair{1600, 1000}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        rememberWindowSize(w, h);
        Dump dump;
        runDumpAndSave(project, "", dump);
        const std::vector<moxtest::DumpRow> rows = moxtest::readDumpRows(dumpFile());
        std::size_t plus = rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == "Mox_SingleMoleculeRate0_0") plus = i;
        ASSERT_TRUE(plus >= 4 && plus + 1 < rows.size());
        // The table's cells in order: three headings, the reaction, its two switches.
        const std::vector<moxtest::DumpRow> cells(rows.begin() + static_cast<long>(plus) - 4,
                                                  rows.begin() + static_cast<long>(plus) + 2);
        EXPECT_EQ(cells[1].text, "k+");
        EXPECT_EQ(cells[2].text, "k-");
        EXPECT_EQ(cells[5].name, "Mox_SingleMoleculeRate0_1");
        for (std::size_t c = 4; c < 6; ++c) {
            EXPECT_TRUE(cells[c].visible) << cells[c].name;
            EXPECT_GE(cells[c].w, 12.f) << cells[c].name;
            EXPECT_GE(cells[c].h, 12.f) << cells[c].name;
            for (std::size_t o = 0; o < cells.size(); ++o) {
                if (o == c) continue;
                EXPECT_FALSE(rectanglesOverlap(cells[c], cells[o])) << cells[c].name << " over cell " << o;
            }
        }
        EXPECT_LT(cells[4].x + cells[4].w, cells[5].x + 0.5f) << "k+ left of k-";
    }
}

TEST_F(ExperimentsPanelProgram, ForgedIndicesChangeNothing)
{
    const fs::path project = save("one.mec", nullptr);
    Dump dump;
    const Document saved = runDumpAndSave(project,
                                          "type=Mox_ExperimentSelect expNum=7\n"
                                          "type=Mox_ExperimentSelect expNum=-3\n"
                                          "type=Mox_SingleMoleculeRate which=99 val=1 exp=0\n"
                                          "type=Mox_SingleMoleculeRate which=0 val=1 exp=1\n"
                                          "type=Mox_FitWeightProfileEdit which=bogus val=3\n"
                                          "type=Mox_FitWeightProfileEditComplete which=x/y val=3\n",
                                          dump);
    ASSERT_EQ(saved.model.experiments.size(), 1u);
    EXPECT_EQ(saved.project.experimentSelected, 0);
    const kinetics::ExperimentMetadata& m = saved.model.experiments[0].metadata;
    for (const auto& [key, value] : m.intValues) EXPECT_EQ(key.find("singleMoleculeRate"), std::string::npos) << key;
    auto isCoefficient = [](const std::string& key) {
        return key == "customWeightingProfile_b" || key == "customWeightingProfile_minWeight" ||
               key == "customWeightingProfile_decay";
    };
    for (const auto& [key, value] : m.doubleValues)
        EXPECT_TRUE(key.find("customWeightingProfile") == std::string::npos || isCoefficient(key)) << key;
    for (const auto& [key, value] : m.customWeightingOverrides) EXPECT_TRUE(isCoefficient(key)) << key;
    EXPECT_FALSE(saved.model.experiments[0].fitWeightingTrace.has_value());
}

// The options button by the mouse: a click opens the observable's options
// under it, a click on "Back" closes them, and the button opens them again.
TEST_F(ExperimentsPanelProgram, ObservableOptionsButtonOpensAndClosesByClicks)
{
    const fs::path opened = dir_ / "opened.txt";
    const fs::path closed = dir_ / "closed.txt";
    Dump again;
    runDumpAndSave(save("one.mec", nullptr),
                   moxtest::press("Exp0Obs0aFit") + "@dump " + opened.string() + "\n" + moxtest::press("Exp0Obs0aFit") +
                       "@dump " + closed.string() + "\n" + moxtest::press("Exp0Obs0aFit"),
                   again);
    struct Case {
        const char* when;
        Dump dump;
        bool open;
    };
    for (const Case& c : {Case{"first click", moxtest::readDump(opened), true},
                          Case{"on Back", moxtest::readDump(closed), false}, Case{"once more", again, true}}) {
        EXPECT_EQ(visible(c.dump, "observableOptionsPanel"), c.open) << c.when;
        EXPECT_EQ(text(c.dump, "Exp0Obs0aFit"), c.open ? "Back" : "aFit") << c.when;
        EXPECT_EQ(c.dump.at("Exp0Obs0aFit").selected, c.open) << c.when;
    }
}

}  // namespace
