/*
 * Runs a ProjectSession through its project commands and checks what happens to the document, the
 * revision counters and the model-valid flag. A test builds its own SessionHost, prepares
 * host.document or the state behind stateOf by hand, applies commands to the session and reads the
 * outcome back from those same places. Because the session points into the host's document, a
 * change made by a command shows there without any copying. The tests of opening write their files
 * to the temporary directory and remove them at the end.
 */
#include <array>
#include <filesystem>
#include <fstream>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "session_fixture.h"

namespace mox::session {
namespace {

// Gathers the eight counters so that one comparison shows both what moved and what stayed.
// Expected arrays are read by position: model, repository, fit config, fit results, Varidome,
// project, document generation, simulation generation. Changing the order here changes the meaning
// of every literal they are compared with; {0, 0, 0, 0, 0, 1, 0, 0} stands for the project
// revision alone.
std::array<std::uint64_t, 8> counters(const ProjectSession& s)
{
    return {s.modelRevision(),   s.repositoryRevision(), s.fitConfigRevision(), s.fitResultsRevision(),
            stateOf(s).varidomeRevision, stateOf(s).projectRevision,   stateOf(s).documentGeneration, stateOf(s).simulationGeneration};
}

TEST(ProjectSession, PointsIntoTheDocumentAndStartsIdle)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    EXPECT_EQ(s.model(), &host.document.model);
    EXPECT_EQ(s.repository(), &host.document.repository);
    EXPECT_EQ(s.lastFitResults(), &host.document.results.lastFit);
    EXPECT_EQ(s.varidomeResults(), &host.document.varidomeResults);
    EXPECT_EQ(s.fitPoolSize(), 8u);
    EXPECT_EQ(counters(s), (std::array<std::uint64_t, 8>{}));
}

TEST(ProjectSession, RevisionCountersMoveOnlyAsEachProjectCommandSays)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    test::loadEquilibriumProject(host.document);

    // Set by hand so that the false expected below has to come from ClearProject and not from the
    // idle start.
    stateOf(s).modelValid = (true) != 0;
    s.apply(ClearProject{});
    EXPECT_FALSE(s.modelValid());
    // Clearing empties the document but moves no counter, not even the project revision.
    EXPECT_EQ(counters(s), (std::array<std::uint64_t, 8>{}));
    EXPECT_TRUE(host.document.model.experiments.empty());
    EXPECT_EQ(host.document.project.experimentSelected, -1);

    // Planted values that NewProject has to remove: the option must go and the matrix id must fall
    // back to -1.
    host.document.options.putI("someKey", 3);
    host.document.project.spectralMatrixId = 12;
    s.apply(NewProject{});
    // Position five, the project revision, is the only one NewProject moves.
    EXPECT_EQ(counters(s), (std::array<std::uint64_t, 8>{0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_FALSE(host.document.options.has("someKey"));
    EXPECT_EQ(host.document.project.spectralMatrixId, -1);

    s.documentReplaced();
    // documentReplaced adds one to all eight, so the project revision goes from 1 to 2 while the
    // others go from 0 to 1.
    EXPECT_EQ(counters(s), (std::array<std::uint64_t, 8>{1, 1, 1, 1, 1, 2, 1, 1}));
}

// However the project came to be empty, a mechanism typed into it and data
// referenced by an observable of a new experiment reach the model's measured
// traces at once.
TEST(ProjectSession, DataReferencedInANeverSavedProjectIsMeasured)
{
    // The three ways to reach an empty project: an untouched session, a loaded project that was
    // cleared, and NewProject followed by ClearProject. The trace message prints them as 0, 1 and
    // 2.
    enum class Start { Fresh, Cleared, New };
    for (const Start start : {Start::Fresh, Start::Cleared, Start::New}) {
        SCOPED_TRACE(static_cast<int>(start));
        testsupport::SessionHost host;
        ProjectSession& s = *host.session;
        if (start == Start::Cleared) {
            test::loadEquilibriumProject(host.document);
            s.apply(ClearProject{});
        }
        if (start == Start::New) {
            s.apply(NewProject{});
            s.apply(ClearProject{});
        }
        UpdateReactions reactions;
        reactions.parse = kinetics::parseReactions("A = B");
        reactions.reactionText = "A = B";
        s.apply(std::move(reactions));
        kinetics::System& model = host.document.model;
        // The commands below address experiment 0, so one is added if the mechanism alone did not
        // bring one.
        if (model.experiments.empty()) mox::addExperiment(model);
        s.apply(AddMixingStep{0, 1.0, 1.2, 0});
        s.apply(SetObservableExpression{0, 0, "A", false});

        // One row of 121 points: times run from 0 to 1.2 and values fall from 1.0 to 0.4.
        kinetics::Trace measured(1, 121);
        for (int i = 0; i < 121; ++i) measured.addColumn(0.01 * i, {1.0 - 0.005 * i});
        // The trace is moved into the repository, so from here on it is reached through the
        // returned id.
        const int id = host.document.repository.add(std::move(measured));
        s.apply(SetMixstepDataRef{0, 0, 0, id, 0.0, false});

        const std::shared_ptr<const kinetics::Trace> seen = model.getMeasuredTrace(0, 0);
        // Stops the test on null, since the next line dereferences the pointer.
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->columnCount(), 121u);
    }
}

TEST(ProjectSession, SettleFirstSimulationAnswersTrueOnceUnlessKeptArmed)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    // Not armed yet, so there is nothing to settle and the answer is false.
    EXPECT_FALSE(s.settleFirstSimulation(false));
    stateOf(s).firstSimulationArmed = 1;
    // With true the call answers false and leaves the flag armed. With false it answers true and
    // disarms, which is why the last call gets false again.
    EXPECT_FALSE(s.settleFirstSimulation(true));
    EXPECT_EQ(stateOf(s).firstSimulationArmed, 1);
    EXPECT_TRUE(s.settleFirstSimulation(false));
    EXPECT_FALSE(s.settleFirstSimulation(false));
}

TEST(ProjectSession, FailedOpenLeavesTheOpenProjectAsItWas)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    test::loadEquilibriumProject(host.document);
    // Values that differ from those of an emptied project, so that a load which resets state
    // before it fails would show up in the checks below.
    host.document.project.experimentSelected = 0;
    host.document.results.hasLastFit = true;
    s.setPolynomialDegree(7);
    stateOf(s).modelValid = (true) != 0;
    // Taken after the setter and the hand-made changes, so that only the failed opens can make a
    // difference.
    const auto before = counters(s);

    const std::filesystem::path bad = std::filesystem::temp_directory_path() / "h29_not_a_project.mec";
    {
        // The inner block closes the stream, so the bytes are on disk before the session opens the
        // path.
        std::ofstream out(bad, std::ios::binary);
        out << "\x69\x69\x69\x69 garbage";
    }
    // Two kinds of failure: a file whose content is no project, and a path that does not exist.
    // State is not set up again between them, so the second pass also starts from what the first
    // one left.
    for (const std::string& path : {bad.string(), std::string("/nonexistent/dir/none.mec")}) {
        SCOPED_TRACE(path);
        const auto r = std::get<OpenProjectResult>(s.apply(OpenProject{path, 0}));
        EXPECT_FALSE(r.loaded);
        EXPECT_TRUE(r.knownSpectraExperiments.empty());
        EXPECT_EQ(host.document.model.experiments.size(), 1u);
        EXPECT_EQ(host.document.repository.get(1) != nullptr, true);
        EXPECT_EQ(host.document.project.experimentSelected, 0);
        EXPECT_TRUE(host.document.results.hasLastFit);
        EXPECT_EQ(stateOf(s).settings.solver.fitPolynomialDegree, 7);
        EXPECT_EQ(counters(s), before);
        EXPECT_TRUE(s.modelValid());
        // A path that failed to load must not be remembered as the last one loaded.
        EXPECT_TRUE(stateOf(s).programOptions.lastMecLoaded.empty());
    }
    std::filesystem::remove(bad);
}

}  // namespace
}  // namespace mox::session

namespace mox::session {
namespace {

// Saves a two-experiment project from one host and opens it in another, so whatever the second
// host shows afterwards came through the file.
TEST(ProjectSession, OpenProjectReplacesTheDocumentAndMovesEveryCounter)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "h29_open_project.mec";
    {
        testsupport::SessionHost writer;
        test::loadEquilibriumProject(writer.document, 2);
        // Saved without a selection, so that opening has to choose experiment 0 itself.
        writer.document.project.experimentSelected = -1;
        ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(file.string(), writer.document,
                                                           stateOf(*writer.session).viewOptions, stateOf(*writer.session).settings));
    }

    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    // The project open before: a last fit the new file does not carry.
    host.document.results.hasLastFit = true;
    // A marker value: clearing only the hasLastFit flag would leave 42 behind in the old results.
    host.document.results.lastFit.iterations = 42;
    int emitted = 0;
    auto c = s.connectSettingsChanged([&](const xcore::Settings&) { ++emitted; });
    EXPECT_FALSE(s.modelValid());

    const auto r = std::get<OpenProjectResult>(s.apply(OpenProject{file.string(), 0}));
    EXPECT_TRUE(r.loaded);
    EXPECT_TRUE(s.modelValid());
    EXPECT_EQ(host.document.model.experiments.size(), 2u);
    // The model holds a pointer to its repository. After the load it must point at this document's
    // own member, not at that of a document used while reading.
    EXPECT_EQ(host.document.model.repository, &host.document.repository);
    EXPECT_EQ(host.document.project.experimentSelected, 0);  // no stored selection
    EXPECT_FALSE(host.document.results.hasLastFit);
    EXPECT_NE(host.document.results.lastFit.iterations, 42);
    EXPECT_EQ(counters(s), (std::array<std::uint64_t, 8>{1, 1, 1, 1, 1, 1, 1, 1}));
    // A lower bound only; how many times an open announces the settings is left free.
    EXPECT_GE(emitted, 1);
    EXPECT_EQ(stateOf(s).programOptions.lastMecLoaded, file.string());
    // The path kept for later is the file's directory joined with a *.mec pattern, not the file
    // itself.
    EXPECT_EQ(stateOf(s).programOptions.modelPath, (file.parent_path() / "*.mec").string());
    EXPECT_EQ(mox::filename(host.document.model), file.string());
    EXPECT_EQ(stateOf(s).fitHistory.size(), 1u);
    for (const auto& e : stateOf(s).simulationState.experiments) EXPECT_EQ(e.status, kinetics::ExperimentState::Status::Dirty);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace mox::session
