// A binding titration made on each road a user takes to one: P + L = PL with
// k-1 held, P = 1 uM, L titrated from 0 to 20 uM in 21 points, with one or two
// mixing steps, titrated in either step, the titration typed into L's
// concentration cell or sent by the series editor, before or after the
// observable PL, incremental or not. On every road the titration simulates all
// its points, a noiseless isotherm imported and assigned is fitted to the Kd it
// was made with, and the saved project simulates again when opened, also one
// whose titration member was saved without the observable. The steps last 100 s,
// long enough for every point to reach its equilibrium. Skipped without a
// display.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/support/import_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRoadTotalP = 1.0;       // uM
constexpr double kRoadTrueKd = 2.0;       // uM, the isotherm's
constexpr double kRoadStartKon = 1.0;     // k+1 before the fit (Kd 1 uM); k-1 = 1 is held
constexpr double kRoadLigandEnd = 20.0;   // L from 0 to this
constexpr int kRoadPoints = 21;

double roadLigandAt(int i) { return kRoadLigandEnd * i / (kRoadPoints - 1); }

// PL at equilibrium: the smaller root of PL^2 - (P + L + Kd) PL + P L = 0, without the
// cancellation of the textbook form.
double roadBoundAt(double ligand, double kd)
{
    const double b = kRoadTotalP + ligand + kd;
    const double c = kRoadTotalP * ligand;
    return 2.0 * c / (b + std::sqrt(b * b - 4.0 * c));
}

double roadIsothermSse(double kd)
{
    double sum = 0.0;
    for (int i = 0; i < kRoadPoints; ++i) {
        const double r = roadBoundAt(roadLigandAt(i), kRoadTrueKd) - roadBoundAt(roadLigandAt(i), kd);
        sum += r * r;
    }
    return sum;
}

struct Road {
    const char* name;
    int steps;             // mixing steps of the experiment
    int titratedStep;      // the step L is titrated in
    bool observableFirst;  // PL typed before the titration
    bool inCell;           // "@0-20,21" typed into L's cell, else the series editor's message
    bool incremental;
};

class TitrationRoads : public moxtest::ImportProgramTest {
protected:
    fs::path dumpAt(const std::string& stage) const { return dir_ / ("roads-" + stage + ".txt"); }

    // Each run starts from the same program options: a run's remembered panel states would
    // build the next run's widgets, and name them, otherwise.
    testsupport::Result freshRun(const std::string& script, const std::vector<std::string>& args = {})
    {
        fs::remove_all(home_);
        fs::create_directories(home_);
        return run(script, args);
    }

    std::string counts(const std::string& stage) const
    {
        return moxtest::text(moxtest::readDump(dumpAt(stage)), "Mox_ExperimentPlotSSE0");
    }

    // The simulated points the plot counts; -1 without a count.
    int simulated(const std::string& stage) const
    {
        const std::string line = counts(stage);
        return line.rfind("sim=", 0) == 0 ? std::atoi(line.c_str() + 4) : -1;
    }

    double chi2(const std::string& stage) const
    {
        const std::string line = counts(stage);
        const std::size_t at = line.find("Chi2=");
        return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + 5);
    }

    // The concentration cell of L in the step's page and its text editor, from a dump.
    static std::pair<std::string, std::string> cellOfL(const fs::path& dump, int step)
    {
        const std::vector<moxtest::DumpRow> page =
            moxtest::dumpSubtree(moxtest::readDumpRows(dump), fmt::format("Mox_MixstepPanel0{}", step));
        for (std::size_t i = 1; i + 1 < page.size(); ++i)
            if (page[i].cls == "ZUIVarSeries" && page[i - 1].text == "L") return {page[i].name, page[i + 1].name};
        return {};
    }
};

// The mechanism and its constants, k-1 held; a new experiment with its steps; P = 1 and
// L = 0 in the first step; the titrated step selected.
std::string roadSetUp(const Road& road)
{
    std::string lines = fmt::format("type=Mox_NewProject\n@idle\ntype=ZUIShow toZUI=moxExperimentSection\n@idle\n"
                                    "type=ZUISet key=text val='P + L = PL' toZUI=reactionText\n"
                                    "type=Mox_ReactionsChanged text='P + L = PL'\n@idle\ntype=Mox_ReactionsUpdate\n@idle\n"
                                    "type=ZUIVar_EditCallback toZUI=ReactionRate0-0 text={}\n@idle\n"
                                    "type=ZUIVar_EditCallback toZUI=ReactionRate1-0 text=1\n@idle\n"
                                    "type=Mox_RateLinkChanged which=1 selected=1\n@idle\n"
                                    "type=Mox_NewExperiment\n@idle\n",
                                    kRoadStartKon);
    for (int s = 0; s < road.steps; ++s)
        lines += fmt::format("type=Mox_NewMixingStep\n@idle\ntype=ZUIVar_EditCallback toZUI=Mox_MixstepDuration0{} text=100\n@idle\n", s);
    lines += fmt::format("type=Mox_InitialConcEdit ex=0 ic=0 ms=0 val={0} fitUI=1\n@idle\n"
                         "type=Mox_HoldInitialConcFixedChanged fixed=1 exp=0 ms=0 r=0\n@idle\n"
                         "type=Mox_InitialConcEdit ex=0 ic=1 ms=0 val=0 fitUI=1\n@idle\n"
                         "type=Mox_MixingStepSelect which={1} tracemsg='Mox_MixingStepSelect mix {1}'\n@idle\n",
                         kRoadTotalP, road.titratedStep);
    return lines;
}

std::string roadObservableLine() { return "type=Mox_ObservableExpressionChanged which=0 text='PL'\n@idle\n"; }

TEST_F(TitrationRoads, EveryRoadSimulatesFitsTheIsothermAndSimulatesAfterReopening)
{
    const std::vector<Road> roads = {
        {"one step, cell, observable after", 1, 0, false, true, false},
        {"one step, cell, observable before", 1, 0, true, true, false},
        {"one step, series editor, observable after", 1, 0, false, false, false},
        {"one step, incremental", 1, 0, true, true, true},
        {"two steps, second titrated, observable after", 2, 1, false, true, false},
        {"two steps, second titrated, observable before", 2, 1, true, false, false},
        {"two steps, first titrated, observable after", 2, 0, false, false, false},
    };

    std::string table = "time\tPL\n";
    for (int i = 0; i < kRoadPoints; ++i) table += fmt::format("{:.17g}\t{:.17g}\n", roadLigandAt(i), roadBoundAt(roadLigandAt(i), kRoadTrueKd));
    const fs::path data = dir_ / "isotherm.txt";
    testsupport::writeFile(data, table);

    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        std::string before = "@idle\n" + roadSetUp(road);
        if (road.observableFirst) before += roadObservableLine();

        std::string titration;
        if (road.inCell) {
            // The cells carry no names of their own: the same lines build the same widgets.
            const testsupport::Result r = freshRun(before + "@dump " + dumpAt("cells").string() + "\n@quit\n");
            ASSERT_EQ(r.status, 0) << r.err;
            const auto [cell, editor] = cellOfL(dumpAt("cells"), road.titratedStep);
            ASSERT_FALSE(cell.empty());
            titration = "type=ZUIVar_EditCallback text='@0-20,21' fromZUI=" + editor + " toZUI=" + cell + "\n@idle\n";
        } else {
            titration = fmt::format("type=Mox_InitialConcSeriesEdit exp=0 which=1 seriesCount=2 isEquilibrium=1 "
                                    "val0=0 val1={0} start=0 end={0} steps={1}\n@idle\n",
                                    kRoadLigandEnd, kRoadPoints);
        }
        if (road.incremental) titration += "type=Mox_IncrementalTitration exp=0 val=1\n@idle\n";
        if (!road.observableFirst) titration += roadObservableLine();

        const fs::path saved = dir_ / "titration.mec";
        fs::remove(saved);
        const testsupport::Result r =
            freshRun(before + titration + "@dump " + dumpAt("typed").string() + "\n" + importLines(data, 0) +
                "type=Mox_AssignData assignSelected=1 experimentIndex=0 observableIndex=0\n@idle\n@dump " +
                dumpAt("assigned").string() + "\ntype=Mox_PerformModelFit domain=1\n@idle\ntype=Mox_Save filespec='" +
                saved.string() + "'\n@idle\n@quit\n");
        ASSERT_EQ(r.status, 0) << r.err;

        // Every point in every step from the titrated one on; before it, the time course.
        const int titrated = kRoadPoints * (road.steps - road.titratedStep);
        if (road.titratedStep == 0)
            EXPECT_EQ(simulated("typed"), titrated) << counts("typed");
        else
            EXPECT_GT(simulated("typed"), titrated) << counts("typed");
        EXPECT_NE(counts("assigned").find(fmt::format(" data={} ", kRoadPoints)), std::string::npos)
            << counts("assigned");
        // The data against the isotherm of the typed constants, not against nothing.
        const double atStart = roadIsothermSse(1.0 / kRoadStartKon);
        EXPECT_NEAR(chi2("assigned"), atStart, 1e-3 * atStart) << counts("assigned");

        auto read = mox::readProject(saved.string());
        ASSERT_TRUE(read.document.has_value());
        const fitting::FitResults& fit = read.document->results.lastFit;
        ASSERT_TRUE(read.document->results.hasLastFit);
        EXPECT_GT(fit.iterations, 0);
        double kon = 0.0;
        for (const auto& p : fit.parameters)
            if (p.name == "k+1") kon = p.value;
        ASSERT_GT(kon, 0.0);
        EXPECT_NEAR(1.0 / kon, kRoadTrueKd, 0.01 * kRoadTrueKd);

        // Opened again: the fit was not accepted, so the typed constants simulate.
        const testsupport::Result again =
            freshRun("@idle\n@dump " + dumpAt("reopened").string() + "\n@quit\n", {"-f=" + saved.string()});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(simulated("reopened"), simulated("typed")) << counts("reopened");
        EXPECT_NEAR(chi2("reopened"), atStart, 1e-3 * atStart) << counts("reopened");

        // A titration saved with a member that never got the observable (as one typed before
        // its observable was) simulates when opened.
        if (road.steps != 1 || road.observableFirst) continue;
        moxtest::Document older = std::move(*read.document);
        older.model.repository = &older.repository;
        ASSERT_EQ(older.model.experiments.size(), 2u);
        older.model.experiments[1].observables.clear();
        const fs::path olderFile = dir_ / "older.mec";
        ASSERT_TRUE(moxtest::writeProjectFile(olderFile, older));
        const testsupport::Result opened =
            freshRun("@idle\n@dump " + dumpAt("older").string() + "\n@quit\n", {"-f=" + olderFile.string()});
        ASSERT_EQ(opened.status, 0) << opened.err;
        EXPECT_EQ(simulated("older"), kRoadPoints) << counts("older");
        EXPECT_NEAR(chi2("older"), atStart, 1e-3 * atStart) << counts("older");
    }
}

}  // namespace
