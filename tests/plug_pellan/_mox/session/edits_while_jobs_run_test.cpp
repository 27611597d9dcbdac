// While a fit or a Varidome runs, the session refuses every edit of what the
// job computes, whole and with a word, and lets completion, views,
// selection, stopping and the derived values through.

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/result_inputs.h"
#include "session_fixture.h"

namespace mox::session {
namespace {

// The fit's or the Varidome's job state.
int& jobState(ProjectSession& s, bool fit) { return fit ? stateOf(s).fitState : stateOf(s).varidomeState; }

// The measured trace of the first experiment's first step.
int dataTrace(const ProjectSession& s)
{
    // Each level is tested before it is indexed, because fingerprints are also taken after edits
    // that delete the experiment or clear the project. In those cases the answer is -1.
    const auto& experiments = s.document().model.experiments;
    if (experiments.empty() || experiments[0].mixsteps.empty() || experiments[0].mixsteps[0].dataRefs.empty())
        return -1;
    return experiments[0].mixsteps[0].dataRefs[0].traceId;
}

// What a refused edit must leave as it was.
struct Fingerprint {
    // The digest covers what the Varidome computes from; the other fields add what can be compared
    // and printed one by one.
    std::uint64_t inputs = 0;
    std::vector<std::tuple<std::string, double, bool, int>> parameters;
    std::size_t experiments = 0;
    int data = -1;
    bool dataKept = false;
    std::uint64_t revisions = 0;

    bool operator==(const Fingerprint&) const = default;
};

Fingerprint fingerprint(const ProjectSession& s)
{
    Fingerprint f;
    // Taken over the document and the session's settings together, so a changed setting can show
    // up even when the model is the same.
    f.inputs = varidomeInputsDigest(s.document(), stateOf(s).settings);
    // Entries go in as they come, so a changed order counts as a difference just like a changed
    // value, fit flag or group.
    for (const auto& entry : kinetics::saveParameters(s.document().model).entries)
        f.parameters.emplace_back(entry.key, entry.value, entry.fit, entry.group);
    f.experiments = s.document().model.experiments.size();
    f.data = dataTrace(s);
    // Kept apart from the id, since a trace can stay assigned to a step or stay in the repository
    // independently of the other.
    f.dataKept = s.document().repository.contains(f.data);
    // An edit that leaves the values alone but bumps one of these counters still makes the
    // fingerprints differ.
    f.revisions = stateOf(s).modelRevision + stateOf(s).repositoryRevision + stateOf(s).fitConfigRevision + stateOf(s).projectRevision;
    return f;
}

// The command is copied each time it is applied, so one table entry can serve several sessions.
struct Case {
    const char* name;
    Command command;
};

// A project of two experiments, written once.
std::string otherProject()
{
    // The initializer of a static local runs once, on the first call. The table below asks for the
    // path each time it is built, and later calls reuse the file already written.
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "edits_while_jobs_run_other.mec").string();
        testsupport::SessionHost writer;
        test::loadEquilibriumProject(writer.document, 2);
        EXPECT_TRUE(mox::saveProjectDocumentWithPackedVars(file, writer.document, stateOf(*writer.session).viewOptions,
                                                           stateOf(*writer.session).settings));
        return file;
    }();
    return path;
}

UpdateReactions mechanism(const char* text)
{
    UpdateReactions command;
    // The command carries both the parse result and the text, so the two must come from the same
    // string.
    command.parse = kinetics::parseReactions(text);
    command.reactionText = text;
    return command;
}

std::vector<Case> editsOfWhatJobsCompute(int data)
{
    // The indices of 0 rely on the project that prepare loads. The trace id comes from the
    // fixture's session but is also used on fresh ones, which works only while prepare gives the
    // trace the same id each time.
    return {
        {"rate", SetRateValue{0, 9.0}},
        {"parameters by name", SetParameterValues{{NamedValue{"k+1", 9.0}}}},
        {"concentration", SetSeriesInitialConditionValues{{ExperimentValue{0, 3.0}}, 0, 0}},
        {"mechanism", mechanism("A = B = C")},
        {"new experiment", AddExperiment{}},
        {"copied experiment", CopyExperiment{0}},
        {"deleted experiment", DeleteExperiment{0}},
        {"mixing step", AddMixingStep{0, 1.0, 2.0, -1}},
        {"step duration", SetMixstepDuration{0, 0, 5.0}},
        {"observable", SetObservableExpression{0, 0, "2*B", false}},
        {"data unassigned", ClearMixstepDataRef{0, 0, 0}},
        {"data removed", RemoveTraces{{data}, true}},
        {"series scaling", SetSeriesScaling{0, true}},
        {"fit bound", SetFitParamBound{"k+1L", 0.5}},
        {"fit weight", SetExperimentFitWeight{0, 2.0}},
        {"fit time range", SetExperimentFitTimeRange{0, false, 0.5, 1.5}},
        {"accepted fit", AcceptFit{}},
        {"reverted parameters", RevertParams{}},
        {"cleared model", ClearProject{}},
        {"new project", NewProject{}},
        {"opened project", OpenProject{otherProject(), 0, nullptr}},
    };
}

class EditsWhileJobsRun : public ::testing::Test {
protected:
    void SetUp() override { prepare(s); }

    // A = B with a fit to accept and earlier rates to revert to.
    void prepare(ProjectSession& session)
    {
        test::loadEquilibriumProject(documentForCommands(session));
        // The callback captures the fixture, so refusals from the fresh sessions of the last test
        // land in the same list as those of the fixture's own session.
        session.setJobRefusalNotify([this](const JobRefusal& r) { refusals.push_back(r); });
        // Saved before the rate is set to 5.0, so that reverting has older values to return to.
        session.saveFitHistory(false, 0);
        session.saveFitHistory(false, 0);
        session.apply(SetRateValue{0, 5.0});
        fitting::FitResults::ParameterResult fitted;
        fitted.name = "k+1";
        fitted.value = 7.0;
        fitted.wasFit = true;
        // The fitted 7.0 differs from the 5.0 just set, which gives accepting the fit something to
        // change.
        editLastFit(session)->parameters.push_back(fitted);
        // Must come last, since the setup itself edits the project. Only then does an unsaved
        // change seen later point to the command under test.
        session.markChangesSaved();
    }
    void TearDown() override
    {
        // The tests write these states by hand with no job behind them, so both are put back
        // before the host is destroyed.
        stateOf(s).fitState = Idle;
        stateOf(s).varidomeState = Idle;
    }

    testsupport::SessionHost host;
    // Initialized from host, so it has to be declared after it.
    ProjectSession& s = *host.session;
    std::vector<JobRefusal> refusals;
};

TEST_F(EditsWhileJobsRun, EveryEditOfWhatTheJobComputesIsRefusedWholeAndSaysWhichJobRuns)
{
    struct Job {
        const char* name;
        bool fit;
        int value;
        RunningJob refusing;
        const char* text;
    };
    // A fit that was asked to stop still refuses edits, with the same words as a running one.
    const Job jobs[] = {
        {"fit", true, Running, RunningJob::Fit, "A fit is running."},
        {"fit being stopped", true, CancelRequested, RunningJob::Fit, "A fit is running."},
        {"Varidome", false, Running, RunningJob::Varidome, "Varidome computation is active."},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        jobState(s, job.fit) = job.value;
        // One session takes all the edits in turn. That works because each refused edit leaves the
        // project ready for the next.
        for (const Case& edit : editsOfWhatJobsCompute(dataTrace(s))) {
            SCOPED_TRACE(edit.name);
            refusals.clear();
            const Fingerprint before = fingerprint(s);
            // The history is not part of the fingerprint, so its length is compared separately.
            const std::size_t history = stateOf(s).fitHistory.size();
            const Result result = s.apply(Command(edit.command));
            EXPECT_EQ(fingerprint(s), before);
            EXPECT_EQ(stateOf(s).fitHistory.size(), history);
            EXPECT_FALSE(s.hasUnsavedChanges());
            if (const auto* open = std::get_if<OpenProjectResult>(&result)) EXPECT_FALSE(open->loaded);
            // Exactly one notice per edit, with the list cleared just before. The assertion also
            // guards the indexing below.
            ASSERT_EQ(refusals.size(), 1u);
            EXPECT_EQ(refusals[0].job, job.refusing);
            EXPECT_EQ(refusals[0].title, "Not Permitted");
            // A result of 0 from rfind with start 0 means the text begins with the expected
            // sentence; what follows is left open except for the stop label checked next.
            EXPECT_EQ(refusals[0].text.rfind(job.text, 0), 0u) << refusals[0].text;
            EXPECT_NE(refusals[0].text.find(job.refusing == RunningJob::Fit ? "Stop Fit" : "STOP Computation"),
                      std::string::npos);
        }
        // Back to Idle before the next row, or the Varidome row would run with a fit active as
        // well and could be refused for the wrong job.
        jobState(s, job.fit) = Idle;
    }
}

TEST_F(EditsWhileJobsRun, CompletionViewsSelectionStoppingAndDerivedValuesStayOpen)
{
    // Both jobs are marked as running, so a command refused by either one would show. No job was
    // started, so the number 99 used below matches none.
    stateOf(s).fitState = Running;
    stateOf(s).varidomeState = Running;
    const Case open[] = {
        {"selection", SelectExperiment{0}},
        {"plot switch", SetExperimentDisplay{0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true}},
        {"description", SetExperimentDescription{0, "while fitting"}},
        {"network view", SetModelViewPan{3.0, 4.0}},
        {"simulation", MarkSimulationDirty{-1}},
        {"chi2 of the legends", RefreshSSENormalization{}},
        {"unknown completion", ApplyFit{99}},
        {"Varidome progress", ApplyVaridomeProgress{99}},
        {"stop the fit", CancelFit{}},
        {"stop the Varidome", CancelVaridome{}},
        {"edited in place", MarkParamsDirty{}},
    };
    for (const Case& c : open) {
        SCOPED_TRACE(c.name);
        // Asks the session first and then really applies the command; the empty refusal list after
        // the loop covers the second path.
        EXPECT_FALSE(s.refusedWhileJobRuns(c.command));
        s.apply(Command(c.command));
    }
    EXPECT_TRUE(refusals.empty());
    EXPECT_EQ(s.document().model.experiments[0].metadata.description.value_or(""), "while fitting");
}

// Each edit of the table does change the project when no job runs, or runs
// no more: the refusals above are no edits that would change nothing anyway.
TEST_F(EditsWhileJobsRun, WithNoJobRunningTheSameEditsApply)
{
    // A job that ended, whether well or not, must not go on blocking edits.
    const int states[] = {Idle, Done, Aborted, Failed};
    for (const Case& edit : editsOfWhatJobsCompute(dataTrace(s))) {
        for (const int state : states) {
            SCOPED_TRACE(std::string(edit.name) + " in state " + std::to_string(state));
            // A new session for each pair of edit and state, 21 edits by 4 states, because edits
            // such as clearing the project would leave nothing for the next one.
            testsupport::SessionHost fresh;
            ProjectSession& session = *fresh.session;
            prepare(session);
            stateOf(session).fitState = state;
            stateOf(session).varidomeState = state;
            const Fingerprint before = fingerprint(session);
            session.apply(Command(edit.command));
            EXPECT_NE(fingerprint(session), before);
        }
    }
    EXPECT_TRUE(refusals.empty());
}

}  // namespace
}  // namespace mox::session
