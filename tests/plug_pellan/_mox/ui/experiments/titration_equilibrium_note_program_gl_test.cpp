// A titration whose step is too short for the system: P + L = PL (k+1 = 10,
// k-1 = 15 held), P = 1 uM in the first of two steps, L titrated from 0 to
// 20 uM in the second, the observable P + 2.5*PL. Each point is the state at
// the end of the titrated step, as before; when that state is still changing
// (Time 0.01 s) the plot and the fit results say so, and at 100 s they do
// not. The exported simulation is the kinetic state at 0.01 s and the
// equilibrium at 100 s, both from closed forms. Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/ui/support/export_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr double kNoteOn = 10.0;
constexpr double kNoteOff = 15.0;
constexpr double kNoteProtein = 1.0;
constexpr int kNotePoints = 21;

// PL after t seconds of P + L = PL from P = 1, L = v, PL = 0: with r1 < r2 the roots of
// kon x^2 - (kon (P + v) + koff) x + kon P v = 0, x(t) = r1 r2 (1 - E) / (r2 - r1 E),
// E = exp(-kon (r2 - r1) t); r1 is the equilibrium.
double noteBound(double v, double t)
{
    const double b = kNoteOn * (kNoteProtein + v) + kNoteOff;
    const double c = kNoteOn * kNoteProtein * v;
    const double root = std::sqrt(b * b - 4.0 * kNoteOn * c);
    const double r2 = (b + root) / (2.0 * kNoteOn);
    const double r1 = c / (kNoteOn * r2);
    if (!std::isfinite(t)) return r1;
    const double e = std::exp(-kNoteOn * (r2 - r1) * t);
    return r1 * r2 * (1.0 - e) / (r2 - r1 * e);
}

double noteObservable(double v, double t) { return kNoteProtein + 1.5 * noteBound(v, t); }

class TitrationEquilibriumNote : public moxtest::ExportProgramTest {
protected:
    fs::path dumpAt(const std::string& stage) const { return dir_ / ("note-" + stage + ".txt"); }

    // The titration with its second step lasting `time` s, exported, then the isotherm
    // assigned and fitted; dumps before and after the fit.
    void runWithTime(double time, const fs::path& data, const fs::path& out, std::pair<int, int> window)
    {
        fs::remove_all(home_);
        fs::create_directories(home_);
        fs::create_directories(out);
        testsupport::writeFile(stateFolder() / "windowpos.txt",
                               fmt::format("0\n0\n{}\n{}\n", window.first, window.second));
        const moxtest::ScopedEnvironment path("PATH", programPath(true));
        const std::string script = fmt::format(
            "@idle\ntype=WindowPos_Load\n@frames 3\ntype=Mox_NewProject\n@idle\ntype=ZUIShow toZUI=moxExperimentSection\n@idle\n"
            "type=ZUISet key=text val='P + L = PL' toZUI=reactionText\n"
            "type=Mox_ReactionsChanged text='P + L = PL'\n@idle\ntype=Mox_ReactionsUpdate\n@idle\n"
            "type=ZUIVar_EditCallback toZUI=ReactionRate0-0 text={0}\n@idle\n"
            "type=ZUIVar_EditCallback toZUI=ReactionRate1-0 text={1}\n@idle\n"
            "type=Mox_RateLinkChanged which=1 selected=1\n@idle\n"
            "type=Mox_VisualizeModel val=0\n@idle\ntype=ZUIShow toZUI=moxFitSection\n@idle\n"
            "type=Mox_NewExperiment\n@idle\ntype=Mox_NewMixingStep\n@idle\ntype=Mox_NewMixingStep\n@idle\n"
            "type=Mox_InitialConcEdit ex=0 ic=0 ms=0 val={2} fitUI=1\n@idle\n"
            "type=Mox_InitialConcEdit ex=0 ic=1 ms=0 val=0 fitUI=1\n@idle\n"
            "type=Mox_ObservableExpressionChanged which=0 text='P + 2.5*PL'\n@idle\n"
            "type=Mox_MixingStepSelect which=1 tracemsg='Mox_MixingStepSelect mix 1'\n@idle\n"
            "type=ZUIVar_EditCallback toZUI=Mox_MixstepDuration01 text={3}\n@idle\n"
            "type=Mox_InitialConcSeriesEdit exp=0 which=1 seriesCount=2 isEquilibrium=1 val0=0 val1=20 start=0 "
            "end=20 steps={4}\n@idle\n"
            "{6}type=Mox_AssignData assignSelected=1 experimentIndex=0 observableIndex=0\n@idle\n"
            "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\ntype=Mox_PlotsLayout\n@idle\n@frames 5\n"
            "@dump {7}\n@screenshot {8}\n"
            "type=Mox_PerformModelFit domain=1\n@idle\n@frames 5\n@dump {9}\n@screenshot {10}\n"
            "type=Mox_ExportSim filespec={5}\n@idle\n@quit\n",
            kNoteOn, kNoteOff, kNoteProtein, time, kNotePoints, quoted(out / "sim.txt"), importLines(data, 0),
            dumpAt("plot").string(), (out / "plot.png").string(), dumpAt("fit").string(), (out / "fit.png").string());
        const testsupport::Result r = run(script);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // The value beside a label of the fit's statistics table; empty without the label.
    std::string fitRow(const std::string& label) const
    {
        const std::vector<moxtest::DumpRow> table =
            moxtest::dumpSubtree(moxtest::readDumpRows(dumpAt("fit")), "mFitResults0Table");
        for (std::size_t i = 0; i + 1 < table.size(); ++i)
            if (table[i].text == label) return table[i + 1].text;
        return {};
    }
};

TEST_F(TitrationEquilibriumNote, AStepTooShortForEquilibriumIsToldAndItsNumbersStay)
{
    std::string table = "time\tS\n";
    for (int i = 0; i < kNotePoints; ++i) table += fmt::format("{}\t{:.17g}\n", i, noteObservable(i, INFINITY));
    const fs::path data = dir_ / "isotherm.txt";
    testsupport::writeFile(data, table);

    const std::string told = "not at equilibrium at the end of step 2 (Time 0.01 s): lengthen the step's Time";
    // The warning seen in a small and a large window; the settled titration once.
    const std::vector<std::pair<double, std::pair<int, int>>> runs = {
        {0.01, {1024, 700}}, {0.01, {1600, 1000}}, {100.0, {1024, 700}}};
    for (const auto& [time, window] : runs) {
        SCOPED_TRACE(fmt::format("Time {} s, {} x {}", time, window.first, window.second));
        const fs::path out = dir_ / fmt::format("out-{}-{}", time, window.first);
        runWithTime(time, data, out, window);
        const bool tooShort = time < 1.0;

        const auto plot = moxtest::readDump(dumpAt("plot"));
        const auto note = plot.find("Mox_ExperimentPlotEquilibrium0");
        ASSERT_NE(note, plot.end());
        EXPECT_EQ(note->second.visible, tooShort);
        EXPECT_EQ(note->second.text, tooShort ? told : "");
        const auto hint = plot.find("Mox_TitrationTimeHint01");
        ASSERT_NE(hint, plot.end());
        EXPECT_NE(hint->second.text.find("state at the end of this step's Time"), std::string::npos);

        EXPECT_EQ(fitRow("Equilibrium"), tooShort ? told : "");
        EXPECT_FALSE(fitRow("Chi2").empty());

        // The points are the states at the end of the step, as they were before the note.
        const auto rows = moxtest::tableCells(testsupport::readFile(out / "sim.txt"));
        int checked = 0;
        for (std::size_t k = 1; k < rows.size(); ++k) {
            const double v = moxtest::numberCell(rows[k][0]);
            if (std::fabs(v - std::round(v)) > 1e-9) continue;
            EXPECT_NEAR(moxtest::numberCell(rows[k][1]), noteObservable(v, tooShort ? time : INFINITY), 1e-5)
                << "L = " << v;
            ++checked;
        }
        EXPECT_EQ(checked, kNotePoints);
    }
}

}  // namespace
