#include "kinetics/vm/vm_observable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/system.h"
#include "kinetics/data/trace.h"

using kinetics::Experiment;
using kinetics::System;
using kinetics::Trace;
using kinetics::VMCodeOC;
using kinetics::VMCodeOD;
using kinetics::VMCodeOG;
using kinetics::VMContext;
using kinetics::VMLayout;
using kinetics::VMOp;

namespace {

using Vec = std::vector<double>;

// Concentrations of A, B, AB, C and the environment values VOLT .. CONC used by the value
// tables.
struct Point {
    double A, B, AB, C;
    double volt, temp, pres, sconc, conc;
};

const Point kPoint{0.7, 1.3, 0.45, 2.1, 11.0, 12.0, 13.0, 14.0, 15.0};

// A + B = AB = C with one experiment whose observables are compiled. Parameters are built
// from `withConstants` (so every symbol in them becomes an observable constant), then the
// experiment's list becomes withConstants followed by `withoutConstants`, whose extra
// symbols therefore resolve to nothing. The state is kPoint, the constant "w" (if any) 0.4.
struct ObservableModel {
    ObservableModel(const std::vector<std::string>& withConstants,
          const std::vector<std::string>& withoutConstants = {})
    {
        EXPECT_TRUE(kinetics::parseReactionsInto("A + B = AB = C", system).empty());
        Experiment e;
        e.id = system.nextExperimentId++;
        kinetics::Mixstep step;
        step.index = e.nextMixstepIndex++;
        step.duration = 1.0;
        e.mixsteps.push_back(step);
        e.observables = withConstants;
        system.experiments.push_back(std::move(e));
        kinetics::distributeParameters(system, kinetics::buildParameters(system));
        for (const std::string& text : withoutConstants)
            experiment().observables.push_back(text);

        R = static_cast<int>(system.reactions.size());
        K = kinetics::countParametersByKind(system, kinetics::ParameterKind::ObservableConstant);
        N = static_cast<int>(system.species.size());
        valueP = R + K + 5;
        fullP = valueP + N;
        parameters.assign(static_cast<std::size_t>(fullP), 0.0);
        for (int r = 0; r < R; ++r)
            parameters[static_cast<std::size_t>(r)] = 0.3 + 0.1 * r;
        for (const kinetics::ParameterInfo& p : system.parameters)
            if (p.kind == kinetics::ParameterKind::ObservableConstant)
                parameters[static_cast<std::size_t>(p.vmIndex)] = p.value;
        for (int s = 0; s < N; ++s)
            parameters[static_cast<std::size_t>(valueP + s)] = 0.9 + s;
        if (kinetics::findParameterByName(system, "w") != nullptr)
            setConstant("w", 0.4);
        setPoint(kPoint);
    }

    Experiment& experiment() { return system.experiments.front(); }

    // Sets the value of a named observable constant in the parameter vector.
    void setConstant(const std::string& name, double value)
    {
        const kinetics::ParameterInfo* p = kinetics::findParameterByName(system, name);
        ASSERT_NE(p, nullptr) << name;
        parameters[static_cast<std::size_t>(p->vmIndex)] = value;
    }

    void setPoint(const Point& x)
    {
        concentrations = {x.A, x.B, x.AB, x.C};
        const double environment[] = {x.volt, x.temp, x.pres, x.sconc, x.conc};
        for (int i = 0; i < 5; ++i)
            parameters[static_cast<std::size_t>(R + K + i)] = environment[i];
    }

    // A register file sized for the full parameter vector, every non-constant register
    // holding junk so that a wrong register shows.
    VMContext context() const
    {
        VMContext c;
        kinetics::prepareVMContext(c, fullP, N);
        for (std::size_t r = VMLayout::kConstantCount; r < c.registers.size(); ++r)
            c.registers[r] = 500.0 + static_cast<double>(r);
        return c;
    }

    Vec values(const VMCodeOC& code, const Vec& c, const Vec& p, const Trace* trace = nullptr) const
    {
        VMContext ctx = context();
        Vec out(experimentObservableCount(), -999.0);
        code.execute_OC(ctx, c.data(), p.data(), out.data(), trace, nullptr);
        return out;
    }

    std::size_t experimentObservableCount() const { return system.experiments.front().observables.size(); }

    System system;
    int R = 0, K = 0, N = 0, valueP = 0, fullP = 0;
    Vec parameters;
    Vec concentrations;
};

struct ValueCase {
    std::string text;
    std::function<double(const Point&)> expected;
};

// Texts the value compiler accepts, with their values written out by hand. The constants
// "2" and "3" are numeric names (their own values); "w" is set to 0.4.
std::vector<ValueCase> acceptedValueCases()
{
    return {
        {"A", [](const Point& x) { return x.A; }},
        {"A+B", [](const Point& x) { return x.A + x.B; }},
        {"A-B-C", [](const Point& x) { return (x.A - x.B) - x.C; }},
        {"A/B/C", [](const Point& x) { return (x.A / x.B) / x.C; }},
        {"A-B+C", [](const Point& x) { return (x.A - x.B) + x.C; }},
        {"A/B*C", [](const Point& x) { return (x.A / x.B) * x.C; }},
        {"-A", [](const Point& x) { return -x.A; }},
        {"A*(-B)", [](const Point& x) { return -x.A * x.B; }},
        {"2*A", [](const Point& x) { return 2.0 * x.A; }},
        {"w*A+3*B", [](const Point& x) { return 0.4 * x.A + 3.0 * x.B; }},
        {"w", [](const Point&) { return 0.4; }},
        {"log(A)", [](const Point& x) { return std::log10(x.A); }},
        {"ln(B)", [](const Point& x) { return std::log(x.B); }},
        {"pow(A)", [](const Point& x) { return std::pow(10.0, x.A); }},
        {"exp(A)", [](const Point& x) { return std::exp(x.A); }},
        {"ln(exp(A))", [](const Point& x) { return x.A; }},
        {"exp(ln(A)+B)", [](const Point& x) { return x.A * std::exp(x.B); }},
        {"w*log(A*B)", [](const Point& x) { return 0.4 * std::log10(x.A * x.B); }},
        {"(A+B)*C", [](const Point& x) { return (x.A + x.B) * x.C; }},
        {"A/(B*C)", [](const Point& x) { return x.A / (x.B * x.C); }},
        {"(A-B)/(C+AB)", [](const Point& x) { return (x.A - x.B) / (x.C + x.AB); }},
        {"[DERIV]A", [](const Point& x) { return x.A; }},
        {">A", [](const Point& x) { return x.A; }},
        {"[DERIV]> A", [](const Point& x) { return x.A; }},
        {" A +\tB\n", [](const Point& x) { return x.A + x.B; }},
        {"A B", [](const Point& x) { return x.AB; }},
        {"VOLT", [](const Point& x) { return x.volt; }},
        {"TEMP", [](const Point& x) { return x.temp; }},
        {"PRES", [](const Point& x) { return x.pres; }},
        {"SCONC", [](const Point& x) { return x.sconc; }},
        {"CONC*A", [](const Point& x) { return x.conc * x.A; }},
        {"A/(B-B)", [](const Point&) { return 0.0; }},  // division by zero gives 0
    };
}

// Texts the value compiler refuses (compiled without parameters for their extra symbols).
const std::vector<std::string> kRefused = {
    "A*-B",        // "A*" has no right operand
    "(A+B)",       // parentheses around the whole text
    "(A)",         //
    "log((A))",    // only one pair is dropped per split
    "A[1e-3]",     // brackets do not shield "-"
    "A[-1]",       //
    "A[x]",        // time neither a number nor "end"
    "A[5",         // no "]"
    "X[5]",        // time reference to a non-species
    "X",           // neither species nor parameter
    "5*A",         // no observable constant named 5
    "xlog(A)",     // a plain, unknown name
    "logA",        //
    "*A",          // empty left operand
    "/A",          //
    "A*",          //
    "A+",          //
    "",            //
    "k+1",         // splits at "+": rate-constant names cannot be written
    "TEMP2",       //
};

std::vector<std::string> texts(const std::vector<ValueCase>& cases)
{
    std::vector<std::string> out;
    for (const ValueCase& c : cases)
        out.push_back(c.text);
    return out;
}

// Central difference of every observable's value along the concentration direction dc
// and, when parameter >= 0, the unit direction of that parameter.
Vec directionalDerivative(const ObservableModel& m, const VMCodeOC& value, const Vec& dc, int parameter)
{
    const double h = 1e-6;
    Vec cPlus = m.concentrations, cMinus = m.concentrations;
    for (std::size_t s = 0; s < dc.size(); ++s) {
        cPlus[s] += h * dc[s];
        cMinus[s] -= h * dc[s];
    }
    Vec pPlus = m.parameters, pMinus = m.parameters;
    if (parameter >= 0) {
        pPlus[static_cast<std::size_t>(parameter)] += h;
        pMinus[static_cast<std::size_t>(parameter)] -= h;
    }
    const Vec fPlus = m.values(value, cPlus, pPlus);
    const Vec fMinus = m.values(value, cMinus, pMinus);
    Vec out(fPlus.size());
    for (std::size_t o = 0; o < out.size(); ++o)
        out[o] = (fPlus[o] - fMinus[o]) / (2 * h);
    return out;
}

}  // namespace

TEST(VMCodeOCTest, AcceptedAndRefusedTextsInOneExperiment)
{
    const std::vector<ValueCase> accepted = acceptedValueCases();
    ObservableModel m(texts(accepted), kRefused);

    VMCodeOC code(m.experiment(), m.system, m.valueP);
    EXPECT_TRUE(code.errors.empty());
    EXPECT_NE(code.compile(), 0);
    ASSERT_EQ(code.errors.size(), accepted.size() + kRefused.size());

    const Vec out = m.values(code, m.concentrations, m.parameters);
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        EXPECT_EQ(code.errors[i], 0) << accepted[i].text;
        EXPECT_TRUE(code.compiled(static_cast<int>(i)));
        EXPECT_NEAR(out[i], accepted[i].expected(kPoint), 1e-12 * (1 + std::fabs(out[i])))
            << accepted[i].text;
    }
    for (std::size_t i = 0; i < kRefused.size(); ++i) {
        const std::size_t a = accepted.size() + i;
        EXPECT_GT(code.errors[a], 0) << kRefused[i];
        EXPECT_FALSE(code.compiled(static_cast<int>(a)));
        // A failed block is stored empty and reads 0.
        EXPECT_EQ(code.code[static_cast<std::size_t>(code.code[a])], 0) << kRefused[i];
        EXPECT_EQ(out[a], 0.0) << kRefused[i];
    }
}

TEST(VMCodeOCTest, ProgramLayoutAndAssociativity)
{
    ObservableModel m({"A-B-C", "X", "-A"});
    m.experiment().observables[1] = "Y";  // unresolvable, between two good blocks
    VMCodeOC code(m.experiment(), m.system, m.valueP);
    EXPECT_NE(code.compile(), 0);
    const int P = m.valueP;
    const int A = VMLayout::species(P, 0), B = VMLayout::species(P, 1), C = VMLayout::species(P, 3);
    const auto push = static_cast<std::int32_t>(VMOp::Push);
    const auto sub = static_cast<std::int32_t>(VMOp::Sub);
    // Table of 3, then (A-B)-C, then the failed block (length 0, its words left behind),
    // then 0-A.
    const std::vector<std::int32_t> firstBlock = {8, push, A, push, B, sub, push, C, sub};
    ASSERT_EQ(code.code[0], 3);
    EXPECT_EQ(std::vector<std::int32_t>(code.code.begin() + 3, code.code.begin() + 12), firstBlock);
    EXPECT_EQ(code.code[1], 12);
    EXPECT_EQ(code.code[12], 0);
    const std::size_t third = static_cast<std::size_t>(code.code[2]);
    EXPECT_EQ(std::vector<std::int32_t>(code.code.begin() + static_cast<long>(third), code.code.end()),
              (std::vector<std::int32_t>{5, push, VMLayout::kZero, push, A, sub}));
    EXPECT_EQ(code.errors, (std::vector<std::int32_t>{0, 1, 0}));

    // Recompiling rebuilds in place.
    m.experiment().observables = {"A"};
    EXPECT_EQ(code.compile(), 0);
    EXPECT_EQ(code.code, (std::vector<std::int32_t>{1, 2, push, A}));
    EXPECT_EQ(code.errors, (std::vector<std::int32_t>{0}));
}

TEST(VMCodeOCTest, SplitterDropsOnePairAroundEachSide)
{
    ObservableModel m({"A"});
    VMCodeOC code(m.experiment(), m.system, m.valueP);
    struct Case {
        std::string text;
        int p;
        std::string left, right;
    };
    const std::vector<Case> cases = {
        {"(A+B)*C", 5, "A+B", "C"},
        {"(A)+(B)", 3, "A", "B"},
        {"(A)+(B)*(C)", 3, "A", "(B)*(C)"},  // "(" of the right side closes early
        {"((A))*B", 5, "(A)", "B"},
        {"-A", 0, "", "A"},
        {"A*", 1, "A", ""},
        {"log(A)", 2, "lo", "A"},
        {"log((A))", 2, "lo", "(A)"},
    };
    for (const Case& c : cases) {
        std::string left = "junk", right = "junk";
        code.splitter(c.text, c.p, left, right);
        EXPECT_EQ(left, c.left) << c.text;
        EXPECT_EQ(right, c.right) << c.text;
    }
}

TEST(VMCodeOCTest, SearchersFindTheRightmostDepthZeroOccurrence)
{
    ObservableModel m({"A"});
    VMCodeOC code(m.experiment(), m.system, m.valueP);
    struct Case {
        std::string text, word;
        int expected;
    };
    const std::vector<Case> cases = {
        {"log(A)*log(B)", "log", 7}, {"log(A)", "log", 0},   {"(log(A))", "log", -1},
        {"xlog(A)", "log", -1},      {"logA", "log", -1},    {"A_log(B)", "log", -1},
        {"2log(A)", "log", -1},      {"A*log", "log", 2},    {"ln(log(A))", "log", -1},
        {"A+ln(B)", "ln", 2},        {"lo", "log", -1},      {"", "log", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(code.parenAwareSearcherStr(c.text, c.word), c.expected) << c.text;
    EXPECT_EQ(code.parenAwareSearcher("A+(B+C)+D", '+'), 7);
    EXPECT_EQ(code.parenAwareSearcher("A+(B+C)", '+'), 1);
    EXPECT_EQ(code.parenAwareSearcher("(A+B)", '+'), -1);
}

TEST(VMCodeOCTest, TimeReferencesReadTheConcentrationTrace)
{
    ObservableModel m({"A[5]", "A[2.5]*B", "A[end]", "A[eNd]", "A[20]", "B[5]+A"});
    // A(t) = 1 + t/2 and B(t) = 3 - t/4 on columns at t = 0..10: exact for linear reads.
    Trace trace(4);
    for (int t = 0; t <= 10; ++t)
        trace.addColumn(t, {1.0 + 0.5 * t, 3.0 - 0.25 * t, 0.0, 0.0});

    VMCodeOC code(m.experiment(), m.system, m.valueP);
    EXPECT_EQ(code.compile(), 0);
    EXPECT_TRUE(code.usesTimeReference);
    const Vec out = m.values(code, m.concentrations, m.parameters, &trace);
    const Vec expected = {3.5, 2.25 * kPoint.B, 6.0, 6.0, 6.0, 1.75 + kPoint.A};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-12) << m.experiment().observables[i];

    // Without a trace a time reference reads 0.
    EXPECT_EQ(m.values(code, m.concentrations, m.parameters)[0], 0.0);

    // Compiling texts without time references clears the flag again.
    m.experiment().observables = {"A"};
    code.compile();
    EXPECT_FALSE(code.usesTimeReference);
}

TEST(VMCodeOCTest, ParameterReadsFlagPushedParameterRegisters)
{
    ObservableModel m({"w*A", "TEMP+q"}, {"X*v"});
    VMCodeOC code(m.experiment(), m.system, m.valueP);
    code.compile();
    const std::vector<std::uint8_t> reads = code.parameterReads();
    ASSERT_EQ(reads.size(), static_cast<std::size_t>(m.valueP));
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(m.valueP), 0);
    expected[static_cast<std::size_t>(kinetics::findParameterByName(m.system, "w")->vmIndex)] = 1;
    expected[static_cast<std::size_t>(kinetics::findParameterByName(m.system, "q")->vmIndex)] = 1;
    expected[static_cast<std::size_t>(m.valueP - 4)] = 1;  // TEMP
    EXPECT_EQ(reads, expected);
}

TEST(VMCodeOCTest, RemoteParameterSlotDoesNotResolve)
{
    // A parameter whose slot lies beyond this code's parameter registers would read a
    // species or rate register.
    ObservableModel m({"w*A"});
    VMCodeOC small(m.experiment(), m.system, kinetics::findParameterByName(m.system, "w")->vmIndex);
    EXPECT_NE(small.compile(), 0);
}

struct AffineCase {
    std::string text;
    Vec coefficients;  // d/dA, d/dB, d/dAB, d/dC at kPoint ("w" = 0.4, CONC = 15)
};

TEST(VMCodeOCTest, SpeciesCoefficientsOfAffineObservablesOnly)
{
    const std::vector<AffineCase> affine = {
        {"A", {1, 0, 0, 0}},
        {"w*A+3*B", {0.4, 3, 0, 0}},
        {"A-B-C", {1, -1, 0, -1}},
        {"-A", {-1, 0, 0, 0}},
        {"(A-AB)/w", {2.5, 0, -2.5, 0}},
        {"CONC*A-C/(w+w)", {15, 0, 0, -1.25}},
        {"exp(w)*B", {0, std::exp(0.4), 0, 0}},
        {"w", {0, 0, 0, 0}},
        {"A/(w-w)", {0, 0, 0, 0}},  // division by zero gives 0
    };
    for (const AffineCase& c : affine) {
        ObservableModel m({c.text});
        VMCodeOC code(m.experiment(), m.system, m.valueP);
        ASSERT_EQ(code.compile(), 0) << c.text;
        VMContext ctx = m.context();
        Vec out;
        ASSERT_TRUE(code.speciesCoefficients(ctx, m.parameters.data(), out)) << c.text;
        ASSERT_EQ(out.size(), 4u) << c.text;
        for (std::size_t s = 0; s < 4; ++s)
            EXPECT_NEAR(out[s], c.coefficients[s], 1e-15 * (1 + std::fabs(c.coefficients[s])))
                << c.text << " species " << s;
    }

    // Not affine; one such observable keeps the whole experiment off the exact path.
    for (const std::string text : {"A*B", "(A+B)*C", "A/B", "w/(A-B)", "log(A)", "A[5]", "A*(-B)",
                                   "exp(ln(A)+B)"}) {
        ObservableModel m({"A", text});
        VMCodeOC code(m.experiment(), m.system, m.valueP);
        code.compile();
        VMContext ctx = m.context();
        Vec out;
        EXPECT_FALSE(code.speciesCoefficients(ctx, m.parameters.data(), out)) << text;
    }
}

// ---- Gradients ----

// Gradient texts: everything the gradient rules cover.
const std::vector<std::string> kGradientTexts = {
    "A", "A+B", "A-B-C", "-A", "w*A", "2*A*B", "A/B", "A/B/C", "w/(A+B)", "(A+B)*C",
    "A*(-B)", "w", "w*w/C", "AB-w*C/A",
};

TEST(VMCodeOGTest, GradientsMatchFiniteDifferencesOfTheValueProgram)
{
    ObservableModel m(kGradientTexts);
    VMCodeOC value(m.experiment(), m.system, m.valueP);
    VMCodeOG gradient(m.experiment(), m.system, m.fullP);
    EXPECT_EQ(value.compile(), 0);
    EXPECT_EQ(gradient.compile(), 0);

    VMContext ctx = m.context();
    // d/dp_j of f(C(p), p) with dC/dp_j = G is the derivative of the value program along
    // (G, e_j).
    for (int j = 0; j < m.fullP; ++j) {
        Vec G(static_cast<std::size_t>(m.N));
        for (int s = 0; s < m.N; ++s)
            G[static_cast<std::size_t>(s)] = 0.2 - 0.15 * s + 0.05 * j;
        const Vec reference = directionalDerivative(m, value, G, j);
        for (std::size_t o = 0; o < kGradientTexts.size(); ++o) {
            double out = -999.0;
            EXPECT_TRUE(gradient.execute_OG(ctx, static_cast<int>(o), j, m.concentrations.data(),
                                            m.parameters.data(), G.data(), &out));
            EXPECT_NEAR(out, reference[o], 1e-6 * (1 + std::fabs(reference[o])))
                << kGradientTexts[o] << " d/dp" << j;
        }
    }
}

TEST(VMCodeOGTest, UnsupportedFormsAreReportedUnavailable)
{
    // Functions, environment keywords and fixed-time reads have no gradient code; their
    // values and time derivatives still compile.
    const std::vector<std::string> texts = {"log(A)", "TEMP", "A*exp(B)", "A[5]", "A[5]*B", "A+B"};
    ObservableModel m(texts);
    VMCodeOG gradient(m.experiment(), m.system, m.fullP);
    EXPECT_NE(gradient.compile(), 0);
    EXPECT_EQ(kinetics::observableCompileErrors(m.experiment(), m.system), 0);

    VMContext ctx = m.context();
    const Vec G(static_cast<std::size_t>(m.N), 1.0);
    const std::vector<bool> available = {false, false, false, false, false, true};
    const std::vector<bool> compiles = {false, false, false, true, true, true};
    for (std::size_t o = 0; o < texts.size(); ++o) {
        EXPECT_EQ(gradient.errors[o] == 0, compiles[o]) << texts[o];
        EXPECT_EQ(gradient.gradientAvailable(static_cast<int>(o)), available[o]) << texts[o];
        double out = -999.0;
        EXPECT_EQ(gradient.execute_OG(ctx, static_cast<int>(o), 0, m.concentrations.data(),
                                      m.parameters.data(), G.data(), &out),
                  available[o])
            << texts[o];
        if (!available[o]) {
            EXPECT_EQ(out, 0.0) << texts[o];
        }
    }
    double out = -999.0;
    EXPECT_FALSE(gradient.execute_OG(ctx, 99, 0, m.concentrations.data(), m.parameters.data(),
                                     G.data(), &out));
    EXPECT_EQ(out, 0.0);
}

// ---- Time derivatives ----

TEST(VMCodeODTest, TimeDerivativesMatchFiniteDifferencesOfTheValueProgram)
{
    std::vector<std::string> texts = {
        "A",        "A*B",        "log(A)",      "ln(B)",        "pow(A)",     "exp(B)",
        "A/B/C",    "w*A-B",      "-A",          "w/(A+B)",      "log(A*B)/C", "exp(ln(A)+B)",
        "TEMP*A",   "VOLT",       "w",           "pow(A-B)*C",   "A B",        "ln(pow(A))",
    };
    ObservableModel m(texts);
    VMCodeOC value(m.experiment(), m.system, m.valueP);
    VMCodeOD derivative(m.experiment(), m.system, m.valueP);
    EXPECT_EQ(value.compile(), 0);
    EXPECT_EQ(derivative.compile(), 0);

    const Vec rates = {-0.3, 0.25, 0.6, -0.45};
    VMContext ctx = m.context();
    Vec out(texts.size(), -999.0);
    derivative.execute_OD(ctx, m.concentrations.data(), m.parameters.data(), rates.data(),
                          out.data());
    // d/dt f(C(t)) is the derivative of the value program along dC/dt.
    const Vec reference = directionalDerivative(m, value, rates, -1);
    for (std::size_t o = 0; o < texts.size(); ++o)
        EXPECT_NEAR(out[o], reference[o], 1e-6 * (1 + std::fabs(reference[o]))) << texts[o];

    // Two written out: d(A*B)/dt = A dB/dt + B dA/dt; d log(A)/dt = (dA/dt)/(A ln 10).
    EXPECT_NEAR(out[1], kPoint.A * rates[1] + kPoint.B * rates[0], 1e-14);
    EXPECT_NEAR(out[2], rates[0] / (kPoint.A * std::log(10.0)), 1e-14);
}

TEST(VMCodeODTest, FixedTimeReadsDoNotMove)
{
    ObservableModel m({"A[5]", "A[5]*B", "X[5]"});
    Trace trace(4);
    for (int t = 0; t <= 10; ++t)
        trace.addColumn(t, {1.0 + 0.5 * t, 3.0, 0.0, 0.0});
    VMCodeOD derivative(m.experiment(), m.system, m.valueP);
    // X[5] only adds its resolution error here; its value still fails.
    EXPECT_EQ(derivative.compile(), 0);
    const Vec rates = {-0.3, 0.25, 0.6, -0.45};
    VMContext ctx = m.context();
    Vec out(3, -999.0);
    derivative.execute_OD(ctx, m.concentrations.data(), m.parameters.data(), rates.data(),
                          out.data(), &trace);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[1], 3.5 * rates[1], 1e-14);  // A(5) dB/dt
    EXPECT_EQ(out[2], 0.0);
}

// ---- Compile checks without a simulator ----

TEST(ObservableCompileErrorsTest, FlagsPerObservable)
{
    ObservableModel m({"A+B", "TEMP", "log(A)"}, {"X", "X[5]", "A*-B"});
    const std::vector<int> flags = kinetics::observableCompileErrorFlags(m.experiment(), m.system);
    ASSERT_EQ(flags.size(), 6u);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 0);
    EXPECT_NE(flags[3], 0);
    EXPECT_NE(flags[4], 0);
    EXPECT_NE(flags[5], 0);
    EXPECT_NE(kinetics::observableCompileErrors(m.experiment(), m.system), 0);

    m.experiment().observables.resize(3);
    EXPECT_EQ(kinetics::observableCompileErrors(m.experiment(), m.system), 0);
    m.experiment().observables.clear();
    EXPECT_TRUE(kinetics::observableCompileErrorFlags(m.experiment(), m.system).empty());
}
