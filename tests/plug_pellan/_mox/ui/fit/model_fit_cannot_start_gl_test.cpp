// A model fit that cannot start, and the first mixing step of a new
// experiment, through the program: the box names the reason and the saved
// project keeps no fit and its rates; a new step has a length to see and change.
// Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;

class ModelFitCannotStart : public moxtest::ExperimentsProgramTest {
protected:
    // What the project tool reads in the saved file.
    std::string projectInfo() const
    {
        const fs::path out = dir_ / "info.txt";
        const std::string command = std::string("\"") + PELLAN_PROJECT_TOOL + "\" info \"" +
                                    (dir_ / "saved.mec").string() + "\" > \"" + out.string() + "\" 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << testsupport::readFile(out);
        return testsupport::readFile(out);
    }
};

TEST_F(ModelFitCannotStart, TheBoxNamesWhyAndTheProjectKeepsNoFit)
{
    struct Case {
        const char* what;
        double duration;
        std::vector<double> times;
        // The fitted time ends here (0: at the end of the step).
        double fitTimeEnd;
        const char* box;
    } cases[] = {
        {"nothing within the fitted time", 2.0, {0.5, 1.0, 1.5}, 0.25,
         "MessageBox title='Fit Aborted' text='No data point lies within the fitted time."},
        // A step as short as the first one a new experiment used to get: only t=0 is fitted.
        {"more parameters than points", 1.0, {0.0, 2.0, 3.0}, 0.0,
         "MessageBox title='Fit Aborted' text='There are more parameters to fit than there are data points.\\n\\n2 "
         "parameters are fitted, 1 data points lie within the fitted time.'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path project = save("short.mec", {c.duration}, [&](Document& d) {
            kinetics::simtest::setRate(d.model, 0, 2.0);
            kinetics::simtest::setRate(d.model, 1, 0.5);
            for (kinetics::ParameterInfo& p : d.model.experiments[0].parameters) p.fit = false;
            kinetics::Trace b(1, static_cast<int>(c.times.size()));
            for (double t : c.times) b.addColumn(t, {0.1 * t});
            // Data go to one chosen step, whose length is the fitted time.
            d.model.experiments[0].mixstepDomain = 0;
            if (c.fitTimeEnd > 0.0) d.model.experiments[0].metadata.fitTimeEnd = c.fitTimeEnd;
            d.model.experiments[0].mixsteps[0].dataRefs = {
                kinetics::MixstepDataRef{d.repository.add(std::move(b)), 0.0, 1.0, 0.0}};
        });
        Dump dump;
        const Document saved = runDumpAndSave(project, "type=Mox_PerformModelFit domain=1\n@idle\n", dump);
        const std::string log = trace();
        EXPECT_NE(log.find(c.box), std::string::npos) << log;
        EXPECT_EQ(log.find("Model fit worker started"), std::string::npos) << log;
        EXPECT_FALSE(saved.results.hasLastFit);
        EXPECT_NE(projectInfo().find("last fit: absent"), std::string::npos);
        EXPECT_EQ(saved.results.lastFitDomain, 0);
        EXPECT_EQ(mox::reactionRate(saved.model, 0), 2.0);
        EXPECT_EQ(mox::reactionRate(saved.model, 1), 0.5);
    }
}

TEST_F(ModelFitCannotStart, ANewExperimentsFirstStepHasAVisibleLength)
{
    Dump dump;
    const Document saved = runDumpAndSave(save("one.mec", {4.0}),
                                          "type=Mox_NewExperiment\n@idle\ntype=Mox_NewMixingStep\n@idle\n", dump);
    ASSERT_EQ(saved.model.experiments.size(), 2u);
    ASSERT_EQ(saved.model.experiments[1].mixsteps.size(), 1u);
    EXPECT_EQ(saved.model.experiments[1].mixsteps[0].duration, 1.0);
    // The dump shows no editor's value: the step's page holds the length's editor, and
    // the saved step has the length.
    const std::vector<moxtest::DumpRow> page =
        moxtest::dumpSubtree(moxtest::readDumpRows(dumpFile()), "Mox_MixstepPanel10");
    const auto time = std::find_if(page.begin(), page.end(), [](const moxtest::DumpRow& r) { return r.text == "Time"; });
    ASSERT_NE(time, page.end());
    ASSERT_NE(time + 1, page.end());
    EXPECT_EQ((time + 1)->cls, "ZUIVar");
    EXPECT_TRUE((time + 1)->visible);
}

}  // namespace
