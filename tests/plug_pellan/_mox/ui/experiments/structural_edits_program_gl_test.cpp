// After a structural edit (an experiment deleted, copied or added, a mixing
// step added or deleted, the mechanism edited) every remaining experiment is
// simulated and drawn without any further edit. Driven through the messages
// the panel's buttons send; the plots' "sim=" counts read from the dump, the
// project saved and read back. Skipped without a display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;
using moxtest::text;

class StructuralEditsProgram : public moxtest::ExperimentsProgramTest {
protected:
    // A = B observing B: Exp 1 with two mixing steps, Exp 2 with one, A = 1
    // in every step.
    fs::path twoExperiments()
    {
        return save("two.mec", {1.0}, [](Document& d) {
            d.model = kinetics::simtest::makeModel("A = B", {{2.5, 1.0}, {1.0}}, {"B"});
            d.model.repository = &d.repository;
            for (int e = 0; e < 2; ++e)
                for (int s = 0; s < static_cast<int>(d.model.experiments[static_cast<std::size_t>(e)].mixsteps.size());
                     ++s)
                    kinetics::simtest::setInitial(d.model, e, s, {{"A", 1.0}});
        });
    }
};

// The simulated point count of a plot's "sim=N data=M ..." line; -1 without one.
int simulatedPoints(const Dump& dump, int plot)
{
    const std::string line = text(dump, "Mox_ExperimentPlotSSE" + std::to_string(plot));
    const std::size_t at = line.find("sim=");
    if (at == std::string::npos) return -1;
    return std::atoi(line.c_str() + at + 4);
}

TEST_F(StructuralEditsProgram, EveryRemainingExperimentIsSimulatedAfterTheEdit)
{
    const std::string selectExp1 = "type=Mox_ExperimentSelect expNum=0\n@idle\n";
    const std::string selectExp2 = "type=Mox_ExperimentSelect expNum=1\n@idle\n";
    struct Case {
        const char* edit;
        std::string lines;
        std::size_t experiments;
        std::size_t species;
        std::vector<int> simulatedPlots;
    };
    const std::vector<Case> cases = {
        {"delete Exp 2 of two", selectExp2 + "type=Mox_DeleteExperiment\n", 1, 2, {0}},
        {"delete Exp 1 of two", selectExp1 + "type=Mox_DeleteExperiment\n", 1, 2, {0}},
        {"copy Exp 1", selectExp1 + "type=Mox_CopyExperiment\n", 3, 2, {0, 1, 2}},
        // The new experiment holds no reagent, so it has nothing to simulate.
        {"new experiment", "type=Mox_NewExperiment\n", 3, 2, {0, 1}},
        {"new mixing step in Exp 1", selectExp1 + "type=Mox_NewMixingStep\n", 2, 2, {0, 1}},
        {"deleted mixing step in Exp 1",
         selectExp1 + "type=Mox_MixingStepSelect which=1\n@idle\ntype=Mox_DelMixingStep\n", 2, 2, {0, 1}},
        {"edited mechanism",
         "type=Mox_EditReaction\n@idle\ntype=ZUISet key=text val='A = B = C' toZUI=reactionText\n"
         "type=Mox_ReactionsChanged text='A = B = C'\n@idle\ntype=Mox_ReactionsUpdate\n",
         2, 3, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        Dump dump;
        const Document saved = runDumpAndSave(twoExperiments(), c.lines + "@idle\n", dump);
        ASSERT_EQ(saved.model.experiments.size(), c.experiments);
        EXPECT_EQ(saved.model.species.size(), c.species);
        for (int plot : c.simulatedPlots)
            EXPECT_GT(simulatedPoints(dump, plot), 0)
                << "Exp " << plot + 1 << ": " << text(dump, "Mox_ExperimentPlotSSE" + std::to_string(plot));
    }
}

}  // namespace
