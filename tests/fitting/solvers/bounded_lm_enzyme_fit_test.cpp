// Modern fits of E + S = ES = E + P to three noisy traces of P, on two problems:
// one whose constants the data fix well, and one with a small k-2 and a k+1
// that the data tie to k-1. Each fit must land on the least-squares minimum,
// judged by an independent integration of the mass-action equations (classic
// Runge-Kutta at a fine fixed step): the residual vector is orthogonal to the
// derivative along every ln k, and a fit from a start ten times off reaches
// the same sum of squares. It must also take no more residual and Jacobian
// evaluations than the iteration takes on these data now.

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/config/solver_settings.h"
#include "fitting/driver/run_fit.h"
#include "fitting/results/fit_results.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/fixtures/simulator_fixture.h"

namespace {

constexpr int kExperiments = 3;
constexpr int kPoints = 200;
constexpr int kSubsteps = 100;  // Runge-Kutta steps between two measured times
using Rates = std::array<double, 4>;  // k+1, k-1, k+2, k-2
const char* const kRateNames[] = {"k+1", "k-1", "k+2", "k-2"};

struct EnzymeCase {
    const char* name;
    double e0;
    std::array<double, kExperiments> s0;
    double duration;
    Rates truth;
    Rates start;
    Rates farStart;
    unsigned seed;
    int residuals;  // the most residual evaluations a fit from `start` may take
    int jacobians;
};

void PrintTo(const EnzymeCase& c, std::ostream* os) { *os << c.name; }

double time(const EnzymeCase& c, int j) { return c.duration * j / (kPoints - 1); }

// P at the measured times of experiment e.
std::vector<double> product(const EnzymeCase& c, int e, const Rates& k)
{
    using State = std::array<double, 4>;  // E, S, ES, P
    auto rate = [&](const State& y) {
        const double bind = k[0] * y[0] * y[1] - k[1] * y[2];
        const double turn = k[2] * y[2] - k[3] * y[0] * y[3];
        return State{-bind + turn, -bind, bind - turn, turn};
    };
    State y{c.e0, c.s0[static_cast<std::size_t>(e)], 0.0, 0.0};
    std::vector<double> p{0.0};
    const double h = time(c, 1) / kSubsteps;
    for (int j = 1; j < kPoints; ++j) {
        for (int s = 0; s < kSubsteps; ++s) {
            auto at = [&](const State& d, double f) {
                State z;
                for (std::size_t i = 0; i < 4; ++i) z[i] = y[i] + f * d[i];
                return z;
            };
            const State a = rate(y);
            const State b = rate(at(a, h / 2));
            const State d = rate(at(b, h / 2));
            const State g = rate(at(d, h));
            for (std::size_t i = 0; i < 4; ++i) y[i] += h / 6 * (a[i] + 2 * b[i] + 2 * d[i] + g[i]);
        }
        p.push_back(y[3]);
    }
    return p;
}

// Each experiment's P at the truth with Gaussian noise of 1 % of its largest value.
std::vector<std::vector<double>> measured(const EnzymeCase& c)
{
    std::mt19937 rng(c.seed);
    std::vector<std::vector<double>> data;
    for (int e = 0; e < kExperiments; ++e) {
        std::vector<double> p = product(c, e, c.truth);
        std::normal_distribution<double> noise(0.0, 0.01 * *std::max_element(p.begin(), p.end()));
        for (double& v : p) v += noise(rng);
        data.push_back(std::move(p));
    }
    return data;
}

std::vector<double> residuals(const EnzymeCase& c, const std::vector<std::vector<double>>& data, const Rates& k)
{
    std::vector<double> r;
    for (int e = 0; e < kExperiments; ++e) {
        const std::vector<double> p = product(c, e, k);
        for (int j = 0; j < kPoints; ++j)
            r.push_back(p[static_cast<std::size_t>(j)] - data[static_cast<std::size_t>(e)][static_cast<std::size_t>(j)]);
    }
    return r;
}

double squares(const std::vector<double>& r) { return std::inner_product(r.begin(), r.end(), r.begin(), 0.0); }

// Not movable: the model refers to the repository.
struct EnzymeFit {
    explicit EnzymeFit(const EnzymeCase& c) : data(measured(c))
    {
        model = kinetics::simtest::makeModel("E + S = ES\nES = E + P", {{c.duration}, {c.duration}, {c.duration}},
                                             {"P"});
        for (int e = 0; e < kExperiments; ++e) {
            kinetics::simtest::setInitial(model, e, 0, {{"E", c.e0}, {"S", c.s0[static_cast<std::size_t>(e)]}});
            kinetics::Experiment& x = model.experiments[static_cast<std::size_t>(e)];
            for (kinetics::ParameterInfo& p : x.parameters)
                if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
            x.metadata.integratorErrorTolerance = 1e-8;
            x.metadata.fitObservables[0] = true;
            kinetics::Trace trace(1);
            for (int j = 0; j < kPoints; ++j)
                trace.addColumn(time(c, j), {data[static_cast<std::size_t>(e)][static_cast<std::size_t>(j)]});
            x.mixsteps[0].dataRefs.resize(1);
            x.mixsteps[0].dataRefs[0].traceId = repository.add(std::move(trace));
        }
        model.repository = &repository;
    }
    EnzymeFit(const EnzymeFit&) = delete;
    EnzymeFit& operator=(const EnzymeFit&) = delete;

    // A Modern fit from `start` at the shipped solver settings.
    fitting::FitResults fit(const Rates& start)
    {
        for (int r = 0; r < 4; ++r) kinetics::simtest::setRate(model, r, start[static_cast<std::size_t>(r)]);
        fitting::SolverSettings settings;
        settings.fitSolver = 1;
        fitting::FitConfig config =
            fitting::withSolverSettings(fitting::FitConfig{}, settings, fitting::FitConfig::Global, 0);
        config.function = 18;
        config.data = 2;
        return fitting::runFit(config, model, std::nullopt, fitting::FitRunContext{});
    }

    static Rates fitted(const fitting::FitResults& r)
    {
        Rates k;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto* p = r.parameterByName(kRateNames[i]);
            k[i] = p != nullptr ? p->value : std::nan("");
        }
        return k;
    }

    std::vector<std::vector<double>> data;
    kinetics::TraceRepository repository;
    kinetics::System model;
};

class BoundedLmEnzymeFit : public ::testing::TestWithParam<EnzymeCase> {};

TEST_P(BoundedLmEnzymeFit, ReachesTheMinimumWithinItsEvaluations)
{
    const EnzymeCase& c = GetParam();
    EnzymeFit f(c);
    const fitting::FitResults usual = f.fit(c.start);
    SCOPED_TRACE(usual.stopReasonDetail);
    ASSERT_EQ(usual.stopReason, fitting::FitResults::StopReason::Converged);
    const Rates k = EnzymeFit::fitted(usual);

    EXPECT_LE(usual.funcEvals, c.residuals);
    EXPECT_LE(usual.jacEvals, c.jacobians);

    // Stationary: the cosine between the residuals and each ln k direction
    // (central differences) is at the level the integrations allow.
    const std::vector<double> r = residuals(c, f.data, k);
    const double sse = squares(r);
    EXPECT_NEAR(usual.chi2, sse, 1e-7 * sse);
    constexpr double h = 1e-4;
    for (std::size_t i = 0; i < 4; ++i) {
        Rates up = k, down = k;
        up[i] *= std::exp(h);
        down[i] *= std::exp(-h);
        const std::vector<double> ru = residuals(c, f.data, up), rd = residuals(c, f.data, down);
        double dot = 0.0, norm = 0.0;
        for (std::size_t j = 0; j < r.size(); ++j) {
            const double d = (ru[j] - rd[j]) / (2 * h);
            dot += d * r[j];
            norm += d * d;
        }
        EXPECT_LT(std::fabs(dot) / std::sqrt(norm * sse), 2e-5) << kRateNames[i];
    }

    // The truth within the noise: four of the fit's standard errors.
    for (std::size_t i = 0; i < 4; ++i) {
        const auto* p = usual.parameterByName(kRateNames[i]);
        ASSERT_TRUE(p != nullptr && p->errorAvailable) << kRateNames[i];
        EXPECT_LT(std::fabs(p->value - c.truth[i]), 4.0 * p->error) << kRateNames[i];
    }

    // The same minimum from ten times off.
    const fitting::FitResults far = f.fit(c.farStart);
    EXPECT_NEAR(squares(residuals(c, f.data, EnzymeFit::fitted(far))), sse, 5e-9 * sse);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, BoundedLmEnzymeFit,
    ::testing::Values(EnzymeCase{"WellDetermined", 1.0, {2.0, 5.0, 10.0}, 10.0, {2.0, 1.0, 1.5, 0.3},
                                 {4.0, 0.5, 0.75, 0.6}, {20.0, 0.1, 15.0, 0.03}, 20261216, 7, 6},
                      EnzymeCase{"SmallReverseRate", 0.5, {0.5, 1.0, 2.0}, 20.0, {10.0, 2.0, 1.0, 0.1},
                                 {5.0, 4.0, 2.0, 0.05}, {100.0, 0.2, 10.0, 0.01}, 6, 11, 9}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
