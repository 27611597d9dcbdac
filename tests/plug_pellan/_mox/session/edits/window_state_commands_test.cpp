/*
 * Sends the session commands that set view options, calculation suspension, program options,
 * analytic parameter tables and the mechanism, and reads the outcome back through the session's
 * accessors. The fixture gives each test its own host and session, so no state passes from one
 * test to the next. Tests that depend on earlier state set it up with commands of their own, such
 * as building a default table before saving a start value for it.
 */
#include "plug_pellan/_mox/session/edits/window_state_commands.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fitting/config/analytic_types.h"
#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/model/analytic_fit_values.h"
#include "support/session_host.h"

namespace mox::session {
namespace {

class WindowStateCommands : public ::testing::Test {
protected:
    ProjectSession& session() { return *host.session; }
    // Adds six counters into one number. As long as they only count upwards, an equal sum before
    // and after means that none of them moved.
    std::uint64_t revisions()
    {
        const ProjectSession& s = session();
        return s.modelRevision() + s.repositoryRevision() + s.fitConfigRevision() + s.fitResultsRevision() +
               s.varidomeRevision() + s.projectRevision();
    }
    testsupport::SessionHost host;
};

TEST_F(WindowStateCommands, ViewOptionsAreReplacedWholeAndLeaveTheProjectAsSaved)
{
    // Without this the later check for unsaved changes could fail because of the setup instead of
    // the command.
    session().markChangesSaved();
    const std::uint64_t before = revisions();
    // A copy is edited and sent back in full, with one plain field and one keyed integer changed,
    // so the comparison covers both kinds.
    xcore::ViewOptions next = session().viewOptions();
    next.rateBoundariesDisplay = 1;
    next.putI("initConcFitDisplay", 1);
    session().apply(SetViewOptions{next});
    EXPECT_EQ(session().viewOptions(), next);
    EXPECT_EQ(session().viewOptions().getI("initConcFitDisplay", 0), 1);
    EXPECT_FALSE(session().hasUnsavedChanges());
    EXPECT_EQ(revisions(), before);
}

TEST_F(WindowStateCommands, ASuspendedCalculationQueuesWhatItHoldsAndResumingEmptiesTheQueue)
{
    session().apply(SetCalculationSuspended{1});
    // The repeated 2 collapses in the set, while -1 is queued like other numbers, which leaves
    // {-1, 2}.
    for (const int experiment : {2, -1, 2}) session().apply(QueueSuspendedExperiment{experiment});
    EXPECT_EQ(session().calculationSuspended(), 1);
    EXPECT_EQ(session().suspendedExperiments(), (std::set<int>{-1, 2}));
    session().apply(SetCalculationSuspended{0});
    EXPECT_EQ(session().calculationSuspended(), 0);
    EXPECT_TRUE(session().suspendedExperiments().empty());

    EXPECT_EQ(session().firstSimulationArmed(), 0);
    session().apply(ArmFirstSimulation{});
    EXPECT_EQ(session().firstSimulationArmed(), 1);
}

TEST_F(WindowStateCommands, ProgramOptionsAreMirroredAndKeepTheirStore)
{
    int stored = 0;
    session().setProgramOptionsStore([&](const ProgramOptions&) { ++stored; });
    session().apply(SetProgramOptions{false, "/data/run.mec", "/data/*.mec"});
    const ProgramOptions& options = session().programOptions();
    EXPECT_FALSE(options.findCyclesInReactions);
    EXPECT_EQ(options.lastMecLoaded, "/data/run.mec");
    EXPECT_EQ(options.modelPath, "/data/*.mec");
    ASSERT_TRUE(options.save);
    // Called by hand: the command carries only three values, so this shows that the store
    // installed earlier survived it. A count of exactly 1 also shows that applying the options did
    // not call the store by itself.
    options.save(options);
    EXPECT_EQ(stored, 1);
}

TEST_F(WindowStateCommands, AnAnalyticTableTakesTheSavedStartValuesOfItsOwnCopyUnlessAskedForDefaults)
{
    const int function = 1;
    session().apply(InitAnalyticParams{false, function, 0, false});
    // Table 0 belongs to the experiments and table 1 to the repository. The name, default value
    // and type code are copied out now because the loop below builds the tables again.
    const fitting::AnalyticFitParams& table = session().analyticParams()[0];
    ASSERT_FALSE(table.params.empty());
    const std::string name = table.params[0].name;
    const double byDefault = table.params[0].value;
    const int code = fitting::toLegacyFuncType(table.type);
    // Saved for the experiment copy only; the repository's copy keeps its defaults.
    session().apply(WriteDocumentOptions{{{mox::analyticStartValueKey(0, code, name), byDefault + 3.25}}});

    struct Case {
        bool repository;
        bool recallSaved;
        double expected;
    };
    // The first case recalls the saved value, the second ignores it on request, and the third asks
    // for it but finds none for the repository. The offset of 3.25 keeps the saved value apart
    // from the default.
    for (const Case& c : {Case{false, true, byDefault + 3.25}, Case{false, false, byDefault},
                          Case{true, true, byDefault}}) {
        SCOPED_TRACE(testing::Message() << "repository " << c.repository << " recall " << c.recallSaved);
        session().apply(InitAnalyticParams{c.repository, function, 0, c.recallSaved});
        const fitting::AnalyticFitParams& made = session().analyticParams()[c.repository ? 1 : 0];
        ASSERT_NE(made.paramByName(name), nullptr);
        EXPECT_EQ(made.paramByName(name)->value, c.expected);
    }
}

TEST_F(WindowStateCommands, AnAcceptedMechanismIsOneThePanelsMayEdit)
{
    EXPECT_FALSE(session().modelValid());
    UpdateReactions update;
    update.parse = kinetics::parseReactions("A = B");
    // Stops here on a parse error, so that a parser problem is not mistaken for the session
    // rejecting a good mechanism.
    ASSERT_TRUE(update.parse.errors.empty());
    update.reactionText = "A = B";
    session().apply(update);
    EXPECT_TRUE(session().modelValid());
}

}  // namespace
}  // namespace mox::session
