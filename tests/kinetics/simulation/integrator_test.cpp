/*
 * Runs the integrator on small reaction systems and compares its traces with closed forms,
 * reference values and central differences. Reaction text is compiled into a Model, an Integrator
 * is built on the model's programs, and integrate() fills a Trace with one column per stored time;
 * sensitivities go to the trace inside a SensitivityRun. The integrator holds plain pointers to
 * those programs, so the model has to outlive it. An interval that starts at time 0 begins the
 * trace afresh, while a later start appends to what is there, so the tests of later intervals
 * depend on the columns already present. Result codes, tolerance defaults, the step limit and
 * moving an integrator are pinned as well.
 */
#include "kinetics/simulation/integrator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/system.h"
#include "kinetics/vm/vm_gradient.h"
#include "kinetics/vm/vm_rate_law.h"

using kinetics::IntegrateResult;
using kinetics::Integrator;
using kinetics::SensitivityRun;
using kinetics::Trace;

namespace {

using Vec = std::vector<double>;

// A model from reaction text with its compiled programs and a parameter vector laid out as
// the simulator does: rate constants, five environment values, initial concentrations.
class Model {
public:
    // Rates are given per direction, forward before reverse, so "A = B" takes {kf, kr}. Entries of
    // the parameter vector that are not given stay 0, including the initial concentrations, which
    // the tests pass separately as c0.
    Model(std::string_view text, const Vec& rates)
    {
        const kinetics::ParseResult parsed = kinetics::parseReactions(text);
        EXPECT_TRUE(parsed.errors.empty()) << text;
        system.species = parsed.species;
        system.reactions = parsed.reactions;
        N = static_cast<int>(system.species.size());
        R = static_cast<int>(system.reactions.size());
        // With two rate constants and two species this is 2 + 5 + 2 = 9. Both programs are
        // compiled for this length, so it must be known before them.
        P = R + 5 + N;
        parameters.assign(static_cast<std::size_t>(P), 0.0);
        // Rates beyond R would land in the environment values that follow the rate constants.
        EXPECT_LE(rates.size(), static_cast<std::size_t>(R));
        std::copy(rates.begin(), rates.end(), parameters.begin());
        codeD = std::make_unique<kinetics::VMCodeD>(system, P, 1);
        codeH = std::make_unique<kinetics::VMCodeH>(system, P);
    }
    // Integrators point at the programs owned here. Deleting the copy operations also suppresses
    // the implicit moves, so a model stays where it was built.
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // The returned integrator borrows both programs and is valid only as long as this model.
    Integrator integrator(double atolScale = 1e-10, double rtol = 1e-10) const
    {
        return Integrator(codeD.get(), atolScale, rtol, codeH.get());
    }

    kinetics::System system;
    int N = 0;
    int R = 0;
    int P = 0;
    Vec parameters;
    std::unique_ptr<kinetics::VMCodeD> codeD;
    std::unique_ptr<kinetics::VMCodeH> codeH;
};

Vec column(const Trace& trace, std::size_t c)
{
    Vec v;
    for (std::size_t r = 0; r < trace.rowCount(); ++r)
        v.push_back(trace.getData(c, r));
    return v;
}

// Needs at least one column: on an empty trace the unsigned count minus 1 would wrap around.
Vec lastColumn(const Trace& trace)
{
    return column(trace, trace.columnCount() - 1);
}

// Fits a trace of a single interval only. Where a second interval is appended, the boundary time
// appears twice and the strict comparison would fail.
void expectStrictlyIncreasingTimes(const Trace& trace)
{
    for (std::size_t c = 1; c < trace.columnCount(); ++c)
        EXPECT_LT(trace.getTime(c - 1), trace.getTime(c)) << "column " << c;
}

// Sensitivities to the given rate constants (negative: none), all starting at 0 with scale 1.
SensitivityRun sensitivityRun(std::size_t species, std::vector<std::int32_t> parameters = {0})
{
    SensitivityRun run;
    // One block of species values per parameter: the sensitivity of species s to entry p of the
    // list is at p * species + s.
    run.initial.assign(parameters.size() * species, 0.0);
    run.scales.assign(parameters.size(), 1.0);
    // Moved last, because the two sizes above are read from the list.
    run.parameters = std::move(parameters);
    return run;
}

// One concentration integration from t0 to t1.
IntegrateResult integrate(Integrator& integrator, const Vec& c0, const Vec& parameters, double t0,
                          double t1, Trace& out, SensitivityRun* run = nullptr,
                          const int* fixed = nullptr, double threshold = 0.0)
{
    // The end time goes before the trace and the start time after it, unlike in this helper's own
    // parameter list. A null fixed array holds no species, and a null run integrates
    // concentrations only.
    return integrator.integrateD(c0.data(), parameters.data(), t1, out, t0, threshold, fixed, run);
}

// Final concentrations of a whole integration over [0, t1].
Vec finalConcentrations(const Model& model, const Vec& parameters, const Vec& c0, double t1)
{
    // Tight tolerances keep integration noise out of the difference quotients: errors near 1e-12
    // in two runs, divided by 2h = 2e-4 for a value of 1, add only about 1e-8.
    Integrator integrator = model.integrator(1e-12, 1e-12);
    Trace out;
    EXPECT_EQ(integrate(integrator, c0, parameters, 0.0, t1, out),
              IntegrateResult::Done);
    return lastColumn(out);
}

// Checks values and stored derivatives at every column, not just at the end, so an error in an
// intermediate column shows up too.
TEST(Integrator, ClosedFormKinetics)
{
    struct Case {
        std::string text;
        Vec rates;
        Vec c0;
        double t1;
        // Exact concentrations and their time derivatives at t.
        std::function<Vec(double)> exact;
        std::function<Vec(double)> exactRates;
    };
    const double k = 2.0;
    // The second case starts from 1.0 + 0.3 = 1.3 in total, so A relaxes to 0.5 * 1.3 / 2.5 = 0.26
    // at the rate kf + kr = 2.5.
    const double kf = 2.0, kr = 0.5, total = 1.3, aeq = kr * total / (kf + kr);
    // The two constants must differ, since the closed form for B divides by k2 - k1.
    const double k1 = 3.0, k2 = 1.0;
    const double kb = 4.0;
    const std::vector<Case> cases = {
        {"A = B", {k, 0.0}, {1.0, 0.0}, 3.0,
         [&](double t) { return Vec{std::exp(-k * t), 1.0 - std::exp(-k * t)}; },
         [&](double t) { return Vec{-k * std::exp(-k * t), k * std::exp(-k * t)}; }},
        {"A = B", {kf, kr}, {1.0, 0.3}, 4.0,
         [&](double t) {
             const double a = aeq + (1.0 - aeq) * std::exp(-(kf + kr) * t);
             return Vec{a, total - a};
         },
         [&](double t) {
             const double da = -(kf + kr) * (1.0 - aeq) * std::exp(-(kf + kr) * t);
             return Vec{da, -da};
         }},
        {"A = B = C", {k1, 0.0, k2, 0.0}, {1.0, 0.0, 0.0}, 6.0,
         [&](double t) {
             const double a = std::exp(-k1 * t);
             const double b = k1 / (k2 - k1) * (std::exp(-k1 * t) - std::exp(-k2 * t));
             return Vec{a, b, 1.0 - a - b};
         },
         [&](double t) {
             const double da = -k1 * std::exp(-k1 * t);
             const double b = k1 / (k2 - k1) * (std::exp(-k1 * t) - std::exp(-k2 * t));
             // B gains what A loses, k1 * a = -da, and loses k2 * b to C.
             const double db = -da - k2 * b;
             return Vec{da, db, k2 * b};
         }},
        // Second order with equal starting amounts: A = A0 / (1 + k A0 t).
        {"A + B = C", {kb, 0.0}, {1.0, 1.0, 0.0}, 5.0,
         [&](double t) {
             const double a = 1.0 / (1.0 + kb * t);
             return Vec{a, a, 1.0 - a};
         },
         [&](double t) {
             const double a = 1.0 / (1.0 + kb * t);
             return Vec{-kb * a * a, -kb * a * a, kb * a * a};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Model model(c.text, c.rates);
        Integrator integrator = model.integrator(1e-10, 1e-9);
        Trace out;
        const IntegrateResult result = integrate(integrator, c.c0, model.parameters, 0.0, c.t1, out);
        EXPECT_EQ(result, IntegrateResult::Done);
        ASSERT_EQ(out.rowCount(), c.c0.size());
        ASSERT_GT(out.columnCount(), 10u);
        EXPECT_EQ(out.getTime(0), 0.0);
        // Exact equality: the last step has to land on the end time itself, not merely close to
        // it.
        EXPECT_EQ(out.getLastTime(), c.t1);
        expectStrictlyIncreasingTimes(out);
        for (std::size_t col = 0; col < out.columnCount(); ++col) {
            const double t = out.getTime(col);
            const Vec exact = c.exact(t);
            const Vec rates = c.exactRates(t);
            for (std::size_t s = 0; s < c.c0.size(); ++s) {
                EXPECT_NEAR(out.getData(col, s), exact[s], 1e-7) << "t " << t << " species " << s;
                // The bound grows with the rate, because an error in a concentration is multiplied
                // by the rate constants when the derivative is formed.
                EXPECT_NEAR(out.getDerivative(col, s), rates[s], 1e-6 * (1.0 + std::fabs(rates[s])))
                    << "t " << t << " species " << s;
            }
        }
        EXPECT_DOUBLE_EQ(integrator.getTime(), c.t1);
    }
}

// A stiff system whose rate constants span nine orders of magnitude, integrated in two intervals
// with the second started from the end of the first.
TEST(Integrator, RobertsonMatchesReferenceValues)
{
    // A -> B (0.04), B + B -> C + B (3e7), B + C -> A + C (1e4).
    const Model model("A = B\nB + B = C + B\nB + C = A + C", {0.04, 0.0, 3e7, 0.0, 1e4, 0.0});
    const Vec c0 = {1.0, 0.0, 0.0};
    Integrator integrator = model.integrator(1e-12, 1e-8);
    Trace out;

    // Reference at t = 40 (Hairer and Wanner): 0.7158270687193, 9.185534764557e-6, 0.2841637457366.
    ASSERT_EQ(integrate(integrator, c0, model.parameters, 0.0, 40.0, out),
              IntegrateResult::Done);
    Vec at40 = lastColumn(out);
    EXPECT_NEAR(at40[0], 0.7158270687193, 1e-6);
    // The factors amount to a relative bound of 1e-4, about 9e-10 absolute; the 1e-6 used for A
    // and C would accept a B that is wrong by a tenth of its value.
    EXPECT_NEAR(at40[1], 9.185534764557e-6, 1e-6 * 9.185534764557e-6 * 100);
    EXPECT_NEAR(at40[2], 0.2841637457366, 1e-6);

    // Continue from there to t = 4e10 (reference of the SUNDIALS example set):
    // 5.2083495894337328e-08, 2.0833399429795671e-13, 9.9999994791629776e-01.
    ASSERT_EQ(integrate(integrator, at40, model.parameters, 40.0, 4e10, out),
              IntegrateResult::Done);
    const Vec end = lastColumn(out);
    // A relative bound of 0.1 %, about 5e-11 absolute, since A has nearly vanished by now.
    EXPECT_NEAR(end[0], 5.2083495894337328e-08, 1e-3 * 5.2e-8);
    EXPECT_NEAR(end[2], 9.9999994791629776e-01, 1e-9);
    // Each of the three reactions turns as many molecules into as many, so the sum keeps its
    // starting value 1 much more closely than the single species are known.
    EXPECT_NEAR(end[0] + end[1] + end[2], 1.0, 1e-12);
    EXPECT_EQ(out.getLastTime(), 4e10);
}

TEST(Integrator, HeldSpeciesStaysExactlyConstantInsideSteps)
{
    // A -> B with A held at 1: B grows linearly, B(t) = k t, and dB/dk = t.
    const Model model("A = B", {1.0, 0.0});
    const Vec c0 = {1.0, 0.0};
    // One flag per species, in species order; nonzero holds the species.
    const std::vector<int> fixed = {1, 0};
    SensitivityRun run = sensitivityRun(2);
    Integrator integrator = model.integrator(1e-9, 1e-9);
    Trace out;
    ASSERT_EQ(integrate(integrator, c0, model.parameters, 0.0, 1.0, out, &run, fixed.data()),
              IntegrateResult::Done);
    ASSERT_GT(out.columnCount(), 2u);
    for (std::size_t col = 0; col < out.columnCount(); ++col) {
        const double t = out.getTime(col);
        // Compared exactly: a held species must not pick up even rounding or solver error.
        EXPECT_EQ(out.getData(col, 0), 1.0) << "t " << t;
        EXPECT_NEAR(out.getData(col, 1), t, 1e-8) << "t " << t;
        // The zero rate is required of the columns after the start, not of the start column.
        if (col > 0) {
            EXPECT_EQ(out.getDerivative(col, 0), 0.0) << "t " << t;
        }
    }
    EXPECT_NEAR(lastColumn(out)[1], 1.0, 1e-8);

    const Trace& s = run.sensitivityTrace;
    ASSERT_EQ(s.columnCount(), out.columnCount());
    for (std::size_t col = 0; col < s.columnCount(); ++col) {
        EXPECT_EQ(s.getTime(col), out.getTime(col));
        // A held species does not respond to k, so its sensitivity stays at the initial 0.
        EXPECT_EQ(s.getData(col, 0), 0.0);
        EXPECT_NEAR(s.getData(col, 1), s.getTime(col), 1e-7);
    }

    // Without the flag the same call follows free first-order decay.
    Trace free;
    // The flags belong to one call and must not linger in the integrator: with A free again, B
    // reaches 1 - exp(-1) = 0.632 instead of 1.
    ASSERT_EQ(integrate(integrator, c0, model.parameters, 0.0, 1.0, free),
              IntegrateResult::Done);
    EXPECT_NEAR(lastColumn(free)[1], 1.0 - std::exp(-1.0), 1e-8);
}

TEST(Integrator, ForwardSensitivitiesMatchFiniteDifferences)
{
    // Reversible chain with a bimolecular step; sensitivities to three rate constants and to
    // the initial concentration of A (reaction index -1, seeded with dA0/dA0 = 1).
    const Model model("A + B = C = D", {1.5, 0.4, 0.8, 0.3});
    const Vec c0 = {1.0, 0.7, 0.1, 0.0};
    const double t1 = 3.0;
    const std::size_t n = c0.size();
    SensitivityRun run = sensitivityRun(n, {0, 1, 3, -1});
    // Block 3 belongs to the entry -1 and row 0 in it is A. The other blocks start at 0 because
    // the starting state does not depend on the rate constants.
    run.initial[3 * n + 0] = 1.0;
    Integrator integrator = model.integrator(1e-10, 1e-9);
    Trace out;
    ASSERT_EQ(integrate(integrator, c0, model.parameters, 0.0, t1, out, &run),
              IntegrateResult::Done);
    ASSERT_EQ(run.sensitivityTrace.rowCount(), 4 * n);
    ASSERT_EQ(run.sensitivityTrace.columnCount(), out.columnCount());
    EXPECT_EQ(run.sensitivityTrace.getLastTime(), t1);
    const Vec sensitivities = lastColumn(run.sensitivityTrace);

    // Takes a position in run.parameters, shifts that rate constant, or A's starting value when
    // the entry is negative, by h to either side, and integrates the whole interval twice.
    auto centralDifference = [&](int p, std::size_t s) {
        Vec params = model.parameters;
        Vec start = c0;
        // Refers into the local copies, so the model and c0 stay unchanged for the next call.
        double& x = run.parameters[static_cast<std::size_t>(p)] >= 0
                        ? params[static_cast<std::size_t>(run.parameters[static_cast<std::size_t>(p)])]
                        : start[0];
        const double x0 = x;
        // Relative to the value, which therefore must not be 0: 1.5 gives h = 1.5e-4 and 0.3 gives
        // 3e-5.
        const double h = 1e-4 * x0;
        x = x0 + h;
        const double up = finalConcentrations(model, params, start, t1)[s];
        x = x0 - h;
        const double down = finalConcentrations(model, params, start, t1)[s];
        return (up - down) / (2.0 * h);
    };
    for (int p = 0; p < 4; ++p) {
        for (std::size_t s = 0; s < n; ++s) {
            const double fd = centralDifference(p, s);
            EXPECT_NEAR(sensitivities[static_cast<std::size_t>(p) * n + s], fd, 1e-5 * (1.0 + std::fabs(fd)))
                << "parameter " << p << " species " << s;
        }
    }
}

// Solves for one rate constant at a time after the concentrations are known, reading them from
// their finished trace, whereas a SensitivityRun is carried along with them.
TEST(Integrator, GradientEquationsMatchFiniteDifferences)
{
    const Model model("A + B = C = D", {1.5, 0.4, 0.8, 0.3});
    const Vec c0 = {1.0, 0.7, 0.1, 0.0};
    const double t1 = 3.0;
    const std::size_t n = c0.size();
    Integrator integrator = model.integrator(1e-10, 1e-10);
    Trace concentrations;
    ASSERT_EQ(integrate(integrator, c0, model.parameters, 0.0, t1, concentrations),
              IntegrateResult::Done);
    // The gradient run chooses its own steps and needs concentrations between the stored columns,
    // so the fit comes first.
    concentrations.polyFit();

    // Indices 0 and 2 are the forward constants of the two steps, 1.5 and 0.8.
    for (const int k : {0, 2}) {
        SCOPED_TRACE(k);
        const Vec g0 = {0.0, 0.0, 0.0, 0.0};
        Trace gradient;
        integrator.integrateH(k, g0.data(), model.parameters.data(), t1, concentrations, gradient);
        // After the run the integrator is back in its idle state, with no gradient parameter and
        // no pointer left to the caller's trace.
        EXPECT_EQ(integrator.gradientParameter, -1);
        EXPECT_EQ(integrator.concentrationTrace, nullptr);
        ASSERT_EQ(gradient.rowCount(), n);
        ASSERT_GT(gradient.columnCount(), 2u);
        EXPECT_EQ(gradient.getTime(0), 0.0);
        EXPECT_EQ(column(gradient, 0), g0);
        EXPECT_EQ(gradient.getLastTime(), t1);

        Vec up = model.parameters, down = model.parameters;
        const double h = 1e-4 * model.parameters[static_cast<std::size_t>(k)];
        up[static_cast<std::size_t>(k)] += h;
        down[static_cast<std::size_t>(k)] -= h;
        const Vec cu = finalConcentrations(model, up, c0, t1);
        const Vec cd = finalConcentrations(model, down, c0, t1);
        const Vec g = lastColumn(gradient);
        for (std::size_t s = 0; s < n; ++s) {
            const double fd = (cu[s] - cd[s]) / (2.0 * h);
            EXPECT_NEAR(g[s], fd, 1e-4 * (1.0 + std::fabs(fd))) << "species " << s;
        }
    }
}

TEST(Integrator, ConsecutiveIntervalsAppendAfterDilution)
{
    const double k = 1.5;
    const Model model("A = B", {k, 0.0});
    const Vec c0 = {1.0, 0.0};
    Integrator integrator = model.integrator(1e-10, 1e-10);
    Trace out;
    ASSERT_EQ(integrate(integrator, c0, model.parameters, 0.0, 1.0, out),
              IntegrateResult::Done);
    // Also the index at which the next interval's start column will be stored.
    const std::size_t firstColumns = out.columnCount();

    const Vec added = {0.2, 0.0};
    Vec c1(2);
    // Scales the integrator's current end state by 0.5 and adds the new amounts, so it must run
    // before the next integration replaces that state. A becomes 0.5 * 0.2231 + 0.2 = 0.3116.
    integrator.getDilutedC(0.5, added.data(), c1.data());
    const double a1 = 0.5 * std::exp(-k) + 0.2;
    EXPECT_NEAR(c1[0], a1, 1e-9);
    EXPECT_NEAR(c1[1], 0.5 * (1.0 - std::exp(-k)), 1e-9);

    ASSERT_EQ(integrate(integrator, c1, model.parameters, 1.0, 2.0, out),
              IntegrateResult::Done);
    // Two columns at the boundary: the end of the first interval and the diluted start.
    EXPECT_EQ(out.getTime(firstColumns - 1), 1.0);
    EXPECT_EQ(out.getTime(firstColumns), 1.0);
    EXPECT_EQ(column(out, firstColumns), c1);
    EXPECT_EQ(out.getLastTime(), 2.0);
    EXPECT_NEAR(lastColumn(out)[0], a1 * std::exp(-k), 1e-8);
    EXPECT_NEAR(lastColumn(out)[0] + lastColumn(out)[1], c1[0] + c1[1], 1e-12);

    // A start time of 0 starts the trace afresh.
    ASSERT_EQ(integrate(integrator, c0, model.parameters, 0.0, 1.0, out),
              IntegrateResult::Done);
    // The same inputs give the same steps, so the count matches the first run; appending would
    // have left more columns.
    EXPECT_EQ(out.columnCount(), firstColumns);
}

TEST(Integrator, ToleranceDefaultsAndStepLimit)
{
    const Model model("A = B", {1.0, 0.5});
    // Tolerances of 0 select the default of 1e-7 for both.
    Integrator integrator(model.codeD.get(), 0.0, 0.0, model.codeH.get());
    EXPECT_EQ(integrator.atolScale, 1e-7);
    EXPECT_EQ(integrator.rtol, 1e-7);
    EXPECT_EQ(integrator.getTime(), 0.0);
    EXPECT_EQ(integrator.getC(), nullptr);
    EXPECT_EQ(integrator.getMinStepSize(), 0.0);
    EXPECT_EQ(integrator.gradientParameter, -1);
    EXPECT_EQ(integrator.context.registers.size(), kinetics::VMLayout::count(model.P, model.N));

    Trace out;
    const Vec nothing = {0.0, -1.0};
    ASSERT_EQ(integrate(integrator, nothing, model.parameters, 0.0, 1.0, out),
              IntegrateResult::Done);
    // The absolute tolerance is atolScale times the largest starting concentration. With 0 and -1
    // there is no positive one, and the floor of ten times the double epsilon applies instead of
    // 0.
    EXPECT_EQ(integrator.solver->atol, 2.220446049250313e-15);

    const Vec c0 = {2.0, 0.5};
    // Limits a step to a tenth of the window: 0.1 * (7 - 2) = 0.5.
    integrator.maxStepFraction = 0.1;
    Trace limited(2);
    ASSERT_EQ(integrate(integrator, c0, model.parameters, 2.0, 7.0, limited),
              IntegrateResult::Done);
    EXPECT_EQ(integrator.solver->atol, 2.0 * 1e-7);
    EXPECT_EQ(limited.getTime(0), 2.0);
    // At least 5 / 0.5 = 10 steps, plus the start column.
    EXPECT_GE(limited.columnCount(), 11u);
    for (std::size_t c = 1; c < limited.columnCount(); ++c)
        EXPECT_LE(limited.getTime(c) - limited.getTime(c - 1), 0.5 * (1.0 + 1e-12)) << "column " << c;
}

TEST(Integrator, ResultCodes)
{
    const Model model("A = B", {1.0, 0.5});
    const Vec c0 = {1.0, 0.0};
    // A NaN rate constant spoils every step the solver tries, so it keeps shrinking the step until
    // it underflows.
    Vec broken = model.parameters;
    broken[0] = std::numeric_limits<double>::quiet_NaN();

    {
        SCOPED_TRACE("Interrupted on the 256th poll");
        Integrator integrator = model.integrator();
        // Forces at least 1000 steps, so that the run is still going when the 256th poll comes.
        integrator.maxStepFraction = 1e-3;
        integrator.interruptCheck = [] { return true; };
        Trace out;
        EXPECT_EQ(integrate(integrator, c0, model.parameters, 0.0, 1.0, out),
                  IntegrateResult::Interrupted);
        // The callback returns true from its first call on, yet the start column and 255 steps are
        // stored: it is consulted only on every 256th poll.
        EXPECT_EQ(out.columnCount(), 256u);
    }
    {
        SCOPED_TRACE("Stopped below the step threshold");
        Integrator integrator = model.integrator();
        Trace out;
        EXPECT_EQ(integrate(integrator, c0, model.parameters, 0.0, 1.0, out, nullptr, nullptr, 10.0),
                  IntegrateResult::Stopped);
        // A threshold of 10 exceeds any step possible in a window of 1, so the run ends after its
        // first step.
        EXPECT_EQ(out.columnCount(), 2u);
    }
    {
        SCOPED_TRACE("Underflow from time 0 is not retried");
        Integrator integrator = model.integrator();
        Trace out;
        EXPECT_EQ(integrate(integrator, c0, broken, 0.0, 1.0, out),
                  IntegrateResult::StepUnderflow);
        // At start time 0 absolute and local time are the same, so a second attempt would gain
        // nothing; only the start column remains.
        EXPECT_EQ(out.columnCount(), 1u);
    }
    {
        SCOPED_TRACE("Underflow that the local-time integration cannot end");
        Integrator integrator = model.integrator();
        Trace out;
        ASSERT_EQ(integrate(integrator, c0, model.parameters, 0.0, 1.0, out),
                  IntegrateResult::Done);
        const std::size_t before = out.columnCount();
        SensitivityRun run = sensitivityRun(2);
        // The failing interval starts at 1, so its sensitivities are appended, and the trace needs
        // an earlier column to append to.
        run.sensitivityTrace = Trace(2);
        run.sensitivityTrace.addColumn(0.0, {0.0, 0.0});
        EXPECT_EQ(integrate(integrator, c0, broken, 1.0, 2.0, out, &run),
                  IntegrateResult::StepUnderflow);
        // The earlier interval plus one start column of the failed one.
        EXPECT_EQ(out.columnCount(), before + 1);
        EXPECT_EQ(out.getLastTime(), 1.0);
        EXPECT_EQ(run.sensitivityTrace.columnCount(), 2u);
        EXPECT_EQ(integrator.sensitivityRun, &run);
    }
    {
        SCOPED_TRACE("Solver statuses");
        // Statuses 2, 3 and 5 have results of their own; 4 and 1 both count as failures.
        EXPECT_EQ(kinetics::integrateResultOf(2), IntegrateResult::Done);
        EXPECT_EQ(kinetics::integrateResultOf(3), IntegrateResult::StepUnderflow);
        EXPECT_EQ(kinetics::integrateResultOf(4), IntegrateResult::Failed);
        EXPECT_EQ(kinetics::integrateResultOf(5), IntegrateResult::Interrupted);
        EXPECT_EQ(kinetics::integrateResultOf(1), IntegrateResult::Failed);
    }
}

TEST(Integrator, UnderflowFarFromTimeZeroIsIntegratedInLocalTime)
{
    // A fast second-order step far from time 0: steps that resolve it are below the spacing of
    // doubles near t0, so only the integration in local time gets through.
    const double k = 1e9;
    // Doubles near 1e10 are about 1.9e-6 apart, while the reaction starts on a time scale of 1 /
    // (k * A0) = 1e-9.
    const double t0 = 1e10;
    const double t1 = t0 + 1.0;
    const Model model("A + B = C", {k, 0.0});
    const Vec c0 = {1.0, 1.0, 0.0};
    SensitivityRun run = sensitivityRun(3);
    // The scale matches the size of k; dA/dk itself ends near -1e-18.
    run.scales = {1e9};
    run.sensitivityTrace = Trace(3);
    run.sensitivityTrace.addColumn(0.0, {0.0, 0.0, 0.0});
    Integrator integrator = model.integrator(1e-15, 1e-8);
    Trace out(3);
    // Both traces start with a column from an earlier time, so this interval's start becomes
    // column 1.
    out.addColumn(0.0, c0, {0.0, 0.0, 0.0});

    ASSERT_EQ(integrate(integrator, c0, model.parameters, t0, t1, out, &run),
              IntegrateResult::DoneInLocalTime);
    EXPECT_EQ(integrator.sensitivityRun, &run);
    ASSERT_GE(out.columnCount(), 3u);
    EXPECT_EQ(out.getTime(1), t0);
    EXPECT_EQ(column(out, 1), c0);
    EXPECT_EQ(out.getLastTime(), t1);
    // Local steps shorter than the spacing near t0 would fall on the same absolute time, so the
    // stored columns must still differ after the conversion.
    for (std::size_t c = 2; c < out.columnCount(); ++c)
        EXPECT_LT(out.getTime(c - 1), out.getTime(c)) << "column " << c;
    const double a = 1.0 / (1.0 + k);
    EXPECT_NEAR(lastColumn(out)[0], a, 1e-6 * a);
    EXPECT_NEAR(lastColumn(out)[2], 1.0 - a, 1e-9);

    // The sensitivity columns follow the same times; dA/dk = -t / (1 + k t)^2.
    ASSERT_EQ(run.sensitivityTrace.columnCount(), out.columnCount());
    for (std::size_t c = 1; c < out.columnCount(); ++c)
        EXPECT_EQ(run.sensitivityTrace.getTime(c), out.getTime(c));
    const double dadk = -1.0 / ((1.0 + k) * (1.0 + k));
    EXPECT_NEAR(lastColumn(run.sensitivityTrace)[0], dadk, 1e-4 * std::fabs(dadk));
}

TEST(Integrator, SingleStepAcrossAWindow)
{
    // Equilibrium of A = B with K = 2 reached within a long window in one stepD call.
    const Model model("A = B", {2.0, 1.0});
    const Vec c0 = {1.0, 0.0};
    Integrator integrator = model.integrator(1e-6, 1e-6);
    Trace out;
    // Sets the solver up and writes the start column; stepD can advance only after this.
    integrator.prepareD(c0.data(), model.parameters.data(), 100.0, out, 0.0, nullptr);
    ASSERT_EQ(out.columnCount(), 1u);
    EXPECT_EQ(integrator.stepD(100.0, out), 0);
    ASSERT_EQ(out.columnCount(), 2u);
    EXPECT_EQ(out.getTime(1), 100.0);
    // The system relaxes at 2 + 1 = 3 per second, so after 100 s nothing is left of the start and
    // A is 1 / (1 + 2).
    EXPECT_NEAR(out.getData(1, 0), 1.0 / 3.0, 1e-6);
    EXPECT_NEAR(out.getData(1, 1), 2.0 / 3.0, 1e-6);

    integrator.setC(0, 0.25);
    EXPECT_EQ(integrator.getC()[0], 0.25);
}

TEST(Integrator, MovedIntegratorKeepsWorking)
{
    const double k = 2.0;
    const Model model("A = B", {k, 0.0});
    const Vec c0 = {1.0, 0.0};
    SensitivityRun run = sensitivityRun(2);
    Integrator source = model.integrator();
    Trace out;
    // Prepared before the moves, so that a solver with a run in progress is what gets handed over.
    source.prepareD(c0.data(), model.parameters.data(), 1.0, out, 0.0, &run);

    Integrator moved(std::move(source));
    // The source gives up its solver and programs, leaving a single owner of the solver.
    EXPECT_EQ(source.solver, nullptr);
    EXPECT_EQ(source.codeD, nullptr);
    EXPECT_EQ(source.speciesCount, 0);
    Integrator target = model.integrator();
    // The target already has a solver of its own, which the assignment must replace with the
    // prepared one.
    target = std::move(moved);
    // Continues without a second prepareD, so the starting state, end time and parameters must
    // have come along through both moves.
    ASSERT_EQ(target.evolveD(c0.data(), nullptr, &run, out, 0.0), IntegrateResult::Done);
    EXPECT_NEAR(lastColumn(out)[0], std::exp(-k), 1e-8);
    // dA/dk = -t exp(-k t).
    EXPECT_NEAR(lastColumn(run.sensitivityTrace)[0], -std::exp(-k), 1e-7);
}

}  // namespace
