// An equilibrium titration typed in the window, as a user makes one: P + L = PL
// with k-1 held, P fixed at 10 uM, L titrated from 0 to 50 uM in 26 points by
// the series editor's message, a binding isotherm imported and assigned to the
// observable PL, the experiment fitted and the project saved. The titration
// must simulate, plot, fit K = k+1 / k-1 to the value a least-squares fit of
// the closed-form isotherm gives, and simulate again after reopening, also
// when its members were stored without the equilibrium flag. Skipped without a
// display.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/series.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;

constexpr double kProtein = 10.0;       // P0, uM
constexpr double kAssociation = 0.2;    // K of the data, 1/uM
constexpr double kStartK = 0.5;         // k+1 typed before the fit; k-1 = 1 is held
constexpr double kLigandEnd = 50.0;     // L0 from 0 to this
constexpr int kTitrationPoints = 26;

// Bound complex at equilibrium: the smaller root of PL^2 - (P0 + L0 + Kd) PL + P0 L0 = 0,
// written without the cancellation of the textbook form.
double boundComplex(double ligand, double association)
{
    const double b = kProtein + ligand + 1.0 / association;
    const double c = kProtein * ligand;
    return 2.0 * c / (b + std::sqrt(b * b - 4.0 * c));
}

double titrantAt(int i) { return kLigandEnd * i / (kTitrationPoints - 1); }

// A deterministic scatter of at most 0.08 uM that moves the best K by 0.2 % off the
// generating one.
double isothermScatter(int i) { return ((i * 5) % 9 - 4) * 0.02; }

std::vector<double> measuredIsotherm()
{
    std::vector<double> y;
    for (int i = 0; i < kTitrationPoints; ++i) y.push_back(boundComplex(titrantAt(i), kAssociation) + isothermScatter(i));
    return y;
}

double isothermSse(const std::vector<double>& y, double association)
{
    double sum = 0.0;
    for (int i = 0; i < kTitrationPoints; ++i) {
        const double r = y[static_cast<std::size_t>(i)] - boundComplex(titrantAt(i), association);
        sum += r * r;
    }
    return sum;
}

// The least-squares K of the isotherm: golden-section search on log K, which the
// one-parameter sum of squares is unimodal in over this bracket.
double leastSquaresAssociation(const std::vector<double>& y)
{
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = std::log(0.01);
    double b = std::log(10.0);
    double c = b - g * (b - a);
    double d = a + g * (b - a);
    while (b - a > 1e-12) {
        if (isothermSse(y, std::exp(c)) < isothermSse(y, std::exp(d)))
            b = d;
        else
            a = c;
        c = b - g * (b - a);
        d = a + g * (b - a);
    }
    return std::exp((a + b) / 2.0);
}

const fitting::FitResults::ParameterResult* fittedParameter(const fitting::FitResults& fit, const std::string& name)
{
    for (const auto& p : fit.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

class TitrationProgram : public moxtest::ImportProgramTest {
protected:
    fs::path dumpAt(const std::string& stage) const { return dir_ / ("dump-" + stage + ".txt"); }

    // The plot's count line of the titration after a dump.
    std::string plotCounts(const std::string& stage) const
    {
        return moxtest::text(moxtest::readDump(dumpAt(stage)), "Mox_ExperimentPlotSSE0");
    }

    // The sum of squares that line shows; -1 without one.
    double plotChi2(const std::string& stage) const
    {
        const std::string line = plotCounts(stage);
        const std::size_t at = line.find("Chi2=");
        return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + 5);
    }

    // Opens the project, lets it simulate and dumps the widgets.
    void reopen(const fs::path& project, const std::string& stage)
    {
        const testsupport::Result r = run("@idle\n@dump " + dumpAt(stage).string() + "\n@quit\n", {"-f=" + project.string()});
        EXPECT_EQ(r.status, 0) << r.err;
    }
};

// The mechanism typed and its constants set, k-1 held; a new experiment of one long
// mixing step observing PL with P = 10; L titrated by what the series editor sends for
// "@0 - 50, 26".
std::string titrationTyped()
{
    return fmt::format("type=Mox_NewProject\n@idle\n"
                       "type=ZUISet key=text val='P + L = PL' toZUI=reactionText\n"
                       "type=Mox_ReactionsChanged text='P + L = PL'\n@idle\ntype=Mox_ReactionsUpdate\n@idle\n"
                       "type=ZUIVar_EditCallback toZUI=ReactionRate0-0 text={0}\n@idle\n"
                       "type=ZUIVar_EditCallback toZUI=ReactionRate1-0 text=1\n@idle\n"
                       "type=Mox_RateLinkChanged which=1 selected=1\n@idle\n"
                       "type=Mox_NewExperiment\n@idle\ntype=Mox_NewMixingStep\n@idle\n"
                       "type=ZUIVar_EditCallback toZUI=Mox_MixstepDuration00 text=100\n@idle\n"
                       "type=Mox_ObservableExpressionChanged which=0 text='PL'\n@idle\n"
                       "type=Mox_InitialConcEdit ex=0 ic=0 ms=0 val={1} fitUI=1\n@idle\n"
                       "type=Mox_HoldInitialConcFixedChanged fixed=1 exp=0 ms=0 r=0\n@idle\n"
                       "type=Mox_InitialConcSeriesEdit exp=0 which=1 seriesCount=2 isEquilibrium=1 val0=0 "
                       "val1={2} start=0 end={2} steps={3}\n@idle\n",
                       kStartK, kProtein, kLigandEnd, kTitrationPoints);
}

TEST_F(TitrationProgram, ATypedTitrationSimulatesFitsTheIsothermAndSimulatesAfterReopening)
{
    const std::vector<double> y = measuredIsotherm();
    std::string table = "time\tPL\n";
    for (int i = 0; i < kTitrationPoints; ++i)
        table += fmt::format("{:.17g}\t{:.17g}\n", titrantAt(i), y[static_cast<std::size_t>(i)]);
    const fs::path data = dir_ / "isotherm.txt";
    testsupport::writeFile(data, table);
    const fs::path saved = dir_ / "titration.mec";

    const std::string script =
        "@idle\n" + titrationTyped() + "@dump " + dumpAt("typed").string() + "\n" + importLines(data, 0) +
        "type=Mox_AssignData assignSelected=1 experimentIndex=0 observableIndex=0\n@idle\n@dump " +
        dumpAt("assigned").string() + "\ntype=Mox_PerformModelFit domain=1\n@idle\ntype=Mox_Save filespec='" +
        saved.string() + "'\n@idle\n@quit\n";
    const testsupport::Result r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(trace().find("PELLAN_SCRIPT line"), std::string::npos) << trace();

    // One simulated point per titrant concentration, before and after the data.
    const std::string points = fmt::format("sim={} ", kTitrationPoints);
    EXPECT_EQ(plotCounts("typed").rfind(points, 0), 0u) << plotCounts("typed");
    EXPECT_EQ(plotCounts("assigned").rfind(fmt::format("{}data={}", points, kTitrationPoints), 0), 0u)
        << plotCounts("assigned");
    // The data against the isotherm of the typed K, not against nothing.
    const double atStart = isothermSse(measuredIsotherm(), kStartK);
    EXPECT_NEAR(plotChi2("assigned"), atStart, 1e-4 * atStart) << plotCounts("assigned");

    auto read = mox::readProject(saved.string());
    ASSERT_TRUE(read.document.has_value());
    const xcore::document::ProjectDocument& document = *read.document;
    ASSERT_EQ(document.model.species.size(), 3u);
    EXPECT_EQ(document.model.species[1], "L");
    ASSERT_EQ(document.model.experiments.size(), 2u);
    EXPECT_TRUE(document.model.experiments[0].metadata.isEquilibrium);

    // Only K moves: k+1 against the held k-1 = 1, and it lands where the isotherm's own
    // least-squares fit does, with the sum of squares of that fit.
    ASSERT_TRUE(document.results.hasLastFit);
    const fitting::FitResults& fit = document.results.lastFit;
    EXPECT_GT(fit.iterations, 0);
    for (const auto& p : fit.parameters) EXPECT_EQ(p.wasFit, p.name == "k+1") << p.name;
    const fitting::FitResults::ParameterResult* k = fittedParameter(fit, "k+1");
    ASSERT_NE(k, nullptr);
    const double reference = leastSquaresAssociation(y);
    ASSERT_GT(std::fabs(reference - kAssociation), 2e-4);
    EXPECT_NEAR(k->value, reference, 1e-4 * reference);
    EXPECT_NEAR(fit.chi2, isothermSse(y, reference), 1e-3 * isothermSse(y, reference));

    // Opened again, the titration simulates; the fit was not accepted, so at the typed K.
    reopen(saved, "reopened");
    EXPECT_EQ(plotCounts("reopened").rfind(points, 0), 0u) << plotCounts("reopened");
    EXPECT_NEAR(plotChi2("reopened"), atStart, 1e-4 * atStart) << plotCounts("reopened");

    // A project whose titration members were saved without the flag simulates too.
    xcore::document::ProjectDocument older = std::move(*read.document);
    older.model.repository = &older.repository;
    older.model.experiments[1].metadata.isEquilibrium = false;
    const fs::path olderFile = dir_ / "older.mec";
    ASSERT_TRUE(moxtest::writeProjectFile(olderFile, older));
    reopen(olderFile, "older");
    EXPECT_EQ(plotCounts("older").rfind(points, 0), 0u) << plotCounts("older");
    EXPECT_NEAR(plotChi2("older"), atStart, 1e-4 * atStart) << plotCounts("older");
}

}  // namespace
