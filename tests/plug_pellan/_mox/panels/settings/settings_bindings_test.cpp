// The settings panels' copies: following the session's clamping setters,
// which widget shows which field, and where an edited field goes.

#include "plug_pellan/_mox/panels/settings/settings_bindings.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "plug_pellan/_mox/panels/settings/settings_mirror.h"
#include "support/session_host.h"

namespace mox::panels {
namespace {

// The mirror gets its data in two ways: follow() copies the section at once, and the
// settingsChanged signal copies it again after a setter has run.
TEST(SettingsMirror, CopiesOnFirstUseAndBringsClampedValuesBack)
{
    testsupport::SessionHost host;
    // Written straight into the state, past the setters, so 1e-6 can reach the mirror only through
    // the copy that follow() makes.
    mox::session::stateOf(*host.session).settings.solver.fitLevmarTol1 = 1e-6;
    int changes = 0;
    SettingsMirror<fitting::SolverSettings> mirror(&xcore::Settings::solver, [&] { ++changes; });
    mirror.follow(*host.session);
    EXPECT_DOUBLE_EQ(mirror.copy.fitLevmarTol1, 1e-6);
    EXPECT_EQ(mox::session::stateOf(*host.session).settingsChanged.slotCount(), 1u);

    // An editor typed 20000 into the copy; the session keeps at most 10000.
    mirror.copy.fitLevmarTol3 = 20000.0;
    // A reference to the mirror's copy, so the typed 20000 is what the setter receives. All four
    // tolerances travel in one call, and the three unedited ones go back as they were copied.
    const fitting::SolverSettings& c = mirror.copy;
    host.session->setLevmarTolerances(c.fitLevmarInitialMu, c.fitLevmarTol1, c.fitLevmarTol2, c.fitLevmarTol3);
    // The session clamps 20000 to 10000, and the signal then overwrites the 20000 still in the
    // copy, without a second follow().
    EXPECT_DOUBLE_EQ(mox::session::stateOf(*host.session).settings.solver.fitLevmarTol3, 10000.0);
    EXPECT_DOUBLE_EQ(mirror.copy.fitLevmarTol3, 10000.0);
    // The count covers the first follow() and the setter call together: one report in all.
    EXPECT_EQ(changes, 1);

    // Following again does not connect twice.
    mirror.follow(*host.session);
    EXPECT_EQ(mox::session::stateOf(*host.session).settingsChanged.slotCount(), 1u);
}

TEST(SettingsMirror, FollowsAReplacementSessionAndLetsGoWhenDestroyed)
{
    // Declared outside the block below because it has to outlive the first session.
    SettingsMirror<fitting::VaridomeSettings> mirror(&xcore::Settings::varidome);
    {
        testsupport::SessionHost first;
        mirror.follow(*first.session);
        EXPECT_TRUE(mirror.following());
    }
    // The first session died with its host while the mirror lives on. The mirror must notice this
    // by itself, or the next follow() would have to deal with a session that is gone.
    EXPECT_FALSE(mirror.following());

    testsupport::SessionHost second;
    // Set before follow(), so 17 shows that a replacement session is copied afresh; the 23 sent
    // through the setter then shows that the new connection works.
    mox::session::stateOf(*second.session).settings.varidome.varidomeGridSteps = 17;
    mirror.follow(*second.session);
    EXPECT_EQ(mirror.copy.varidomeGridSteps, 17);
    second.session->setVaridomeGridSteps(23);
    EXPECT_EQ(mirror.copy.varidomeGridSteps, 23);

    {
        SettingsMirror<fitting::VaridomeSettings> shortLived(&xcore::Settings::varidome);
        shortLived.follow(*second.session);
        EXPECT_EQ(mox::session::stateOf(*second.session).settingsChanged.slotCount(), 2u);
    }
    // Back from 2 to 1: the destructor disconnected the second mirror. A slot left behind would be
    // called on a destroyed object at the next change.
    EXPECT_EQ(mox::session::stateOf(*second.session).settingsChanged.slotCount(), 1u);
}

TEST(SettingsBindings, SolverWidgetsShowTheChoiceAndBindTheTolerances)
{
    fitting::SolverSettings copy;
    copy.fitWhichFitter = 1;
    copy.fitSolver = 2;
    copy.fitLevmarBox = 1;
    copy.fitLevmarLinear = 1;
    const auto bindings = solverWidgetBindings(copy);
    ASSERT_EQ(bindings.size(), 14u);
    // Choice widgets carry selected 0 or 1 and no address; field widgets carry -1 and the address
    // of their field in the copy. fitSolver 2 therefore lights fitSolverFast alone among the three
    // solver buttons. Both polynomial degree widgets share one address. The addresses point into
    // the copy, so it must outlive the bindings.
    const struct {
        const char* widget;
        int selected;
        void* value;
    } want[] = {
        {"useLevmarFitter", 1, nullptr},          {"fitSolverClassic", 0, nullptr},
        {"fitSolverModern", 0, nullptr},          {"fitSolverFast", 1, nullptr},
        {"levmarBox", 1, nullptr},                {"levmarLn", 0, nullptr},
        {"levmarCycle", 0, nullptr},              {"levmarLinear", 1, nullptr},
        {"levmarInitialMu", -1, &copy.fitLevmarInitialMu}, {"levmarTol1", -1, &copy.fitLevmarTol1},
        {"levmarTol2", -1, &copy.fitLevmarTol2},  {"levmarTol3", -1, &copy.fitLevmarTol3},
        {"polynomialDegree", -1, &copy.fitPolynomialDegree}, {"rd_polynomialDegree", -1, &copy.fitPolynomialDegree},
    };
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        EXPECT_EQ(bindings[i].widget, want[i].widget) << i;
        EXPECT_EQ(bindings[i].selected, want[i].selected) << want[i].widget;
        EXPECT_EQ(bindings[i].value, want[i].value) << want[i].widget;
    }
}

TEST(SettingsBindings, VaridomeFieldEditsGoToTheirClampingSetters)
{
    testsupport::SessionHost host;
    mox::session::ProjectSession& session = *host.session;
    int emitted = 0;
    auto connection = mox::session::stateOf(session).settingsChanged.connect([&](const xcore::Settings&) { ++emitted; });

    // Five fields are changed in the copy up front, so each call below can show that the named
    // field is sent while the others stay behind.
    fitting::VaridomeSettings copy = mox::session::stateOf(session).settings.varidome;
    copy.varidomeColorBoundary = 1.5;
    copy.varidomeSSETolerance = 0.25;
    copy.varidomeGridSteps = 31;
    copy.varidomeSearchMultMin = 0.05;
    copy.varidomeSearchMultMax = 40;
    const fitting::VaridomeSettings before = mox::session::stateOf(session).settings.varidome;

    EXPECT_TRUE(applyVaridomeFieldEdit(session, copy, "colorBoundary"));
    EXPECT_DOUBLE_EQ(mox::session::stateOf(session).settings.varidome.varidomeColorBoundary, 0.999);
    EXPECT_DOUBLE_EQ(mox::session::stateOf(session).settings.varidome.varidomeSSETolerance, before.varidomeSSETolerance);

    // Either multiple sends both.
    EXPECT_TRUE(applyVaridomeFieldEdit(session, copy, "searchMultMin"));
    EXPECT_DOUBLE_EQ(mox::session::stateOf(session).settings.varidome.varidomeSearchMultMin, 0.05);
    EXPECT_EQ(mox::session::stateOf(session).settings.varidome.varidomeSearchMultMax, 40);

    EXPECT_TRUE(applyVaridomeFieldEdit(session, copy, "sseTolerance"));
    EXPECT_DOUBLE_EQ(mox::session::stateOf(session).settings.varidome.varidomeSSETolerance, 0.25);
    // A tolerance of 1 or more admits no fit but the best: the session keeps the one it has.
    for (const double refused : {1.0, 1.0001, 2.0, 0.0, -0.5, std::nan("")}) {
        copy.varidomeSSETolerance = refused;
        // True means the field name is known, not that the value was stored. NaN is in the list
        // because it compares false with everything and would slip past a plain range test.
        EXPECT_TRUE(applyVaridomeFieldEdit(session, copy, "sseTolerance"));
        EXPECT_DOUBLE_EQ(mox::session::stateOf(session).settings.varidome.varidomeSSETolerance, 0.25) << refused;
    }
    copy.varidomeSSETolerance = 0.999;
    EXPECT_TRUE(applyVaridomeFieldEdit(session, copy, "sseTolerance"));
    EXPECT_DOUBLE_EQ(mox::session::stateOf(session).settings.varidome.varidomeSSETolerance, 0.999);
    EXPECT_TRUE(applyVaridomeFieldEdit(session, copy, "gridSteps"));
    EXPECT_EQ(mox::session::stateOf(session).settings.varidome.varidomeGridSteps, 31);
    // Eleven calls with a known name: colorBoundary, searchMultMin, gridSteps, and sseTolerance
    // eight times, six of them refused. The refused ones are announced too, which gives a
    // following mirror the kept 0.25 back.
    EXPECT_EQ(emitted, 11);

    // An empty name, a near miss and names from elsewhere return false and emit nothing, so the
    // count stays at 11.
    for (const char* field : {"", "gridstep", "threadPool", "exportDataSigma"})
        EXPECT_FALSE(applyVaridomeFieldEdit(session, copy, field)) << field;
    EXPECT_EQ(emitted, 11);
}

TEST(SettingsBindings, OnlyTheExportSigmaFieldOfTheSimulationCopyIsEdited)
{
    testsupport::SessionHost host;
    kinetics::SimulationSettings copy = mox::session::stateOf(*host.session).settings.simulation;
    copy.simExportDataSigma = 1;
    copy.simExportHeader = 0;
    // The copy already holds a changed export sigma, yet a refused field name must not carry it
    // into the session.
    EXPECT_FALSE(applySimulationFieldEdit(*host.session, copy, "exportHeader"));
    EXPECT_EQ(mox::session::stateOf(*host.session).settings.simulation.simExportDataSigma, 0);
    EXPECT_TRUE(applySimulationFieldEdit(*host.session, copy, "exportDataSigma"));
    EXPECT_EQ(mox::session::stateOf(*host.session).settings.simulation.simExportDataSigma, 1);
    // The copy says 0 here, but the session keeps 1: sending the sigma field does not take the
    // rest of the copy along.
    EXPECT_EQ(mox::session::stateOf(*host.session).settings.simulation.simExportHeader, 1);
}

}  // namespace
}  // namespace mox::panels
