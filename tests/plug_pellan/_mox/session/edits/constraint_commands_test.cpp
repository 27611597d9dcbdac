/*
 * Runs the commands that rebuild thermodynamic cycles and equilibrium paths, save a path's target
 * product and recompute products from the current rates. Each test puts a small model in the
 * session's document, applies commands and then checks the derived lists, the solver switches and
 * the model revision. Rebuilding must come before updating products, because the products belong
 * to the cycles and paths found by the last rebuild. The closing test saves a project and opens it
 * in a second session to see which switches loading sets.
 */
#include "plug_pellan/_mox/session/edits/constraint_commands.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "support/session_host.h"

namespace mox::session {
namespace {

// box, ln, cycle, linear.
struct Switches {
    // The order of these fields matters: the tables below fill them by position, so {1, 1, 0, 1}
    // means everything on except cycle.
    int box = 0, ln = 0, cycle = 0, linear = 0;
    bool operator==(const Switches&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show the switches by
// name when a comparison fails.
void PrintTo(const Switches& s, std::ostream* os)
{
    *os << "box " << s.box << " ln " << s.ln << " cycle " << s.cycle << " linear " << s.linear;
}

// Closing the chain back to A gives three pairs and one cycle, while the open chain below has
// none. Each pair takes two reaction numbers, forward then backward.
kinetics::System cycleModel() { return kinetics::simtest::makeModel("A = B = C = A", {{1.0}}, {"A"}); }
kinetics::System chainModel() { return kinetics::simtest::makeModel("A = B = C", {{1.0}}, {"A"}); }

class ConstraintCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback counts how often a command announces changed settings. The connection is
        // declared after the counter and the host, so it is destroyed before them.
        connection = stateOf(session()).settingsChanged.connect([this](const xcore::Settings&) { ++emitted; });
    }

    ProjectSession& session() { return *host.session; }
    kinetics::System& model() { return host.document.model; }

    // Writes the fields directly, without a command, so preparing a case does not itself announce
    // a settings change.
    void setSwitches(Switches s)
    {
        fitting::SolverSettings& solver = stateOf(session()).settings.solver;
        solver.fitLevmarBox = s.box;
        solver.fitLevmarLn = s.ln;
        solver.fitLevmarCycle = s.cycle;
        solver.fitLevmarLinear = s.linear;
    }
    Switches switches()
    {
        const fitting::SolverSettings& s = stateOf(session()).settings.solver;
        return {s.fitLevmarBox, s.fitLevmarLn, s.fitLevmarCycle, s.fitLevmarLinear};
    }

    testsupport::SessionHost host;
    int emitted = 0;
    Signal<const xcore::Settings&>::Connection connection;
};

TEST_F(ConstraintCommands, RebuildCyclesSwitchesOnlyAsAsked)
{
    struct Case {
        const char* name;
        bool cycles;
        RebuildThermodynamicCycles command;
        Switches before, after;
        int emits;
    };
    // The command's first flag lets found cycles turn on box, ln and cycle; the second allows any
    // change to the settings. Cycles and paths share ln, so losing the cycles turns ln off only
    // when linear is off too.
    const Case cases[] = {
        {"no cycles: cycle and ln off", false, {false, true}, {1, 1, 1, 0}, {1, 0, 0, 0}, 1},
        {"no cycles: paths keep ln", false, {false, true}, {1, 1, 1, 1}, {1, 1, 0, 1}, 1},
        {"cycles without a model edit", true, {false, true}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"cycles after a model edit", true, {true, true}, {0, 0, 0, 0}, {1, 1, 1, 0}, 1},
        {"settings left alone (cycles)", true, {true, false}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"settings left alone (no cycles)", false, {false, false}, {1, 1, 1, 0}, {1, 1, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        model() = c.cycles ? cycleModel() : chainModel();
        setSwitches(c.before);
        // The counter runs on across cases, so it is cleared after the switches are prepared and
        // just before the command.
        emitted = 0;
        const std::uint64_t revision = stateOf(session()).modelRevision;
        session().apply(c.command);
        EXPECT_EQ(stateOf(session()).constraintUI.cycles.size(), c.cycles ? 1u : 0u) << c.name;
        EXPECT_EQ(stateOf(session()).constraintUI.cycleProducts.size(), stateOf(session()).constraintUI.cycles.size()) << c.name;
        EXPECT_EQ(switches(), c.after) << c.name;
        EXPECT_EQ(emitted, c.emits) << c.name;
        // Cycles are derived from the reactions, so rebuilding them is not an edit of the model
        // and its revision stays.
        EXPECT_EQ(stateOf(session()).modelRevision, revision) << c.name;
    }
}

TEST_F(ConstraintCommands, RebuildPathsStoresTheAcceptedTextAndFollowsIt)
{
    model() = chainModel();
    setSwitches({0, 0, 0, 0});
    std::uint64_t revision = stateOf(session()).modelRevision;

    // The first flag takes the command's text and the second lets the result set the switches. One
    // accepted path turns on box, ln and linear, and leaves cycle alone.
    session().apply(RebuildEqPaths{"PATH:\nA = B = C", true, true});
    EXPECT_EQ(model().metadata.pathConstraintsReactionText, std::optional<std::string>("PATH:\nA = B = C"));
    ASSERT_EQ(stateOf(session()).constraintUI.paths.size(), 1u);
    // A new path starts with a product of 1.0, whatever the rates are, until the products are
    // updated.
    EXPECT_EQ(stateOf(session()).constraintUI.pathProducts, std::vector<double>{1.0});
    EXPECT_EQ(switches(), (Switches{1, 1, 0, 1}));
    EXPECT_EQ(stateOf(session()).modelRevision, ++revision);

    // Without useText the stored text is read again, not the command's.
    session().apply(RebuildEqPaths{"ignored", false, true});
    EXPECT_EQ(stateOf(session()).constraintUI.paths.size(), 1u);
    EXPECT_EQ(model().metadata.pathConstraintsReactionText, std::optional<std::string>("PATH:\nA = B = C"));

    // Empty text, and text in which no path is recognised, clear text, paths and the switch.
    for (const char* text : {"", "PATH:\nA = Q", "no marker at all = Z"}) {
        // Each pass starts again from a valid path. Otherwise the second and third texts would
        // find everything already cleared and prove nothing.
        session().apply(RebuildEqPaths{"PATH:\nA = B", true, true});
        ASSERT_EQ(stateOf(session()).constraintUI.paths.size(), 1u) << text;
        revision = stateOf(session()).modelRevision;
        session().apply(RebuildEqPaths{text, true, true});
        // The stored text becomes an empty string, not an absent value.
        EXPECT_EQ(model().metadata.pathConstraintsReactionText, std::optional<std::string>("")) << text;
        EXPECT_TRUE(stateOf(session()).constraintUI.paths.empty()) << text;
        EXPECT_TRUE(stateOf(session()).constraintUI.pathProducts.empty()) << text;
        // Clearing the last path turns off linear, and ln with it because cycle is off. Box stays
        // on.
        EXPECT_EQ(switches(), (Switches{1, 0, 0, 0})) << text;
        EXPECT_EQ(stateOf(session()).modelRevision, revision + 1) << text;
    }

    // applyToSettings false rebuilds the paths only.
    emitted = 0;
    // The path is found, but the switches keep the values left by the last pass of the loop and no
    // settings change is announced.
    session().apply(RebuildEqPaths{"PATH:\nB = C", true, false});
    EXPECT_EQ(stateOf(session()).constraintUI.paths.size(), 1u);
    EXPECT_EQ(switches(), (Switches{1, 0, 0, 0}));
    EXPECT_EQ(emitted, 0);
}

TEST_F(ConstraintCommands, SavedTargetProductSurvivesARebuild)
{
    model() = chainModel();
    const std::string text = "PATH:\nA = B = C";
    session().apply(RebuildEqPaths{text, true, false});
    ASSERT_EQ(stateOf(session()).constraintUI.paths.size(), 1u);
    stateOf(session()).constraintUI.paths[0].product = 7.5;  // edited in place by the path panel

    // Out of range: nothing stored, no revision.
    for (int index : {-1, 1}) {
        // With one path the valid index is 0, so -1 and 1 are the nearest values outside on either
        // side.
        const std::uint64_t revision = stateOf(session()).modelRevision;
        session().apply(SavePathConstraintProduct{index});
        EXPECT_TRUE(model().metadata.eqPaths.empty()) << index;
        EXPECT_EQ(stateOf(session()).modelRevision, revision) << index;
    }

    // A product kept in the model is a change of the project, to be saved.
    session().markChangesSaved();
    const std::uint64_t revision = stateOf(session()).modelRevision;
    session().apply(SavePathConstraintProduct{0});
    EXPECT_EQ(stateOf(session()).modelRevision, revision + 1);
    EXPECT_TRUE(session().hasUnsavedChanges());
    // The product is stored under the path's description, which lets a later rebuild match it to
    // the new path object.
    EXPECT_EQ(model().metadata.eqPaths.at(stateOf(session()).constraintUI.paths[0].description), 7.5);
    // The same text gives the same description, so the rebuilt path takes 7.5 from the model
    // instead of the starting 1.0.
    session().apply(RebuildEqPaths{text, true, false});
    ASSERT_EQ(stateOf(session()).constraintUI.paths.size(), 1u);
    EXPECT_EQ(stateOf(session()).constraintUI.paths[0].product, 7.5);
}

TEST_F(ConstraintCommands, ProductsFollowTheCurrentRates)
{
    // Pairs A=B, B=C, C=A: one cycle B=C=A=B over the forward reactions 2, 4, 0.
    // A product multiplies the equilibrium constant k+ / k- of each step taken
    // forward and divides by it for a step taken backward.
    model() = cycleModel();
    // Even entries are forward rates and odd ones backward, so the equilibrium constants are 2 for
    // A=B, 3/2 for B=C and 1/3 for C=A.
    const double rates[] = {2, 1, 3, 2, 1, 3};
    for (int r = 0; r < 6; ++r) kinetics::simtest::setRate(model(), r, rates[r]);
    session().apply(RebuildThermodynamicCycles{false, false});
    session().apply(RebuildEqPaths{"PATH:\nA = B = C\nPATH:\nC = B", true, false});
    // The rebuild only sets starting values. The rates would give the first path 3.0, and that
    // appears only after the update.
    ASSERT_EQ(stateOf(session()).constraintUI.cycleProducts, std::vector<double>{1.0});
    ASSERT_EQ(stateOf(session()).constraintUI.pathProducts, (std::vector<double>{1.0, 1.0}));

    session().apply(UpdateConstraintProducts{});
    EXPECT_DOUBLE_EQ(stateOf(session()).constraintUI.cycleProducts.at(0), 3.0 / 2.0 * (1.0 / 3.0) * (2.0 / 1.0));
    ASSERT_EQ(stateOf(session()).constraintUI.pathProducts.size(), 2u);
    EXPECT_DOUBLE_EQ(stateOf(session()).constraintUI.pathProducts[0], 2.0 / 1.0 * (3.0 / 2.0));
    // This path runs C to B, against the direction of B=C, so the constant 3/2 enters as its
    // inverse.
    EXPECT_DOUBLE_EQ(stateOf(session()).constraintUI.pathProducts[1], 2.0 / 3.0);

    // Only forward rates change, making the constants 1/2, 5 and 7/3. The update must follow
    // without another rebuild: the cycle becomes about 5.83 and the paths 2.5 and 0.2.
    kinetics::simtest::setRate(model(), 0, 0.5);
    kinetics::simtest::setRate(model(), 2, 10.0);
    kinetics::simtest::setRate(model(), 4, 7.0);
    session().apply(UpdateConstraintProducts{});
    EXPECT_DOUBLE_EQ(stateOf(session()).constraintUI.cycleProducts.at(0), 10.0 / 2.0 * (7.0 / 3.0) * (0.5 / 1.0));
    EXPECT_DOUBLE_EQ(stateOf(session()).constraintUI.pathProducts[0], 0.5 / 1.0 * (10.0 / 2.0));
    EXPECT_DOUBLE_EQ(stateOf(session()).constraintUI.pathProducts[1], 2.0 / 10.0);
}

TEST(ConstraintLoad, OpenedProjectGetsTheSwitchesItsModelCallsFor)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("h30b_constraints_" + std::to_string(::getpid()) + ".mec");
    {
        // The writing session ends with this block, so the project opened below comes from the
        // file and not from shared state.
        testsupport::SessionHost writer;
        writer.document.model = cycleModel();
        // The text goes straight into the model without a rebuild, so the settings are saved
        // without any path having turned on its switches.
        writer.document.model.metadata.pathConstraintsReactionText = "PATH:\nA = B";
        ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(file.string(), writer.document,
                                                           stateOf(*writer.session).viewOptions, stateOf(*writer.session).settings));
    }
    testsupport::SessionHost host;
    const auto r = std::get<OpenProjectResult>(host.session->apply(OpenProject{file.string(), 0}));
    // The file is removed before the checks, so a failed assertion does not leave it behind.
    std::filesystem::remove(file);
    ASSERT_TRUE(r.loaded);
    ASSERT_TRUE(r.settingsInFile);
    // The file's own cycle switch (off) stays; the path switch follows the stored path.
    const fitting::SolverSettings& s = stateOf(*host.session).settings.solver;
    // The model contains a cycle, yet cycle stays 0 because the file brought its own settings.
    // Linear and ln are on for the stored path A = B.
    EXPECT_EQ((Switches{s.fitLevmarBox, s.fitLevmarLn, s.fitLevmarCycle, s.fitLevmarLinear}), (Switches{1, 1, 0, 1}));
}

}  // namespace
}  // namespace mox::session
