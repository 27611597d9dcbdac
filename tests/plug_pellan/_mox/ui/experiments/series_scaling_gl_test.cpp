// Series scale factors and offsets through the program: a project holding a
// series of three with measured data is opened, switched and applied with
// the messages the experiments and fit panels send, saved and read back.
// Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Result;
using Document = xcore::document::ProjectDocument;

// Every member's data: the trace, a time origin and scale and offset of its own.
constexpr double kScale = 2.0;
// Both values differ from the neutral 1 and 0, so a reference that was reset on the way would no
// longer equal the one written.
constexpr double kOffset = 0.25;

// Each test runs the program once on the project SetUp writes and judges it by the project file it
// saves, so what is compared has been through writing, opening, editing and saving.
class SeriesScalingProgram : public testsupport::ProgramTest {
protected:
    // Builds the project in memory and writes it to the test's directory, keeping a copy of each
    // member's data references for the later comparison.
    void SetUp() override
    {
        ProgramTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this return the
        // project would still be built for a test that will not run.
        if (IsSkipped()) return;
        project_ = dir_ / "series.mec";
        Document d;
        d.model = kinetics::simtest::makeModel("A = B", {{4.0}}, {"B"});
        // makeModel's result replaces the whole model, so the pointer to this document's
        // repository has to be set after it.
        d.model.repository = &d.repository;
        kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
        // Experiment 0 becomes the master of a series of three, itself and two new members, which
        // the next line confirms.
        mox::createSeries(d.model, 0, 3, 0, 0, 0);
        ASSERT_EQ(d.model.experiments.size(), 3u);
        kinetics::Trace measured(1, 5);
        // Five columns, for 0 to 4, holding 0, 0.2, 0.4, 0.6 and 0.8.
        for (int i = 0; i < 5; ++i) measured.addColumn(i, {0.2 * i});
        const int trace = d.repository.add(std::move(measured));
        for (kinetics::Experiment& e : d.model.experiments) {
            // assign leaves exactly one reference per member, whatever the series was made with.
            // The members share one trace by its id, but each has its own scale and offset.
            e.mixsteps[0].dataRefs.assign(1, kinetics::MixstepDataRef{trace, 0.0, kScale, kOffset});
            references_.push_back(e.mixsteps[0].dataRefs);
        }
        ASSERT_TRUE(moxtest::writeProjectFile(project_, d));
    }

    // Runs the lines on the opened project with the experiments section
    // shown, saves it and reads it back.
    Document runAndSave(const std::string& lines)
    {
        const fs::path saved = dir_ / "saved.mec";
        // Removed first, so a run that fails to save cannot pass on a file left from before.
        fs::remove(saved);
        const Result r = run("@idle\ntype=ZUIShow toZUI=moxExperimentSection\n@idle\n" + lines +
                                 "@idle\ntype=Mox_Save filespec='" + saved.string() + "'\n@idle\n@quit\n",
                             {"-f=" + project_.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        // The word without its first letter matches both "Assert" and "assert".
        EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err;
        auto read = mox::readProject(saved.string());
        EXPECT_TRUE(read.document.has_value());
        // A function that returns a value cannot use ASSERT, so an unreadable file is recorded as
        // a failure above and an empty document is returned.
        return read.document ? std::move(*read.document) : Document{};
    }

    // The first observable of each experiment in the series on experiment 0. The last argument
    // takes in the master, so a series of three gives three entries, the master's first.
    static std::vector<std::string> expressions(const Document& d)
    {
        std::vector<std::string> out;
        for (const kinetics::Experiment* e : kinetics::getSeriesExperiments(d.model, 0, true))
            out.push_back(e->observables.at(0));
        return out;
    }

    static bool hasConstant(Document& d, const std::string& name) { return mox::findParameter(d.model, name); }

    void expectReferencesUnchanged(const Document& d)
    {
        // The sizes are compared first because the loop indexes both lists by the same number.
        ASSERT_EQ(d.model.experiments.size(), references_.size());
        for (std::size_t e = 0; e < references_.size(); ++e)
            EXPECT_EQ(d.model.experiments[e].mixsteps.at(0).dataRefs, references_[e]) << e;
    }

    fs::path project_;
    std::vector<std::vector<kinetics::MixstepDataRef>> references_;
};

TEST_F(SeriesScalingProgram, ScalingOnGivesOneConstantPerMember)
{
    // Ticked as a click does: the check box sends its message when drawn.
    Document saved = runAndSave("type=ZUISet key=selected val=1 toZUI=seriesScaling0\n@idle\n@idle\n");
    // The switch is stored on the master, experiment 0, and stands for the whole series.
    EXPECT_TRUE(saved.model.experiments[0].metadata.fitSeriesWithScaling);
    EXPECT_EQ(expressions(saved), (std::vector<std::string>{"scale_1a*(B)", "scale_1b*(B)", "scale_1c*(B)"}));
    for (const char* name : {"scale_1a", "scale_1b", "scale_1c"}) EXPECT_TRUE(hasConstant(saved, name)) << name;
    // Switching on only rewrites expressions and adds constants. The data keep their scale of 2
    // and offset of 0.25.
    expectReferencesUnchanged(saved);
    EXPECT_EQ(trace().find("MessageBox title='Observable Scaling'"), std::string::npos);
}

TEST_F(SeriesScalingProgram, OffsetsOnSwitchScalingOff)
{
    Document saved =
        runAndSave("type=Mox_FitSeriesWithScaling val=1\n@idle\ntype=Mox_FitSeriesWithOffset val=1\n");
    const kinetics::ExperimentMetadata& md = saved.model.experiments[0].metadata;
    EXPECT_FALSE(md.fitSeriesWithScaling);
    EXPECT_TRUE(md.fitSeriesWithOffset);
    EXPECT_EQ(expressions(saved), (std::vector<std::string>{"B + offset_1a", "B + offset_1b", "B + offset_1c"}));
    // The scale constants must leave the model together with the expressions that used them.
    for (const char* name : {"scale_1a", "scale_1b", "scale_1c"}) EXPECT_FALSE(hasConstant(saved, name)) << name;
    for (const char* name : {"offset_1a", "offset_1b", "offset_1c"}) EXPECT_TRUE(hasConstant(saved, name)) << name;
}

TEST_F(SeriesScalingProgram, ApplyingFactorsOfOneSwitchesScalingOffAndKeepsTheData)
{
    // The scale constants start at 1: nothing fitted yet.
    Document saved = runAndSave("type=Mox_FitSeriesWithScaling val=1\n@idle\ntype=Mox_ApplyScaleFactor exp=0\n");
    EXPECT_FALSE(saved.model.experiments[0].metadata.fitSeriesWithScaling);
    EXPECT_EQ(expressions(saved), (std::vector<std::string>{"B", "B", "B"}));
    EXPECT_FALSE(hasConstant(saved, "scale_1a"));
    // Applying divides each data scale by its constant, and 2.0 / 1 is 2.0, so the references must
    // come back exactly equal.
    expectReferencesUnchanged(saved);
}

// The apply messages count masters, so exp=1 already names none in a project with a single series.
// The revert and switch messages take an experiment's index, for which 3 is the first value out of
// range here.
TEST_F(SeriesScalingProgram, ForgedIndicesChangeNothing)
{
    Document saved = runAndSave(
        "type=Mox_FitSeriesWithScaling val=1\n@idle\n"
        "type=Mox_ApplyScaleFactor exp=1\n"
        "type=Mox_ApplyOffsetFactor exp=-1\n"
        "type=Mox_RevertScaleFactor exp=3\n"
        "type=Mox_RevertOffsetFactor exp=-2\n"
        "type=Mox_FitSeriesWithScaling val=0 exp=3\n"
        "type=Mox_FitSeriesWithOffset val=1 exp=-1\n"
        "type=Mox_FitSeriesWithOffset val=1 exp=4096\n");
    ASSERT_EQ(saved.model.experiments.size(), 3u);
    const kinetics::ExperimentMetadata& md = saved.model.experiments[0].metadata;
    // Scaling stays on only if both the val=0 message and the two offset messages were refused,
    // since switching offsets on would also have cleared it.
    EXPECT_TRUE(md.fitSeriesWithScaling);
    EXPECT_FALSE(md.fitSeriesWithOffset);
    EXPECT_EQ(expressions(saved), (std::vector<std::string>{"scale_1a*(B)", "scale_1b*(B)", "scale_1c*(B)"}));
    // An accepted revert would have left a scale of 1 or an offset of 0 here.
    expectReferencesUnchanged(saved);
}

}  // namespace
