// The solver, Varidome and simulation settings panels in process: editors
// bound to the panels' copies, the session clamping what they hand over, and
// the stored values coming back into the editors through the signal.

#include <string>

#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/settings/simulation_settings_panel.h"
#include "plug_pellan/_mox/ui/settings/solver_settings_panel.h"
#include "plug_pellan/_mox/ui/settings/varidome_settings_panel.h"

namespace {

using SettingsPanels = frametest::FrameTest;

// Gives the variable an editor is bound to, through the address kept in its "valPtr" property.
// Writing through the reference stands for typing, reading it back shows what the editor would
// display. The cast is unchecked, so T must be the variable's exact type (double for tolerances,
// int for grid steps), and the property must already be set.
template <class T>
T& bound(ZUI* editor)
{
    return *static_cast<T*>(editor->getp("valPtr"));
}

TEST_F(SettingsPanels, FitSolverIsClampedAndTheChecksShowTheStoredChoice)
{
    ZUI* classic = make("fitSolverClassic");
    ZUI* modern = make("fitSolverModern");
    ZUI* fast = make("fitSolverFast");
    struct Case {
        const char* message;
        int stored;
    } cases[] = {{"type=Mox_FitSolver val=5", 2}, {"type=Mox_FitSolver val=-1", 0}, {"type=Mox_FitSolver val=1", 1},
                 {"type=Mox_FitSolver", 0}};
    // The cases share one session, so order matters: the last message has no val and follows a
    // stored 1, which shows that a missing val stores 0 instead of keeping the earlier choice.
    for (const Case& c : cases) {
        send(c.message);
        EXPECT_EQ(mox::session::stateOf(theSession()).settings.solver.fitSolver, c.stored) << c.message;
        // The fallback -1 matches neither 0 nor 1, so a check box without a "selected" value fails
        // whichever state is expected.
        EXPECT_EQ(classic->getI("selected", -1), c.stored == 0 ? 1 : 0) << c.message;
        EXPECT_EQ(modern->getI("selected", -1), c.stored == 1 ? 1 : 0) << c.message;
        EXPECT_EQ(fast->getI("selected", -1), c.stored == 2 ? 1 : 0) << c.message;
        EXPECT_EQ(solverSettingsCopy().fitSolver, c.stored) << c.message;
    }
}

TEST_F(SettingsPanels, ATypedToleranceIsShownAsTheSessionStoresIt)
{
    ZUI* tol3 = make("levmarTol3");
    ZUI* mu = make("levmarInitialMu");
    updateSolverSettingsUI();
    // The editor writes into the panel's copy, then sends its message.
    bound<double>(tol3) = 20000.0;
    bound<double>(mu) = 1e-3;
    // One message without a field hands over both edits: 20000 comes back as 10000, while 1e-3 is
    // within range and is stored unchanged.
    send("type=Mox_SolverSettingsEdited");
    EXPECT_DOUBLE_EQ(mox::session::stateOf(theSession()).settings.solver.fitLevmarTol3, 10000.0);
    EXPECT_DOUBLE_EQ(bound<double>(tol3), 10000.0);
    EXPECT_DOUBLE_EQ(mox::session::stateOf(theSession()).settings.solver.fitLevmarInitialMu, 1e-3);

    // The lower end: zero is raised to 1e-15, so the stored tolerance stays positive.
    bound<double>(tol3) = 0.0;
    send("type=Mox_SolverSettingsEdited");
    EXPECT_DOUBLE_EQ(bound<double>(tol3), 1e-15);
}

TEST_F(SettingsPanels, VaridomeEditsAreClampedAndUnknownFieldsChangeNothing)
{
    ZUI* boundary = make("paramBoundsThreshold");
    ZUI* grid = make("varidomeGridRes");
    updateVaridomeSettingsUI();
    bound<double>(boundary) = 1.5;
    send("type=Mox_VaridomeSettingsEdited field=colorBoundary");
    EXPECT_DOUBLE_EQ(mox::session::stateOf(theSession()).settings.varidome.varidomeColorBoundary, 0.999);
    EXPECT_DOUBLE_EQ(bound<double>(boundary), 0.999);

    // Taken relative to the stored value, so the edit differs from it whatever the default is.
    const int steps = mox::session::stateOf(theSession()).settings.varidome.varidomeGridSteps;
    bound<int>(grid) = steps + 5;
    send("type=Mox_VaridomeSettingsEdited field=bogus");
    send("type=Mox_VaridomeSettingsEdited");
    EXPECT_EQ(mox::session::stateOf(theSession()).settings.varidome.varidomeGridSteps, steps);
    // The grid editor is not written again here: the ignored messages must have left the pending
    // steps + 5 in the panel's copy, and naming the right field now stores it.
    send("type=Mox_VaridomeSettingsEdited field=gridSteps");
    EXPECT_EQ(mox::session::stateOf(theSession()).settings.varidome.varidomeGridSteps, steps + 5);
}

TEST_F(SettingsPanels, PanelsFollowASessionMadeAgainWithoutConnectingTwice)
{
    ZUI* fast = make("fitSolverFast");
    ZUI* grid = make("varidomeGridRes");
    updateSolverSettingsUI();
    updateVaridomeSettingsUI();
    // Counted once both panels are connected; the repeated updates and the message after it must
    // leave the number of slots as it is.
    const std::size_t slots = mox::session::stateOf(theSession()).settingsChanged.slotCount();
    updateSolverSettingsUI();
    updateVaridomeSettingsUI();
    send("type=Mox_FitSolver val=2");
    EXPECT_EQ(mox::session::stateOf(theSession()).settingsChanged.slotCount(), slots);

    // A new project's settings arrive wholesale; so do a new session's.
    xcore::Settings next = mox::session::stateOf(theSession()).settings;
    next.solver.fitSolver = 0;
    next.varidome.varidomeGridSteps = 42;
    // No panel update is called after this, so the new values can reach the editors only through
    // the session's signal.
    theSession().replaceSettings(next);
    EXPECT_EQ(fast->getI("selected", -1), 0);
    EXPECT_EQ(bound<int>(grid), 42);

    shutdownSession();
    // Written straight into the new session's state, which signals nothing; the grid editor shows
    // 7 only after the panel's own update below.
    mox::session::stateOf(theSession()).settings.varidome.varidomeGridSteps = 7;
    // Handling the message must also tie the solver panel to the new session, as its update
    // function is not called again.
    send("type=Mox_FitSolver val=2");
    EXPECT_EQ(fast->getI("selected", -1), 1);
    updateVaridomeSettingsUI();
    EXPECT_EQ(bound<int>(grid), 7);
    // Shows that the varidome panel now listens to the new session, not just that it copied the 7
    // once.
    theSession().setVaridomeGridSteps(9);
    EXPECT_EQ(bound<int>(grid), 9);
}

TEST_F(SettingsPanels, ExportStepsBelongToThePanelAndSigmaToTheSession)
{
    int* steps = simulationExportStepsPtr();
    EXPECT_EQ(steps, simulationExportOptions());
    EXPECT_EQ(*steps, 200);
    *steps = 350;

    int* sigma = simulationExportDataSigmaPtr();
    *sigma = 1;
    // The panel's copy already holds 1, but a message naming another field must not carry it into
    // the session.
    send("type=Mox_SimulationSettingsEdited field=other");
    EXPECT_EQ(mox::session::stateOf(theSession()).settings.simulation.simExportDataSigma, 0);
    send("type=Mox_SimulationSettingsEdited field=exportDataSigma");
    EXPECT_EQ(mox::session::stateOf(theSession()).settings.simulation.simExportDataSigma, 1);

    // Another project: the sigma switch follows it, the steps stay.
    loadProject(1);
    xcore::Settings next = mox::session::stateOf(theSession()).settings;
    next.simulation.simExportDataSigma = 0;
    theSession().replaceSettings(next);
    // Brings the sigma copy back to the session's 0, while the 350 steps, which the session does
    // not hold, must survive both the project change and this refresh.
    updateSimulationSettingsUI();
    EXPECT_EQ(*simulationExportDataSigmaPtr(), 0);
    EXPECT_EQ(*simulationExportStepsPtr(), 350);
    *steps = 200;
}

}  // namespace
