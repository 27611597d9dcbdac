// A binding titration in any mixing step of one, two or three, made as a user
// makes one: P + L = PL with k-1 = 15 held, the observable P + 2.5*PL, P = 1 uM
// in the first step or in the titrated one, L titrated from 0 to 20 uM in 21
// points by typing "@0-20,21" into its cell or by the series editor's message,
// incremental or not. On every road the exported simulation follows the
// closed-form isotherm at every titrant value, and a noiseless isotherm (Kd
// 1.5 uM) dropped on the titrated step is fitted to its Kd. A titrated reagent
// also given in an earlier step is there too: each titrant value adds to what
// is left of it, and the titrated step's Time row says so. Skipped without a
// display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/support/export_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr double kStepProtein = 1.0;    // uM
constexpr double kStepOff = 15.0;       // k-1, held
constexpr double kStepTrueOn = 10.0;    // k+1 of the data: Kd 1.5 uM
constexpr double kStepStartOn = 5.0;    // k+1 typed: Kd 3 uM
constexpr double kStepLigandEnd = 20.0;
constexpr int kStepPoints = 21;

double stepLigandAt(int i) { return kStepLigandEnd * i / (kStepPoints - 1); }

// P + 2.5 PL at equilibrium from the totals, PL the smaller root of
// PL^2 - (P + L + Kd) PL + P L = 0 without the cancellation of the textbook form.
double stepIsotherm(double ligand, double kd)
{
    const double b = kStepProtein + ligand + kd;
    const double c = kStepProtein * ligand;
    const double bound = 2.0 * c / (b + std::sqrt(b * b - 4.0 * c));
    return kStepProtein - bound + 2.5 * bound;
}

struct StepRoad {
    const char* name;
    int steps;
    int titrated;             // the step L is titrated in
    bool proteinInTitrated;   // P given in the titrated step, else in the first
    bool inCell;              // "@0-20,21" typed, else the series editor's message
    bool incremental;
    double firstTime = 1.0;   // the first step's Time, s
    bool ligandEarlier = false;  // L left at the 1 uM a new experiment gives it in the first step
};

class TitrationStepRoads : public moxtest::ExportProgramTest {
protected:
    fs::path dumpAt(const std::string& stage) const { return dir_ / ("steps-" + stage + ".txt"); }

    testsupport::Result freshRun(const std::string& script)
    {
        fs::remove_all(home_);
        fs::create_directories(home_);
        return run(script);
    }

    // L's concentration cell in the step's page and its text editor.
    static std::pair<std::string, std::string> ligandCell(const fs::path& dump, int step)
    {
        const std::vector<moxtest::DumpRow> page =
            moxtest::dumpSubtree(moxtest::readDumpRows(dump), fmt::format("Mox_MixstepPanel0{}", step));
        for (std::size_t i = 1; i + 1 < page.size(); ++i)
            if (page[i].cls == "ZUIVarSeries" && page[i - 1].text == "L") return {page[i].name, page[i + 1].name};
        return {};
    }
};

// The mechanism, k-1 held; a new experiment with its steps; P and L where the road puts
// them; the observable; the titrated step selected, which the plot and a drop then show.
std::string stepRoadSetUp(const StepRoad& road)
{
    std::string lines = fmt::format("type=Mox_NewProject\n@idle\ntype=ZUIShow toZUI=moxExperimentSection\n@idle\n"
                                    "type=ZUISet key=text val='P + L = PL' toZUI=reactionText\n"
                                    "type=Mox_ReactionsChanged text='P + L = PL'\n@idle\ntype=Mox_ReactionsUpdate\n@idle\n"
                                    "type=ZUIVar_EditCallback toZUI=ReactionRate0-0 text={}\n@idle\n"
                                    "type=ZUIVar_EditCallback toZUI=ReactionRate1-0 text={}\n@idle\n"
                                    "type=Mox_RateLinkChanged which=1 selected=1\n@idle\n"
                                    "type=Mox_NewExperiment\n@idle\n",
                                    kStepStartOn, kStepOff);
    for (int s = 0; s < road.steps; ++s) lines += "type=Mox_NewMixingStep\n@idle\n";
    lines += fmt::format("type=ZUIVar_EditCallback toZUI=Mox_MixstepDuration00 text={}\n@idle\n", road.firstTime);
    // A new experiment starts with 1 uM of P and of L in its first step.
    if (road.proteinInTitrated && road.titrated > 0)
        lines += fmt::format("type=Mox_InitialConcEdit ex=0 ic=0 ms=0 val=0 fitUI=1\n@idle\n"
                             "type=Mox_InitialConcEdit ex=0 ic=0 ms={} val={} fitUI=1\n@idle\n",
                             road.titrated, kStepProtein);
    else
        lines += fmt::format("type=Mox_InitialConcEdit ex=0 ic=0 ms=0 val={} fitUI=1\n@idle\n", kStepProtein);
    if (!road.ligandEarlier) lines += "type=Mox_InitialConcEdit ex=0 ic=1 ms=0 val=0 fitUI=1\n@idle\n";
    lines += "type=Mox_ObservableExpressionChanged which=0 text='P + 2.5*PL'\n@idle\n";
    lines += fmt::format("type=Mox_MixingStepSelect which={0} tracemsg='Mox_MixingStepSelect mix {0}'\n@idle\n",
                         road.titrated);
    return lines;
}

TEST_F(TitrationStepRoads, EveryStepTitratesAtItsOwnTitrantValuesAndFitsTheIsotherm)
{
    const std::vector<StepRoad> roads = {
        {"one step, cell", 1, 0, false, true, false},
        {"two steps, last titrated, P first, cell (step 1 of 1 s)", 2, 1, false, true, false},
        {"two steps, last titrated, P first, cell (step 1 of 3 s)", 2, 1, false, true, false, 3.0},
        {"two steps, last titrated, P there, series editor, incremental", 2, 1, true, false, true},
        {"two steps, first titrated, cell, incremental", 2, 0, false, true, true},
        {"three steps, middle titrated, P first, series editor", 3, 1, false, false, false},
        {"three steps, middle titrated, P there, cell, incremental", 3, 1, true, true, true},
        {"three steps, last titrated, P there, cell", 3, 2, true, true, false},
        {"three steps, first titrated, series editor", 3, 0, false, false, false},
        {"two steps, last titrated, L left at 1 uM in step 1", 2, 1, false, true, false, 1.0, true},
    };

    std::string table = "time\tS\n";
    for (int i = 0; i < kStepPoints; ++i)
        table += fmt::format("{:.17g}\t{:.17g}\n", stepLigandAt(i), stepIsotherm(stepLigandAt(i), kStepOff / kStepTrueOn));
    const fs::path data = dir_ / "isotherm.txt";
    testsupport::writeFile(data, table);

    for (const StepRoad& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string before = "@idle\n" + stepRoadSetUp(road);
        std::string titration;
        if (road.inCell) {
            const testsupport::Result r = freshRun(before + "@dump " + dumpAt("cells").string() + "\n@quit\n");
            ASSERT_EQ(r.status, 0) << r.err;
            const auto [cell, editor] = ligandCell(dumpAt("cells"), road.titrated);
            ASSERT_FALSE(cell.empty());
            titration = "type=ZUIVar_EditCallback text='@0-20,21' fromZUI=" + editor + " toZUI=" + cell + "\n@idle\n";
        } else {
            titration = fmt::format("type=Mox_InitialConcSeriesEdit exp=0 which=1 seriesCount=2 isEquilibrium=1 "
                                    "val0=0 val1={0} start=0 end={0} steps={1}\n@idle\n",
                                    kStepLigandEnd, kStepPoints);
        }
        if (road.incremental) titration += "type=Mox_IncrementalTitration exp=0 val=1\n@idle\n";

        const fs::path out = dir_ / "export";
        fs::remove_all(out);
        fs::create_directories(out);
        const fs::path saved = dir_ / "titration.mec";
        fs::remove(saved);
        const moxtest::ScopedEnvironment path("PATH", programPath(false));
        std::string script = before + titration + "@dump " + dumpAt("typed").string() + "\n" +
                             "type=Mox_ExportSim filespec=" + quoted(out / "sim.txt") + "\n@idle\n";
        if (!road.ligandEarlier)
            script += importLines(data, 0) +
                      "type=Mox_AssignData assignSelected=1 experimentIndex=0 observableIndex=0\n@idle\n"
                      "type=Mox_PerformModelFit domain=1\n@idle\ntype=Mox_Save filespec=" + quoted(saved) + "\n@idle\n";
        const testsupport::Result r = freshRun(script + "@quit\n");
        ASSERT_EQ(r.status, 0) << r.err;

        // The titrated step's Time row tells where the points are taken, and names L when
        // an earlier step gives it too.
        const auto rows = moxtest::readDump(dumpAt("typed"));
        const auto hint = rows.find(fmt::format("Mox_TitrationTimeHint0{}", road.titrated));
        ASSERT_NE(hint, rows.end());
        EXPECT_NE(hint->second.text.find("end of this step's Time"), std::string::npos) << hint->second.text;
        EXPECT_EQ(hint->second.text.find("L is also given in step 1 (1 \xB5M)") != std::string::npos,
                  road.ligandEarlier)
            << hint->second.text;

        // The simulation at the typed constants, at each titrant value: with L left in step 1,
        // at the 1 uM it leaves plus the titrant.
        const double carried = road.ligandEarlier ? 1.0 : 0.0;
        const auto simulation = moxtest::tableCells(testsupport::readFile(out / "sim.txt"));
        ASSERT_GT(simulation.size(), 1u);
        int checked = 0;
        for (std::size_t k = 1; k < simulation.size(); ++k) {
            ASSERT_EQ(simulation[k].size(), 2u) << k;
            const double ligand = moxtest::numberCell(simulation[k][0]);
            if (std::fabs(ligand - std::round(ligand)) > 1e-9) continue;
            EXPECT_NEAR(moxtest::numberCell(simulation[k][1]), stepIsotherm(ligand + carried, kStepOff / kStepStartOn),
                        1e-6)
                << "L = " << ligand;
            ++checked;
        }
        EXPECT_EQ(checked, kStepPoints);
        if (road.ligandEarlier) continue;

        auto read = mox::readProject(saved.string());
        ASSERT_TRUE(read.document.has_value());
        ASSERT_TRUE(read.document->results.hasLastFit);
        const fitting::FitResults::ParameterResult* on = read.document->results.lastFit.parameterByName("k+1");
        ASSERT_NE(on, nullptr);
        EXPECT_NEAR(kStepOff / on->value, kStepOff / kStepTrueOn, 0.01 * kStepOff / kStepTrueOn);
        EXPECT_LT(read.document->results.lastFit.chi2, 1e-8);
    }
}

}  // namespace
