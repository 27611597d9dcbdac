// A project at the limits a project file may hold, grown by a script through
// the program: a new mixing step in an experiment of 16, a new experiment
// among 256. Each is refused with the box naming the limit, and the project
// saved after it opens again with what it held. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/session/project_growth.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "project/document/project_limits.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;

class ProjectLimitsProgram : public moxtest::ExperimentsProgramTest {};

std::string limitBoxLine(const std::string& limit)
{
    return "MessageBox title='" + mox::session::limitRefusalTitle(limit) + "' text='" +
           mox::session::limitRefusalText(limit) + "'";
}

TEST_F(ProjectLimitsProgram, GrowingPastALimitShowsItsBoxAndTheSavedProjectOpens)
{
    const std::size_t experiments = xcore::document::kMaxExperiments;
    const std::size_t steps = xcore::document::kMaxMixsteps;
    struct Case {
        const char* name;
        fs::path project;
        std::string message;
        std::string limit;
    };
    const std::vector<Case> cases = {
        {"a mixing step", save("sixteen.mec", std::vector<double>(steps, 1.0)), "type=Mox_NewMixingStep",
         "too many mixing steps"},
        {"an experiment",
         save("many.mec", {1.0},
              [&](Document& d) {
                  d.model = kinetics::simtest::makeModel(
                      "A = B", std::vector<std::vector<double>>(experiments, {1.0}), {"B"});
                  d.model.repository = &d.repository;
              }),
         "type=Mox_NewExperiment", "too many experiments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moxtest::Dump dump;
        const Document saved = runDumpAndSave(c.project, "@answer OK\n" + c.message + "\n@idle\n", dump);
        EXPECT_NE(trace().find(limitBoxLine(c.limit)), std::string::npos);
        // The saved project opened again, as it was.
        ASSERT_EQ(saved.model.experiments.size(), c.limit == "too many experiments" ? experiments : 1u);
        EXPECT_EQ(saved.model.experiments[0].mixsteps.size(), c.limit == "too many mixing steps" ? steps : 1u);
        EXPECT_EQ(xcore::document::modelOverLimits(saved.model), "");
    }
}

}  // namespace
