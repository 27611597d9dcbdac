// Time-resolved spectra fitted through the program: A -> B -> C seen through three Gaussian
// bands (60 times by 120 wavelengths, deterministic noise of 0.002), imported by the test
// script, their rows dropped onto an observable of the experiment with the messages a drag
// sends, and fitted with "Fit total 3D spectra" on (the whole matrix, the spectra solved by
// linear least squares at every step) or off (the SVD amplitudes). The saved project is read
// back; the constants and sums of squares are held against a variable-projection fit
// computed here, of the matrix or of its SVD amplitudes, and a Varidome run of the whole-matrix
// fit and the shown sums of squares against the same numerics. Skipped without a display.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <fmt/format.h>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/ui/support/abc_spectra.h"
#include "plug_pellan/_mox/ui/support/data_drag_ends.h"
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

// Time by column: the absorbances, or the SVD amplitudes.
using Matrix = std::vector<std::vector<double>>;

std::vector<double> totalFitTimes()
{
    std::vector<double> times(kTotalFitTimes);
    for (int t = 0; t < kTotalFitTimes; ++t) times[static_cast<std::size_t>(t)] = totalFitTimeAt(t);
    return times;
}

Matrix measuredMatrix(const std::vector<double>& y)
{
    Matrix data(kTotalFitTimes, std::vector<double>(kTotalFitWaves));
    for (int t = 0; t < kTotalFitTimes; ++t)
        for (int w = 0; w < kTotalFitWaves; ++w)
            data[static_cast<std::size_t>(t)][static_cast<std::size_t>(w)] = y[static_cast<std::size_t>(t * kTotalFitWaves + w)];
    return data;
}

// The first `components` left singular vectors of the measured matrix, each times its
// singular value (the amplitudes the decomposition assigns): time by component.
Matrix svdAmplitudes(const std::vector<double>& y, std::size_t components)
{
    const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> d(
        y.data(), kTotalFitTimes, kTotalFitWaves);
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(d, Eigen::ComputeThinU);
    Matrix amplitudes(kTotalFitTimes, std::vector<double>(components));
    for (int t = 0; t < kTotalFitTimes; ++t)
        for (std::size_t g = 0; g < components; ++g)
            amplitudes[static_cast<std::size_t>(t)][g] =
                svd.matrixU()(t, static_cast<Eigen::Index>(g)) * svd.singularValues()(static_cast<Eigen::Index>(g));
    return amplitudes;
}

// The data less their best reconstruction from the closed-form concentrations at (k1, k2):
// each column's coefficients of A, B and C by linear least squares.
std::vector<double> projectedResiduals(const Matrix& data, double k1, double k2)
{
    const Matrix spectra = moxtest::abcLeastSquaresSpectra(data, totalFitTimes(), k1, k2);
    std::vector<double> r;
    for (int t = 0; t < kTotalFitTimes; ++t) {
        const auto c = moxtest::abcConcentrations(k1, k2, totalFitTimeAt(t));
        const std::vector<double>& row = data[static_cast<std::size_t>(t)];
        for (std::size_t w = 0; w < row.size(); ++w)
            r.push_back(row[w] - (c[0] * spectra[0][w] + c[1] * spectra[1][w] + c[2] * spectra[2][w]));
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
Constants variableProjectionFit(const Matrix& data)
{
    double k[2] = {kStartK1, kStartK2};
    for (int iteration = 0; iteration < 50; ++iteration) {
        const std::vector<double> r = projectedResiduals(data, k[0], k[1]);
        std::vector<double> jacobian[2];
        for (int p = 0; p < 2; ++p) {
            const double h = 1e-6 * k[p];
            double up[2] = {k[0], k[1]};
            double down[2] = {k[0], k[1]};
            up[p] += h;
            down[p] -= h;
            const std::vector<double> ru = projectedResiduals(data, up[0], up[1]);
            const std::vector<double> rd = projectedResiduals(data, down[0], down[1]);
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
    return {k[0], k[1], sumOfSquares(projectedResiduals(data, k[0], k[1]))};
}

// The whole-matrix SSE with one rate held (`held` 0: k1, 1: k2) and the other refitted from
// `start` (Newton on the projected SSE, central differences): the profile a boundary search
// of the held rate follows.
double profileSse(const Matrix& data, int held, double value, double start)
{
    const auto sse = [&](double free) {
        return sumOfSquares(held == 0 ? projectedResiduals(data, value, free) : projectedResiduals(data, free, value));
    };
    double k = start;
    for (int iteration = 0; iteration < 40; ++iteration) {
        const double h = 1e-4 * k;
        const double mid = sse(k), up = sse(k + h), down = sse(k - h);
        const double curvature = (up - 2 * mid + down) / (h * h);
        if (!(curvature > 0)) break;
        const double step = -(up - down) / (2 * h) / curvature;
        k += step;
        if (std::fabs(step) < 1e-10 * k) break;
    }
    return sse(k);
}

// The imported spectra's collection and matrix, and the SVD amplitude collection.
struct Imported {
    int spectra = -1;
    int matrix = -1;
    int amplitudes = -1;
};

Imported importedIds(const Document& d)
{
    Imported ids;
    for (const auto& [id, c] : d.repository.spectralCollections) {
        if (c.intMetadata.count("idU") && !c.intMetadata.count("spectralBasisSVD") && c.matrixIds.size() == 1) {
            ids.spectra = id;
            ids.matrix = c.matrixIds.front();
        }
    }
    for (const auto& [id, c] : d.repository.collections)
        if (c.intMetadata.count("spectralAmplitudesSVD")) ids.amplitudes = id;
    return ids;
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

    // The script lines of a drag of a collection's row in the data list onto the row of
    // observable 0, as the toolkit sends them, and the ids of the import: the widgets are
    // named as a first run with the same lines before the drag shows them, and `pick`
    // chooses the collection among the ids of that run's project.
    std::pair<std::string, Imported> dragRowLines(const std::string& before, int (*pick)(const Imported&))
    {
        Dump ignored;
        const Imported ids = importedIds(runDumpAndSave(project(), before, ignored));
        const std::string description = fmt::format("DataRepoItemExpDesc{}", pick(ids));
        const auto [emitter, acceptor] = moxtest::dataDragEnds(moxtest::readDumpRows(dumpFile()), description);
        EXPECT_FALSE(emitter.empty()) << description;
        EXPECT_FALSE(acceptor.empty());
        return {"type=Mox_RepoDataDragInitHandler fromZUI=" + emitter + "\n@idle\n" +
                    "type=Mox_RepoDataDragAcceptHandler zuiAccept=" + acceptor + " fromZUI=" + emitter +
                    " dragAcceptObjectType=repoData dragAcceptObject=0\n" +
                    "type=Mox_RepoDataDragEndHandler cancel=0\n@idle\n",
                ids};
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

    // The number a widget of the dump shows after its label ("Total SSE" reads "0.0288 (...)").
    static double shownNumber(const Dump& dump, const char* widget)
    {
        const std::string shown = moxtest::text(dump, widget);
        try {
            return std::stod(shown);
        } catch (const std::exception&) {
            ADD_FAILURE() << widget << " shows no number: \"" << shown << "\"";
            return 0.0;
        }
    }
};

// The Fit section opened and its switch clicked.
const std::string kTotalOn = "type=ZUIShow toZUI=moxFitSection\n@idle\n" + moxtest::press("fitSpectraTotal3D");
constexpr const char* kFit = "type=Mox_PerformModelFit domain=1\n@idle\n";

// The list of the data repository shown with the SVD products: the "SVD" switch of its
// filter clicked and the spectra's row (the first) expanded, as its "+" does.
const std::string kSvdListed = "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                               "type=ZUIShow toZUI=moxRepositorySection\ntype=Mox_PlotsLayout\n@idle\n" +
                               moxtest::press("repoShowSpectraSVD") +
                               "type=ZUIList_ExpanderClicked toZUI=dataList itemId=0\n@idle\n";

int spectraOf(const Imported& ids) { return ids.spectra; }
int amplitudesOf(const Imported& ids) { return ids.amplitudes; }

TEST_F(TotalSpectraFit, DraggedSpectraAreFittedWholeAsVariableProjectionFitsThem)
{
    const Constants reference = variableProjectionFit(measuredMatrix(measuredSpectra()));
    const std::string imported = importLines(spectraFile(), 1, false);
    const std::string drag = dragRowLines(imported, spectraOf).first;

    Dump dump;
    testsupport::Result result;
    // Started with the button: the dropped spectra are data enough to enable it.
    const Document d =
        runDumpAndSave(project(), imported + drag + kTotalOn + moxtest::press("performModelFit1"), dump, &result);
    const Imported ids = importedIds(d);
    ASSERT_GE(ids.matrix, 0);
    ASSERT_EQ(d.model.experiments.size(), 1u);
    EXPECT_EQ(d.model.experiments[0].metadata.spectralData, ids.matrix);
    EXPECT_EQ(trace().find("attempt to assign invalid datatype"), std::string::npos);
    EXPECT_EQ(moxtest::otherBoxThanSpectraAxes(trace()), std::string::npos) << trace();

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

// With only the SVD amplitudes dragged onto the experiment, the total fit takes the spectra
// they were decomposed from and fits the whole matrix; switched off, the amplitude fit
// explains each component's amplitude by the concentrations, its coefficients solved at every
// step, and ends where variable projection on the same amplitudes does.
TEST_F(TotalSpectraFit, AmplitudesAloneAreFittedWholeThroughTheirSourceOrThroughTheAmplitudes)
{
    const std::vector<double> y = measuredSpectra();
    const Constants reference = variableProjectionFit(measuredMatrix(y));
    const std::string listed = importLines(spectraFile(), 1, false) + kSvdListed;
    const auto [drag, ids] = dragRowLines(listed, amplitudesOf);
    ASSERT_GE(ids.amplitudes, 0);
    const std::string assigned = listed + drag;

    Dump dump;
    const Document whole = runDumpAndSave(project(), assigned + kTotalOn + kFit, dump);
    EXPECT_EQ(moxtest::otherBoxThanSpectraAxes(trace()), std::string::npos) << trace();
    ASSERT_TRUE(whole.results.hasLastFit);
    EXPECT_TRUE(whole.results.lastFit.fitSpectra);
    EXPECT_EQ(whole.results.lastFit.dof + fittedCount(whole), kTotalFitTimes * kTotalFitWaves);
    EXPECT_NEAR(fitted(whole, "k+1"), reference.k1, 1e-5 * reference.k1);
    EXPECT_NEAR(fitted(whole, "k+2"), reference.k2, 1e-5 * reference.k2);
    EXPECT_NEAR(whole.results.lastFit.chi2, reference.sse, 1e-5 * reference.sse);

    const Document d = runDumpAndSave(project(), assigned + kFit, dump);
    EXPECT_EQ(moxtest::otherBoxThanSpectraAxes(trace()), std::string::npos) << trace();
    ASSERT_EQ(d.model.experiments.size(), 1u);
    EXPECT_EQ(d.model.experiments[0].metadata.spectralData, ids.matrix);
    // Every component the decomposition kept is ticked, so each has its amplitude observable.
    const std::size_t components = d.repository.collections.at(ids.amplitudes).traceIds.size();
    ASSERT_GE(components, 3u);
    std::size_t transformed = 0;
    for (const std::string& o : d.model.experiments[0].observables) transformed += o.find("svd_") != std::string::npos;
    EXPECT_EQ(transformed, components);

    const Constants amplitudeReference = variableProjectionFit(svdAmplitudes(y, components));
    ASSERT_TRUE(d.results.hasLastFit);
    EXPECT_EQ(fittedCount(d), 2);
    // The amplitudes' points, not the matrix.
    EXPECT_EQ(d.results.lastFit.dof + fittedCount(d), static_cast<int>(components) * kTotalFitTimes);
    EXPECT_NEAR(fitted(d, "k+1"), amplitudeReference.k1, 1e-5 * amplitudeReference.k1);
    EXPECT_NEAR(fitted(d, "k+2"), amplitudeReference.k2, 1e-5 * amplitudeReference.k2);
    EXPECT_NEAR(d.results.lastFit.chi2, amplitudeReference.sse, 1e-5 * amplitudeReference.sse);
    EXPECT_NEAR(amplitudeReference.k1, kTotalFitK1, 0.01 * kTotalFitK1);
    EXPECT_NEAR(amplitudeReference.k2, kTotalFitK2, 0.01 * kTotalFitK2);
}

// Varidome after a whole-matrix fit, accepted, and after the accepted fit was saved and
// reopened: each rate's search holds it at trial values and refits the other with the spectra
// solved at every step, as the fit did. The bounds have width and bracket the fit, the
// baseline's chi2 is the fit's own, and every trial's chi2 is the profile of the whole-matrix
// SSE at its value.
TEST_F(TotalSpectraFit, VaridomeExploresTheWholeMatrixFitAlongItsProfile)
{
    const Matrix data = measuredMatrix(measuredSpectra());
    const Constants reference = variableProjectionFit(data);
    const std::string imported = importLines(spectraFile(), 1, false);
    const std::string fitted = imported + dragRowLines(imported, spectraOf).first + kTotalOn + kFit +
                               moxtest::press("acceptFit");
    const std::string varidome = "type=Mox_computeVaridomeBegin restart=1 gridsample=0\n@idle\n";

    Dump dump;
    const Document accepted = runDumpAndSave(project(), fitted + varidome, dump);
    EXPECT_EQ(moxtest::otherBoxThanSpectraAxes(trace()), std::string::npos) << trace();
    // The accepted fit without its Varidome, opened again.
    runDumpAndSave(project(), fitted, dump);
    const fs::path reopenedProject = dir_ / "accepted.mec";
    fs::copy_file(dir_ / "saved.mec", reopenedProject, fs::copy_options::overwrite_existing);
    const Document reopened = runDumpAndSave(reopenedProject, varidome, dump);
    EXPECT_EQ(moxtest::otherBoxThanSpectraAxes(trace()), std::string::npos) << trace();

    for (const auto& [road, d] : {std::pair<const char*, const Document*>{"after Accept", &accepted},
                                  {"reopened", &reopened}}) {
        SCOPED_TRACE(road);
        const fitting::VaridomeResults& v = d->varidomeResults;
        ASSERT_GE(v.status, 3) << "the boundaries did not complete";
        EXPECT_NEAR(v.minChi2, reference.sse, 1e-4 * reference.sse);
        const double best[2] = {reference.k1, reference.k2};
        const char* names[2] = {"k+1", "k+2"};
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(names[p]);
            ASSERT_TRUE(v.boundaries.count(names[p]));
            const fitting::BoundaryResults& b = v.boundaries.at(names[p]);
            EXPECT_NEAR(b.bestFitValue, best[p], 1e-4 * best[p]);
            EXPECT_LT(b.lowerBound, best[p] * (1 - 1e-3));
            EXPECT_GT(b.upperBound, best[p] * (1 + 1e-3));
            ASSERT_GE(b.trials.size(), 3u);
            for (const fitting::TrialFitResult& t : b.trials) {
                const double held = t.params.at(names[p]);
                if (std::fabs(held - best[p]) < 1e-9 * best[p]) continue;
                const double expected = profileSse(data, p, held, best[1 - p]);
                EXPECT_NEAR(t.chi2, expected, 1e-4 * expected) << "held at " << held;
                EXPECT_LT(t.chi2 / v.minChi2, 1.0 / 0.67 + 1e-9) << "held at " << held;
            }
        }
    }
}

// One fit, one SSE: while the whole-matrix fit awaits Accept and after it, "Total SSE" and the
// experiment plot read the whole-matrix SSE the fit reached, as the results' Chi2 does, and
// say that they sum the whole spectra; with the spectra dropped on the experiment, or only
// their SVD amplitudes (whose own sums the fit does not take).
TEST_F(TotalSpectraFit, TotalSseIsTheWholeMatrixSseBeforeAndAfterAccept)
{
    const Constants reference = variableProjectionFit(measuredMatrix(measuredSpectra()));
    struct Road {
        const char* what;
        bool svdListed;
        int (*pick)(const Imported&);
    };
    for (const Road& road : {Road{"spectra dropped", false, spectraOf}, Road{"amplitudes dropped", true, amplitudesOf}}) {
        SCOPED_TRACE(road.what);
        const std::string before = importLines(spectraFile(), 1, false) + (road.svdListed ? kSvdListed : "");
        const std::string drag = dragRowLines(before, road.pick).first;
        const fs::path pending = dir_ / "pending.txt";

        Dump accepted;
        const Document d = runDumpAndSave(project(),
                                          before + drag + kTotalOn + kFit + "@dump " + pending.string() + "\n" +
                                              moxtest::press("acceptFit"),
                                          accepted);
        ASSERT_TRUE(d.results.hasLastFit);
        EXPECT_NEAR(d.results.lastFit.chi2, reference.sse, 1e-5 * reference.sse);
        const Dump awaiting = moxtest::readDump(pending);
        for (const auto& [when, dump] : {std::pair<const char*, const Dump*>{"awaiting Accept", &awaiting},
                                         {"accepted", &accepted}}) {
            SCOPED_TRACE(when);
            const std::string total = moxtest::text(*dump, "totalSSEValue");
            EXPECT_NEAR(shownNumber(*dump, "totalSSEValue"), reference.sse, 1e-3 * reference.sse) << total;
            EXPECT_NE(total.find(" whole spectra"), std::string::npos) << total;
            // The plot's sum of the experiment, named alike.
            const std::string plot = moxtest::text(*dump, "Mox_ExperimentPlotSSE0");
            const std::size_t at = plot.find("Chi2=");
            ASSERT_NE(at, std::string::npos) << plot;
            EXPECT_NEAR(std::stod(plot.substr(at + 5)), reference.sse, 1e-3 * reference.sse) << plot;
            EXPECT_NE(plot.find(" whole spectra"), std::string::npos) << plot;
        }
    }
}

}  // namespace
