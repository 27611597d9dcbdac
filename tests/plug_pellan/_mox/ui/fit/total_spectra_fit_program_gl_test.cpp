// Time-resolved spectra fitted through the program: A -> B -> C seen through three Gaussian
// bands (60 times by 120 wavelengths, deterministic noise of 0.002), imported by the test
// script, their rows dropped onto an observable of the experiment with the messages a drag
// sends, and fitted with "Fit total 3D spectra" on (the whole matrix, the spectra solved by
// linear least squares at every step) or off (the SVD amplitudes). The saved project is read
// back; the constants are held against a variable-projection fit computed here. Skipped
// without a display.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/ui/support/abc_spectra.h"
#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;
using moxtest::ImportProgramTest;

constexpr int kTotalFitTimes = 60;
constexpr int kTotalFitWaves = 120;
constexpr double kTotalFitK1 = 2.0;
constexpr double kTotalFitK2 = 0.4;
// Where the fits start.
constexpr double kStartK1 = 1.5;
constexpr double kStartK2 = 0.3;

double totalFitTimeAt(int t) { return 0.1 * t; }
double totalFitWaveAt(int w) { return 400.0 + 2.5 * w; }

double totalFitBand(int species, double wave)
{
    constexpr double centres[3] = {450.0, 520.0, 580.0};
    constexpr double heights[3] = {1.0, 0.8, 0.6};
    return heights[species] * std::exp(-std::pow((wave - centres[species]) / 30.0, 2));
}

// Absorbance (t, w) at t * kTotalFitWaves + w.
std::vector<double> measuredSpectra()
{
    std::mt19937 random(87);
    std::normal_distribution<double> noise(0.0, 0.002);
    std::vector<double> y(kTotalFitTimes * kTotalFitWaves);
    for (int t = 0; t < kTotalFitTimes; ++t) {
        const auto c = moxtest::abcConcentrations(kTotalFitK1, kTotalFitK2, totalFitTimeAt(t));
        for (int w = 0; w < kTotalFitWaves; ++w) {
            double value = 0.0;
            for (int s = 0; s < 3; ++s) value += c[static_cast<std::size_t>(s)] * totalFitBand(s, totalFitWaveAt(w));
            y[static_cast<std::size_t>(t * kTotalFitWaves + w)] = value + noise(random);
        }
    }
    return y;
}

// The data less their best reconstruction from the closed-form concentrations at (k1, k2):
// the component spectra by linear least squares, wavelength by wavelength.
std::vector<double> projectedResiduals(const std::vector<double>& y, double k1, double k2)
{
    std::vector<double> times(kTotalFitTimes);
    std::vector<std::vector<double>> data(kTotalFitTimes, std::vector<double>(kTotalFitWaves));
    for (int t = 0; t < kTotalFitTimes; ++t) {
        times[static_cast<std::size_t>(t)] = totalFitTimeAt(t);
        for (int w = 0; w < kTotalFitWaves; ++w)
            data[static_cast<std::size_t>(t)][static_cast<std::size_t>(w)] = y[static_cast<std::size_t>(t * kTotalFitWaves + w)];
    }
    const std::vector<std::vector<double>> spectra = moxtest::abcLeastSquaresSpectra(data, times, k1, k2);
    std::vector<double> r(y.size());
    for (int t = 0; t < kTotalFitTimes; ++t) {
        const auto c = moxtest::abcConcentrations(k1, k2, totalFitTimeAt(t));
        for (int w = 0; w < kTotalFitWaves; ++w) {
            const std::size_t at = static_cast<std::size_t>(t * kTotalFitWaves + w);
            const auto wi = static_cast<std::size_t>(w);
            r[at] = y[at] - (c[0] * spectra[0][wi] + c[1] * spectra[1][wi] + c[2] * spectra[2][wi]);
        }
    }
    return r;
}

double sumOfSquares(const std::vector<double>& r)
{
    double s = 0.0;
    for (double v : r) s += v * v;
    return s;
}

struct Constants {
    double k1 = 0.0;
    double k2 = 0.0;
    double sse = 0.0;
};

// Gauss-Newton on the projected residuals over (k1, k2), central differences for the Jacobian.
Constants variableProjectionFit(const std::vector<double>& y)
{
    double k[2] = {kStartK1, kStartK2};
    for (int iteration = 0; iteration < 50; ++iteration) {
        const std::vector<double> r = projectedResiduals(y, k[0], k[1]);
        std::vector<double> jacobian[2];
        for (int p = 0; p < 2; ++p) {
            const double h = 1e-6 * k[p];
            double up[2] = {k[0], k[1]};
            double down[2] = {k[0], k[1]};
            up[p] += h;
            down[p] -= h;
            const std::vector<double> ru = projectedResiduals(y, up[0], up[1]);
            const std::vector<double> rd = projectedResiduals(y, down[0], down[1]);
            jacobian[p].resize(r.size());
            for (std::size_t i = 0; i < r.size(); ++i) jacobian[p][i] = (ru[i] - rd[i]) / (2 * h);
        }
        std::vector<double> normal(4, 0.0);
        std::vector<double> rhs(2, 0.0);
        for (std::size_t i = 0; i < r.size(); ++i) {
            for (int a = 0; a < 2; ++a) {
                rhs[static_cast<std::size_t>(a)] -= jacobian[a][i] * r[i];
                for (int b = 0; b < 2; ++b) normal[static_cast<std::size_t>(a * 2 + b)] += jacobian[a][i] * jacobian[b][i];
            }
        }
        const std::vector<double> step = moxtest::solveSmall(normal, rhs);
        k[0] += step[0];
        k[1] += step[1];
        if (std::fabs(step[0]) < 1e-13 * k[0] && std::fabs(step[1]) < 1e-13 * k[1]) break;
    }
    return {k[0], k[1], sumOfSquares(projectedResiduals(y, k[0], k[1]))};
}

class TotalSpectraFit : public ImportProgramTest {
protected:
    // A = B = C observing A, B and C over 6 s from A = 1; the back reactions held at 0,
    // the forward ones at the start values, nothing else fitted.
    fs::path project()
    {
        return save("abc.mec", {6.0}, [](Document& d) {
            d.model = kinetics::simtest::makeModel("A = B = C", {{6.0}}, {"A", "B", "C"});
            d.model.repository = &d.repository;
            kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
            const double rates[4] = {kStartK1, 0.0, kStartK2, 0.0};
            for (kinetics::ParameterInfo& p : d.model.parameters) {
                if (p.kind != kinetics::ParameterKind::RateConstant) continue;
                p.value = rates[p.reaction];
                if (p.reaction % 2 == 1) p.group = 1;
            }
            for (kinetics::ParameterInfo& p : d.model.experiments[0].parameters) p.fit = false;
            // Steps fine enough that the simulation read between them is the closed form to 1e-7.
            d.model.experiments[0].metadata.integratorErrorTolerance = 1e-12;
        });
    }

    fs::path spectraFile()
    {
        const std::vector<double> y = measuredSpectra();
        std::ostringstream text;
        text.precision(17);
        text << "time/w";
        for (int w = 0; w < kTotalFitWaves; ++w) text << "\t" << totalFitWaveAt(w);
        for (int t = 0; t < kTotalFitTimes; ++t) {
            text << "\n" << totalFitTimeAt(t);
            for (int w = 0; w < kTotalFitWaves; ++w) text << "\t" << y[static_cast<std::size_t>(t * kTotalFitWaves + w)];
        }
        const fs::path file = dir_ / "abc-spectra.txt";
        testsupport::writeFile(file, text.str() + "\n");
        return file;
    }

    // The script lines of a drag of the spectra's row in the data list onto the row of
    // observable 0, as the toolkit sends them: the widgets are named as a first run with
    // the same lines before the drag shows them.
    std::string dragSpectraLines(const std::string& before)
    {
        Dump ignored;
        runDumpAndSave(project(), before, ignored);
        const std::vector<moxtest::DumpRow> rows = moxtest::readDumpRows(dumpFile());
        const auto ancestor = [&](std::size_t at, int levels) {
            const int depth = rows[at].depth - levels;
            while (at > 0 && rows[at].depth != depth) --at;
            return rows[at].name;
        };
        std::string emitter;
        std::string acceptor;
        bool inList = false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].name == "dataList") inList = true;
            // The row's content panel holds its plot and its texts (the file's name first).
            if (inList && emitter.empty() && rows[i].cls == "ZUIText" && rows[i].text == "abc-spectra")
                emitter = ancestor(i, 3);
            if (rows[i].name == "Mox_ExperimentObservablesEdit00") acceptor = ancestor(i, 1);
        }
        EXPECT_FALSE(emitter.empty());
        EXPECT_FALSE(acceptor.empty());
        return "type=Mox_RepoDataDragInitHandler fromZUI=" + emitter + "\n@idle\n" +
               "type=Mox_RepoDataDragAcceptHandler zuiAccept=" + acceptor + " fromZUI=" + emitter +
               " dragAcceptObjectType=repoData dragAcceptObject=0\n" +
               "type=Mox_RepoDataDragEndHandler cancel=0\n@idle\n";
    }

    // The id of the imported spectra's matrix and of the SVD amplitude collection.
    static std::pair<int, int> importedIds(const Document& d)
    {
        int matrix = -1;
        int amplitudes = -1;
        for (const auto& [id, c] : d.repository.spectralCollections)
            if (c.intMetadata.count("idU") && !c.intMetadata.count("spectralBasisSVD") && c.matrixIds.size() == 1)
                matrix = c.matrixIds.front();
        for (const auto& [id, c] : d.repository.collections)
            if (c.intMetadata.count("spectralAmplitudesSVD")) amplitudes = id;
        return {matrix, amplitudes};
    }

    static double fitted(const Document& d, const char* name)
    {
        for (const auto& p : d.results.lastFit.parameters)
            if (p.name == name) return p.value;
        std::string names;
        for (const auto& p : d.results.lastFit.parameters) names += " " + p.name;
        ADD_FAILURE() << "no fitted " << name << " among" << names;
        return 0.0;
    }

    static int fittedCount(const Document& d)
    {
        int n = 0;
        for (const auto& p : d.results.lastFit.parameters) n += p.wasFit ? 1 : 0;
        return n;
    }
};

// The Fit section opened and its switch clicked.
const std::string kTotalOn = "type=ZUIShow toZUI=moxFitSection\n@idle\n" + moxtest::press("fitSpectraTotal3D");
constexpr const char* kFit = "type=Mox_PerformModelFit domain=1\n@idle\n";

TEST_F(TotalSpectraFit, DraggedSpectraAreFittedWholeAsVariableProjectionFitsThem)
{
    const Constants reference = variableProjectionFit(measuredSpectra());
    const std::string imported = importLines(spectraFile(), 1, false);
    const std::string drag = dragSpectraLines(imported);

    Dump dump;
    testsupport::Result result;
    const Document d = runDumpAndSave(project(), imported + drag + kTotalOn + kFit, dump, &result);
    const auto [matrix, amplitudes] = importedIds(d);
    ASSERT_GE(matrix, 0);
    ASSERT_EQ(d.model.experiments.size(), 1u);
    EXPECT_EQ(d.model.experiments[0].metadata.spectralData, matrix);
    EXPECT_EQ(trace().find("attempt to assign invalid datatype"), std::string::npos);
    EXPECT_EQ(trace().find("MessageBox title="), std::string::npos) << trace();

    ASSERT_TRUE(d.results.hasLastFit);
    const fitting::FitResults& fit = d.results.lastFit;
    EXPECT_TRUE(fit.fitSpectra);
    EXPECT_EQ(fittedCount(d), 2);
    // Every absorbance of the matrix is a residual.
    EXPECT_EQ(fit.dof + fittedCount(d), kTotalFitTimes * kTotalFitWaves);
    EXPECT_NEAR(fitted(d, "k+1"), reference.k1, 1e-5 * reference.k1);
    EXPECT_NEAR(fitted(d, "k+2"), reference.k2, 1e-5 * reference.k2);
    EXPECT_NEAR(fit.chi2, reference.sse, 1e-5 * reference.sse);
    EXPECT_NEAR(reference.k1, kTotalFitK1, 0.01 * kTotalFitK1);
    EXPECT_NEAR(reference.k2, kTotalFitK2, 0.01 * kTotalFitK2);
}

// With only the SVD amplitudes assigned, the total fit takes the spectra they were decomposed
// from and fits the whole matrix; switched off, the amplitude fit finds the constants.
TEST_F(TotalSpectraFit, AmplitudesAloneAreFittedWholeThroughTheirSourceOrThroughTheAmplitudes)
{
    const Constants reference = variableProjectionFit(measuredSpectra());
    const std::string imported = importLines(spectraFile(), 1, false);
    Dump ignored;
    const auto [matrix, amplitudes] = importedIds(runDumpAndSave(project(), imported, ignored));
    ASSERT_GE(amplitudes, 0);
    const std::string assigned =
        imported + fmt::format("type=Mox_AssignData experimentIndex=0 observableIndex=0 dataId={}\n@idle\n", amplitudes);

    Dump dump;
    const Document whole = runDumpAndSave(project(), assigned + kTotalOn + kFit, dump);
    ASSERT_TRUE(whole.results.hasLastFit);
    EXPECT_TRUE(whole.results.lastFit.fitSpectra);
    EXPECT_EQ(whole.results.lastFit.dof + fittedCount(whole), kTotalFitTimes * kTotalFitWaves);
    EXPECT_NEAR(fitted(whole, "k+1"), reference.k1, 1e-5 * reference.k1);
    EXPECT_NEAR(fitted(whole, "k+2"), reference.k2, 1e-5 * reference.k2);
    EXPECT_EQ(trace().find("MessageBox title='Cannot Fit Total 3D Spectra'"), std::string::npos) << trace();

    const Document d = runDumpAndSave(project(), assigned + kFit, dump);
    ASSERT_TRUE(d.results.hasLastFit);
    // The amplitudes' points, not the matrix.
    EXPECT_LT(d.results.lastFit.dof + fittedCount(d), kTotalFitTimes * kTotalFitWaves);
    EXPECT_NEAR(fitted(d, "k+1"), reference.k1, 0.01 * reference.k1);
    EXPECT_NEAR(fitted(d, "k+2"), reference.k2, 0.01 * reference.k2);
}

}  // namespace
