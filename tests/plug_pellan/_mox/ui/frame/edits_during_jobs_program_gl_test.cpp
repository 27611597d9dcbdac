// Edits sent the frame after a fit or a Varidome has started, through the
// program: each is refused with a box that names the running job, the
// controls that send them look disabled while it runs, and the saved project
// holds the unedited model beside results that belong to it. Skipped
// without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using Document = xcore::document::ProjectDocument;
using testsupport::Result;

constexpr double kForward = 2.0;
constexpr double kReverse = 1.0;
// Experiments of the same closed form: enough measured points that a fit of
// the two rates lasts seconds.
constexpr int kExperiments = 12;
constexpr int kPoints = 4001;

// B(t) of A = B from A0 = 1.
double productB(double t)
{
    const double sum = kForward + kReverse;
    return kForward / sum * (1.0 - std::exp(-sum * t));
}

double rateOf(const Document& d, int reaction)
{
    const kinetics::ParameterInfo* p = mox::getRateParameter(d.model, reaction);
    return p ? p->value : std::nan("");
}

double concentrationA(const Document& d)
{
    const kinetics::ParameterInfo* p = mox::getInitialCondition(d.model, 0, 0, 0);
    return p ? p->value : std::nan("");
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Edit {
    const char* name;
    // Script lines, sent the frame after the start.
    std::string lines;
    // The saved project holds the unedited value.
    std::function<void(const Document&)> unedited;
};

class EditsDuringJobs : public testsupport::ProgramTest {
protected:
    // A = B observing B in every experiment, the closed form of rates 2 and 1
    // from A0 = 1 measured over 4 s; the rates start at 1.2 and 0.6, the
    // concentrations are not fitted.
    fs::path project(const std::string& name, int experiments)
    {
        const fs::path path = dir_ / name;
        Document d;
        d.model = kinetics::simtest::makeModel(
            "A = B", std::vector<std::vector<double>>(static_cast<std::size_t>(experiments), {4.0}), {"B"});
        d.model.repository = &d.repository;
        kinetics::simtest::setRate(d.model, 0, 1.2);
        kinetics::simtest::setRate(d.model, 1, 0.6);
        kinetics::Trace measured(1, kPoints);
        for (int i = 0; i < kPoints; ++i) {
            const double t = 4.0 * i / (kPoints - 1);
            measured.addColumn(t, {productB(t)});
        }
        const int trace = d.repository.add(std::move(measured));
        for (int e = 0; e < experiments; ++e) {
            kinetics::simtest::setInitial(d.model, e, 0, {{"A", 1.0}});
            kinetics::Experiment& x = d.model.experiments[static_cast<std::size_t>(e)];
            for (kinetics::ParameterInfo& p : x.parameters)
                if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
            x.metadata.integratorErrorTolerance = 1e-12;
            x.mixsteps[0].dataRefs.resize(1);
            x.mixsteps[0].dataRefs[0].traceId = trace;
        }
        EXPECT_TRUE(moxtest::writeProjectFile(path, d));
        return path;
    }

    std::vector<Edit> edits()
    {
        const fs::path other = project("other.mec", 2);
        const auto experimentsAsBefore = [](const Document& d) {
            EXPECT_EQ(d.model.experiments.size(), static_cast<std::size_t>(kExperiments));
        };
        return {
            {"concentration", "type=Mox_InitialConcEdit ex=0 ms=0 ic=0 val=3 oldval=1\n",
             [](const Document& d) { EXPECT_EQ(concentrationA(d), 1.0); }},
            {"rate typed", "type=ZUIVar_EditCallback toZUI=ReactionRate0-0 text=9\n",
             [](const Document& d) { EXPECT_NE(rateOf(d, 0), 9.0); }},
            {"mechanism", "type=Mox_EditReaction\n",
             [](const Document& d) { EXPECT_EQ(d.model.reactions.size(), 2u); }},
            {"experiment deleted", "type=Mox_DeleteExperiment\n", experimentsAsBefore},
            {"open", "type=Mox_Open confirmed=1 filespec='" + other.string() + "'\n", experimentsAsBefore},
            {"new", "type=Mox_NewProject confirmed=1\n", experimentsAsBefore},
        };
    }

    fs::path dumpPath(const std::string& stage) const { return dir_ / ("dump-" + stage + ".txt"); }

    // Runs the lines on the slow project, then saves it; the saved document.
    Document runAndSave(const fs::path& project, const std::string& lines)
    {
        const fs::path saved = dir_ / "saved.mec";
        fs::remove(saved);
        const Result r = run("@idle\ntype=ZUIShow toZUI=moxFitSection\n@idle\n" + lines + "type=Mox_Save filespec='" +
                                 saved.string() + "'\n@idle\n@quit\n",
                             {"-f=" + project.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        auto read = mox::readProject(saved.string());
        EXPECT_TRUE(read.document.has_value());
        return read.document ? std::move(*read.document) : Document{};
    }
};

constexpr const char* kRefusedBox = "MessageBox title='Not Permitted'";

// The buttons that send refused edits, as the dump shows them.
void expectDisabled(const fs::path& dump, bool disabled)
{
    const auto w = moxtest::readDump(dump);
    for (const char* name : {"moxOpenProject", "moxNewProject", "editReactions", "delExp"}) {
        ASSERT_TRUE(w.count(name)) << name;
        EXPECT_EQ(w.at(name).disabled, disabled) << name;
    }
}

// One box naming the job, the buttons locked while it ran and free after, and
// the saved project the unedited one with the rates of its data from A0 = 1:
// the job ran on the model the project holds.
void expectRefused(const Edit& edit, const std::string& log, const char* job, const fs::path& during,
                   const fs::path& after, const Document& saved)
{
    ASSERT_EQ(count(log, kRefusedBox), 1u) << log;
    EXPECT_NE(log.find(job), std::string::npos);
    expectDisabled(during, true);
    expectDisabled(after, false);
    edit.unedited(saved);
    EXPECT_EQ(concentrationA(saved), 1.0);
    EXPECT_NEAR(rateOf(saved, 0), kForward, 1e-4);
    EXPECT_NEAR(rateOf(saved, 1), kReverse, 1e-4);
}

TEST_F(EditsDuringJobs, DuringAFitEachEditIsRefusedAndTheAcceptedFitBelongsToTheSavedModel)
{
    const fs::path slow = project("slow.mec", kExperiments);
    for (const Edit& edit : edits()) {
        SCOPED_TRACE(edit.name);
        const Document saved = runAndSave(slow, "type=Mox_PerformModelFit domain=2\n@frames 1\n" + edit.lines +
                                                    "@frames 1\n@dump " + dumpPath("during").string() +
                                                    "\n@idle\n@dump " + dumpPath("after").string() +
                                                    "\ntype=Mox_CopyFitToModel\n@idle\n");
        expectRefused(edit, trace(), "A fit is running.", dumpPath("during"), dumpPath("after"), saved);
        EXPECT_LT(saved.results.lastFit.chi2, 1e-8);
    }
}

TEST_F(EditsDuringJobs, DuringAVaridomeEachEditIsRefusedAndTheModelStaysTheFittedOne)
{
    const fs::path slow = project("slow.mec", kExperiments);
    for (const Edit& edit : edits()) {
        SCOPED_TRACE(edit.name);
        const Document saved = runAndSave(
            slow, "type=Mox_PerformModelFit domain=2\n@idle\ntype=Mox_CopyFitToModel\n@idle\n"
                  "type=ZUIShow toZUI=moxVaridomeSection\n@idle\n"
                  "type=Mox_computeVaridomeBegin restart=1 gridsample=1\n@frames 1\n" +
                      edit.lines + "@frames 1\n@dump " + dumpPath("during").string() +
                      "\ntype=Mox_computeVaridomeBegin\n@idle\n@dump " + dumpPath("after").string() + "\n");
        expectRefused(edit, trace(), "Varidome computation is active.", dumpPath("during"), dumpPath("after"),
                      saved);
    }
}

}  // namespace
