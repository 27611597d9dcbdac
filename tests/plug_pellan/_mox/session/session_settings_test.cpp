/*
 * Checks how a ProjectSession takes in settings and sizes its fit pool. The setters are run from a
 * table that compares the stored value with the expected one and counts the announcements on the
 * settingsChanged signal. The pool tests replace the hardware count and the job states through
 * stateOf, so they need neither a particular machine nor a running job. replaceSettings joins the
 * two halves: it installs and announces the settings, then asks for the pool size they contain.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/session_host.h"
#include "plug_pellan/_mox/session/session_state.h"

namespace mox::session {
namespace {

// A fresh session with a listener that counts its announcements. Member order matters: host must
// exist before connection is initialised from it, and connection is destroyed first. The listener
// captures this, so the object has to stay where it was built.
struct Counted {
    testsupport::SessionHost host;
    int emitted = 0;
    Signal<const xcore::Settings&>::Connection connection =
        stateOf(*host.session).settingsChanged.connect([this](const xcore::Settings&) { ++emitted; });
};

// One setter call and one member to read back. The getter returns double so that integer and
// floating-point settings fit the same table.
struct ClampCase {
    std::string name;
    std::function<void(ProjectSession&)> set;
    std::function<double(const xcore::Settings&)> get;
    double expected;
};

TEST(SessionSettings, SettersClampByTheirRowsAndEmitOnce)
{
    // Rows marked unbounded or not clamped expect the given number back unchanged; the others
    // expect the nearest limit, as 40 becomes 32 for the polynomial degree. Setters with several
    // arguments get a row for each member of interest. The overlay row packs three switches into
    // one number: 3, -2 and 1 become 1, 0 and 1, which reads as 101.
    const std::vector<ClampCase> cases = {
        {"colour boundary high", [](ProjectSession& s) { s.setVaridomeColorBoundary(1.5); },
         [](const xcore::Settings& s) { return s.varidome.varidomeColorBoundary; }, 0.999},
        {"colour boundary zero", [](ProjectSession& s) { s.setVaridomeColorBoundary(0.0); },
         [](const xcore::Settings& s) { return s.varidome.varidomeColorBoundary; }, 0.001},
        {"polynomial degree", [](ProjectSession& s) { s.setPolynomialDegree(40); },
         [](const xcore::Settings& s) { return s.solver.fitPolynomialDegree; }, 32},
        {"fitter", [](ProjectSession& s) { s.setFitter(-1); },
         [](const xcore::Settings& s) { return s.solver.fitWhichFitter; }, 0},
        {"solver", [](ProjectSession& s) { s.setFitSolver(9); },
         [](const xcore::Settings& s) { return s.solver.fitSolver; }, 2},
        {"grid steps unbounded", [](ProjectSession& s) { s.setVaridomeGridSteps(-123456); },
         [](const xcore::Settings& s) { return s.varidome.varidomeGridSteps; }, -123456},
        {"search max unbounded", [](ProjectSession& s) { s.setVaridomeSearchMultiples(-7.5, 1000000); },
         [](const xcore::Settings& s) { return s.varidome.varidomeSearchMultMax; }, 1000000},
        {"search min unbounded", [](ProjectSession& s) { s.setVaridomeSearchMultiples(-7.5, 1000000); },
         [](const xcore::Settings& s) { return s.varidome.varidomeSearchMultMin; }, -7.5},
        {"nonlinear chi2", [](ProjectSession& s) { s.setNonlinearChi2Map(5); },
         [](const xcore::Settings& s) { return s.varidome.varidomeNonlinearChi2Map; }, 1},
        {"tol3 upper", [](ProjectSession& s) { s.setLevmarTolerances(1e-20, 20, 5, 1e6); },
         [](const xcore::Settings& s) { return s.solver.fitLevmarTol3; }, 10000},
        {"initial mu lower", [](ProjectSession& s) { s.setLevmarTolerances(1e-20, 20, 5, 1e6); },
         [](const xcore::Settings& s) { return s.solver.fitLevmarInitialMu; }, 1e-15},
        {"tol1 upper", [](ProjectSession& s) { s.setLevmarTolerances(1e-20, 20, 5, 1e6); },
         [](const xcore::Settings& s) { return s.solver.fitLevmarTol1; }, 10},
        {"levmar cycle", [](ProjectSession& s) { s.setLevmarConstraints(2, -1, 3, 1); },
         [](const xcore::Settings& s) { return s.solver.fitLevmarCycle; }, 1},
        {"levmar ln", [](ProjectSession& s) { s.setLevmarConstraints(2, -1, 3, 1); },
         [](const xcore::Settings& s) { return s.solver.fitLevmarLn; }, 0},
        {"export multiple not clamped", [](ProjectSession& s) { s.setVaridomeExportMultiple(-4.0); },
         [](const xcore::Settings& s) { return s.varidome.exportMultiple; }, -4.0},
        {"concentration percent not clamped", [](ProjectSession& s) { s.setConcentrationBoundaryPercent(1e9); },
         [](const xcore::Settings& s) { return s.solver.concentrationBoundaryPercent; }, 1e9},
        {"overlay", [](ProjectSession& s) { s.setPlotOverlay(3, -2, 1); },
         [](const xcore::Settings& s) { return s.simulation.plotVaridomeBoundsTraces * 100 + s.simulation.plotStdErrBoundsTraces * 10 + s.simulation.plotBestModelFit; }, 101},
        {"export sigma", [](ProjectSession& s) { s.setExportDataSigma(7); },
         [](const xcore::Settings& s) { return s.simulation.simExportDataSigma; }, 1},
        {"palette background", [](ProjectSession& s) { s.setPlotPalette(300, 20, 30, 40, 50); },
         [](const xcore::Settings& s) { return s.plotStyle.plotBackground; }, 255},
        {"palette rest", [](ProjectSession& s) { s.setPlotPalette(300, 20, 30, 40, 50); },
         [](const xcore::Settings& s) {
             // Packs four values into one number with two digits each, here 20304050. This works
             // because all four are below 100, and two swapped arguments would give a different
             // number.
             return s.plotStyle.plotLegend * 1e6 + s.plotStyle.plotAxis * 1e4 + s.plotStyle.plotMajor * 1e2 + s.plotStyle.plotMinor;
         }, 20 * 1e6 + 30 * 1e4 + 40 * 1e2 + 50},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built for each row, so the count starts at zero and no earlier setter has touched the
        // settings.
        Counted counted;
        c.set(*counted.host.session);
        EXPECT_DOUBLE_EQ(c.get(stateOf(*counted.host.session).settings), c.expected);
        // One announcement per call, also for setters that take several values, such as the four
        // of setLevmarTolerances.
        EXPECT_EQ(counted.emitted, 1);
        c.set(*counted.host.session);  // unchanged value: still one emission
        EXPECT_EQ(counted.emitted, 2);
    }
}

TEST(SessionSettings, NanStaysInADoubleMember)
{
    Counted counted;
    // NaN is neither below nor above a limit, so the clamp that turns 1.5 into 0.999 for this
    // member lets it through.
    counted.host.session->setVaridomeColorBoundary(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(stateOf(*counted.host.session).settings.varidome.varidomeColorBoundary));
}

TEST(SessionSettings, DefaultPoolSizeFollowsTheInjectedHardwareCount)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    EXPECT_EQ(s.fitPoolSize(), 8u);
    // A request of zero or less means the default, which is two fewer than the hardware count: 8
    // threads give a pool of 6, and 4 give 2. The host itself starts with a pool of 8, so both
    // calls really change the size.
    stateOf(s).hardwareThreads = [] { return 8u; };
    s.resizeFitPool(0);
    EXPECT_EQ(s.fitPoolSize(), 6u);
    stateOf(s).hardwareThreads = [] { return 4u; };
    s.resizeFitPool(-3);
    EXPECT_EQ(s.fitPoolSize(), 2u);
}

TEST(SessionSettings, ResizeKeepsThePoolWhenSizeMatchesOrAJobIsBusy)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    // The address is kept only for comparison: a pool rebuilt at the same size would still report
    // 8, but as a different object.
    const xcore::WorkerPool* before = stateOf(s).fitPool.get();
    s.resizeFitPool(8);
    EXPECT_EQ(stateOf(s).fitPool.get(), before);

    // A running fit refuses the resize, and the pool stays at 8.
    stateOf(s).fitState = Running;
    s.resizeFitPool(3);
    EXPECT_EQ(s.fitPoolSize(), 8u);
    // Back to idle, so that the next refusal is due to the Varidome's state alone.
    stateOf(s).fitState = Idle;

    // Settings are still installed and announced when the resize is refused.
    stateOf(s).varidomeState = CancelRequested;
    // A job whose cancellation has been requested still counts as busy until its state is idle
    // again.
    int emitted = 0;
    auto c = stateOf(s).settingsChanged.connect([&](const xcore::Settings&) { ++emitted; });
    xcore::Settings next = stateOf(s).settings;
    // The pool size that replaceSettings asks for. It is refused at first and takes effect once
    // the Varidome is idle.
    next.varidome.varidomeMaxThreads = 3;
    next.solver.fitPolynomialDegree = 7;
    s.replaceSettings(next);
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(stateOf(s).settings.solver.fitPolynomialDegree, 7);
    EXPECT_EQ(s.fitPoolSize(), 8u);
    stateOf(s).varidomeState = Idle;
    // The settings are the same as those already installed, yet the pool goes to 3. The resize is
    // tried on each call and not only when the value differs, so a refused size can be applied
    // later.
    s.replaceSettings(next);
    EXPECT_EQ(s.fitPoolSize(), 3u);
}

}  // namespace
}  // namespace mox::session
