// The boxes that can come before a model fit, answered as a user answers
// them, and a fit stopped by the user, run through the program. Skipped
// without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/session/jobs/fit_jobs_fixture.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Result;
namespace fittest = mox::session::fittest;

constexpr const char* kSigmaBox = "MessageBox title='Sigma Unavailable'";
constexpr const char* kZeroRateBox = "MessageBox title='Rate-constant of 0 in Path'";
constexpr const char* kFitStarted = "Model fit worker started";

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ModelFitBoxes : public testsupport::ProgramTest {
protected:
    fs::path save(const std::string& name, const std::function<void(xcore::document::ProjectDocument&)>& make)
    {
        const fs::path path = dir_ / name;
        xcore::document::ProjectDocument document;
        make(document);
        EXPECT_TRUE(moxtest::writeProjectFile(path, document));
        return path;
    }

    // Closed-form data of B over 4 s, and with `observeA` of A as well, no
    // trace with sigma; `sigmaWeighted` stores sigma weighting in the project
    // (which the panels set back to none on open).
    fs::path project(const std::string& name, const char* reactions, const std::vector<double>& rates, bool observeA,
                     bool sigmaWeighted)
    {
        return save(name, [&](xcore::document::ProjectDocument& d) {
            const std::vector<std::string> observed =
                observeA ? std::vector<std::string>{"A", "B"} : std::vector<std::string>{"B"};
            d.model = kinetics::simtest::makeModel(reactions, {{4.0}}, observed);
            d.model.repository = &d.repository;
            for (std::size_t r = 0; r < rates.size(); ++r)
                kinetics::simtest::setRate(d.model, static_cast<int>(r), rates[r]);
            kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
            kinetics::Experiment& e = d.model.experiments[0];
            for (kinetics::ParameterInfo& p : e.parameters)
                if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
            kinetics::Trace a(1, 41), b(1, 41);
            for (int i = 0; i <= 40; ++i) {
                a.addColumn(0.1 * i, {1.0 - fittest::productB(0.1 * i)});
                b.addColumn(0.1 * i, {fittest::productB(0.1 * i)});
            }
            auto& refs = e.mixsteps[0].dataRefs;
            if (observeA) {
                refs.resize(2);
                refs[0].traceId = d.repository.add(std::move(a));
                refs[1].traceId = d.repository.add(std::move(b));
            } else {
                refs.resize(1);
                refs[0].traceId = d.repository.add(std::move(b));
            }
            if (sigmaWeighted) {
                d.fitSetup.config.normalization = kinetics::normalizeType::Sigma;
                d.fitSetup.config.forceHomogeneous = false;
            }
        });
    }

    fs::path sigmaProject() { return project("sigma.mec", "A = B", {1.2, 0.6}, true, true); }

    // A thermodynamic cycle A = B = C = A whose last rate constant is 0.
    fs::path zeroRateProject(bool sigmaWeighted = false)
    {
        return project("cycle.mec", "A = B\nB = C\nC = A", {1, 1, 1, 1, 1, 0}, sigmaWeighted, sigmaWeighted);
    }

    static constexpr const char* kCyclesOn = "type=Mox_FitLevmarOption which=2 val=1\n@idle\n";

    // Opens the project, answers the boxes in turn, starts a fit of the
    // current experiment and waits until everything has settled.
    std::string fitWithAnswers(const fs::path& project, const std::string& answers, const std::string& before = "")
    {
        const Result r = run("@idle\n" + before + answers + "type=Mox_PerformModelFit domain=1\n@idle\n@quit\n",
                             {"-f=" + project.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return trace();
    }
};

// The panels choose no global normalisation: each trace's own type weights it.
// Every refresh of the fit buttons (the experiments panel makes one on open)
// sets it to None, so a project that stored sigma normalisation fits at once;
// the box itself is checked in process.
TEST_F(ModelFitBoxes, AStoredSigmaNormalisationGivesWayToThePanelsOnOpen)
{
    const std::string log = fitWithAnswers(sigmaProject(), "");
    EXPECT_EQ(count(log, kSigmaBox), 0u) << log;
    EXPECT_EQ(count(log, kFitStarted), 1u) << log;
}

TEST_F(ModelFitBoxes, ZeroRateInACycleAsksAndContinueFits)
{
    const fs::path cycle = zeroRateProject();
    {
        SCOPED_TRACE("Continue");
        const std::string log = fitWithAnswers(cycle, "@answer Continue\n", kCyclesOn);
        EXPECT_EQ(count(log, kZeroRateBox), 1u) << log;
        EXPECT_EQ(count(log, kFitStarted), 1u) << log;
    }
    {
        SCOPED_TRACE("Cancel");
        const std::string log = fitWithAnswers(cycle, "@answer Cancel\n", kCyclesOn);
        EXPECT_EQ(count(log, kZeroRateBox), 1u) << log;
        EXPECT_EQ(count(log, kFitStarted), 0u) << log;
    }
}

TEST_F(ModelFitBoxes, AZeroRateStillAsksInAProjectThatStoredSigmaNormalisation)
{
    const std::string log = fitWithAnswers(zeroRateProject(true), "@answer Continue\n", kCyclesOn);
    EXPECT_EQ(count(log, kSigmaBox), 0u) << log;
    EXPECT_EQ(count(log, kZeroRateBox), 1u) << log;
    EXPECT_EQ(count(log, kFitStarted), 1u) << log;
}

}  // namespace
