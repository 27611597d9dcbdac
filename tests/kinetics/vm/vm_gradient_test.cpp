#include "kinetics/vm/vm_gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kinetics/model/system.h"
#include "kinetics/vm/vm_rate_law.h"
#include "kinetics/fixtures/vm_test_models.h"

using kinetics::System;
using kinetics::VMCodeD;
using kinetics::VMCodeH;
using kinetics::VMContext;
using kinetics::VMLayout;

namespace {

Vec evalH(const VMCodeH& code, VMContext& context, int k, const Vec& c, const Vec& g)
{
    Vec out(c.size(), -999.0);
    code.execute_H(context, k, c.data(), g.data(), out.data());
    return out;
}

struct JacobianAndTime {
    Vec jacobian;
    Vec time;
};

JacobianAndTime evalDH(const VMCodeH& code, VMContext& context, int k, const Vec& c, const Vec& rates,
                       const Vec& g)
{
    JacobianAndTime r{Vec(c.size() * c.size(), -999.0), Vec(c.size(), -999.0)};
    code.execute_dH_dG(context, k, c.data(), rates.data(), g.data(), r.jacobian.data(), r.time.data());
    return r;
}

// One model with its rate program, gradient program and a shared register file; P holds the
// rate constants, the five environment values and one initial concentration per species.
struct Fixture {
    explicit Fixture(const Model& m)
        : model(m),
          system(makeSystem(m)),
          N(static_cast<int>(m.species.size())),
          R(static_cast<int>(m.reactions.size())),
          P(R + 5 + N),
          rateCode(system, P, 1),
          gradientCode(system, P)
    {
        for (int j = 0; j < P; ++j)
            parameters.push_back(j < R ? 0.6 + 0.35 * j : 1.0 + j);
        context = junkContext(P, N, parameters);
        for (int s = 0; s < N; ++s) {
            c.push_back(0.5 + 0.4 * s);
            g.push_back(0.3 - 0.25 * s);
        }
    }

    Vec rates(const Vec& conc) { return evalD(rateCode, context, conc); }

    Model model;
    System system;
    int N;
    int R;
    int P;
    VMCodeD rateCode;
    VMCodeH gradientCode;
    Vec parameters;
    VMContext context;
    Vec c;
    Vec g;
};

TEST(VMCodeHTest, EquationsMatchFiniteDifferencesOfTheRateProgram)
{
    // dG_k/dt = J G_k + df/dp_k, with J and df/dp_k by central differences of dC/dt.
    for (const Model& model : referenceModels()) {
        Fixture f(model);
        const std::size_t n = static_cast<std::size_t>(f.N);
        Vec jac(n * n);
        for (std::size_t j = 0; j < n; ++j) {
            const double h = 1e-6;
            Vec up = f.c;
            Vec down = f.c;
            up[j] += h;
            down[j] -= h;
            const Vec fu = f.rates(up);
            const Vec fd = f.rates(down);
            for (std::size_t i = 0; i < n; ++i)
                jac[j * n + i] = (fu[i] - fd[i]) / (2.0 * h);
        }
        for (int k = 0; k < f.P; ++k) {
            // df/dp_k: perturb parameter register k. Only rate constants are read.
            Vec explicitTerm(n, 0.0);
            double& reg = f.context.registers[static_cast<std::size_t>(VMLayout::parameter(k))];
            const double saved = reg;
            const double h = 1e-6;
            reg = saved + h;
            const Vec fu = f.rates(f.c);
            reg = saved - h;
            const Vec fd = f.rates(f.c);
            reg = saved;
            for (std::size_t i = 0; i < n; ++i)
                explicitTerm[i] = (fu[i] - fd[i]) / (2.0 * h);

            Vec expected(n);
            for (std::size_t i = 0; i < n; ++i) {
                expected[i] = explicitTerm[i];
                for (std::size_t j = 0; j < n; ++j)
                    expected[i] += jac[j * n + i] * f.g[j];
            }
            expectNear(evalH(f.gradientCode, f.context, k, f.c, f.g), expected, 1e-8,
                       model.name + " k=" + std::to_string(k));
        }
    }
}

TEST(VMCodeHTest, JacobianAndTimeDerivativeMatchFiniteDifferences)
{
    for (const Model& model : referenceModels()) {
        Fixture f(model);
        const std::size_t n = static_cast<std::size_t>(f.N);
        const Vec dCdt = f.rates(f.c);
        for (int k = 0; k < f.P; ++k) {
            const std::string what = model.name + " k=" + std::to_string(k);
            const JacobianAndTime actual = evalDH(f.gradientCode, f.context, k, f.c, dCdt, f.g);

            // The equations are linear in G: differences are exact up to rounding.
            Vec jac(n * n);
            for (std::size_t j = 0; j < n; ++j) {
                Vec up = f.g;
                up[j] += 1.0;
                const Vec hu = evalH(f.gradientCode, f.context, k, f.c, up);
                const Vec h0 = evalH(f.gradientCode, f.context, k, f.c, f.g);
                for (std::size_t i = 0; i < n; ++i)
                    jac[j * n + i] = hu[i] - h0[i];
            }
            expectNear(actual.jacobian, jac, 1e-12, what + " jacobian");

            // Along C(t) = C + t dC/dt with G held: d/dt of the equations at t = 0.
            const double h = 1e-6;
            Vec up = f.c;
            Vec down = f.c;
            for (std::size_t s = 0; s < n; ++s) {
                up[s] += h * dCdt[s];
                down[s] -= h * dCdt[s];
            }
            const Vec hu = evalH(f.gradientCode, f.context, k, up, f.g);
            const Vec hd = evalH(f.gradientCode, f.context, k, down, f.g);
            Vec time(n);
            for (std::size_t i = 0; i < n; ++i)
                time[i] = (hu[i] - hd[i]) / (2.0 * h);
            expectNear(actual.time, time, 1e-8, what + " time");
        }
        // The gradient Jacobian equals the concentration Jacobian.
        Vec jacD(n * n);
        f.rateCode.execute_dD_dC(f.context, f.c.data(), jacD.data());
        EXPECT_EQ(evalDH(f.gradientCode, f.context, 0, f.c, dCdt, f.g).jacobian, jacD) << model.name;
    }
}

TEST(VMCodeHTest, HandComputedEquations)
{
    // A = B with k0 = 2, k1 = 3 at A = 5, B = 7, G = (0.5, -1).
    {
        Fixture f(referenceModels()[0]);
        f.context.registers[6] = 2.0;
        f.context.registers[7] = 3.0;
        const Vec c = {5.0, 7.0};
        const Vec g = {0.5, -1.0};
        // k0: dG_A = -k0 G_A - A + k1 G_B; dG_B = k0 G_A + A - k1 G_B.
        EXPECT_EQ(evalH(f.gradientCode, f.context, 0, c, g), (Vec{-1.0 - 5.0 - 3.0, 1.0 + 5.0 + 3.0}));
        // k1: explicit terms +B and -B.
        EXPECT_EQ(evalH(f.gradientCode, f.context, 1, c, g), (Vec{-1.0 - 3.0 + 7.0, 1.0 + 3.0 - 7.0}));
        // Not a rate constant: J G only.
        EXPECT_EQ(evalH(f.gradientCode, f.context, 4, c, g), (Vec{-4.0, 4.0}));
        EXPECT_EQ(evalH(f.gradientCode, f.context, f.P - 1, c, g), (Vec{-4.0, 4.0}));
    }
    // A + A -> B (k0 = 0.5) at A = 3, G_A = 2: dG_A = -4 k0 A G_A - 2 A^2, dG_B = 2 k0 A G_A + A^2.
    {
        Fixture f({"AAtoB", {"A", "B"}, {step(0, 0, 1, -1)}});
        f.context.registers[6] = 0.5;
        EXPECT_EQ(evalH(f.gradientCode, f.context, 0, {3.0, 1.0}, {2.0, 0.0}),
                  (Vec{-12.0 - 18.0, 6.0 + 9.0}));
        const JacobianAndTime dh = evalDH(f.gradientCode, f.context, 0, {3.0, 1.0}, {0.0, 0.0}, {2.0, 0.0});
        EXPECT_EQ(dh.jacobian[0], -6.0);
        // Two terms of -2 k0 [A] each.
        const auto entry = static_cast<std::size_t>(f.gradientCode.gradientJacobianTable);
        EXPECT_EQ(f.gradientCode.code[static_cast<std::size_t>(f.gradientCode.code[entry])], 8);
    }
    // A + B -> X (reaction 2, k2 = 0.25), row A: time derivative
    // -k2 dA/dt G_B - k2 dB/dt G_A - A dB/dt - dA/dt B.
    {
        Fixture f({"ABtoX", {"A", "B", "X"}, {step(2, -1, 2, -1), step(2, -1, 2, -1), step(0, 1, 2, -1)}});
        f.context.registers[8] = 0.25;
        const Vec c = {2.0, 3.0, 1.0};
        const Vec rates = {0.5, -1.5, 4.0};
        const Vec g = {4.0, 8.0, 1.0};
        const JacobianAndTime dh = evalDH(f.gradientCode, f.context, 2, c, rates, g);
        EXPECT_DOUBLE_EQ(dh.time[0], -0.25 * 0.5 * 8.0 - 0.25 * -1.5 * 4.0 - 2.0 * -1.5 - 0.5 * 3.0);
        EXPECT_DOUBLE_EQ(dh.time[2], -dh.time[0]);
        // dG_A contains -k2 A G_B - k2 B G_A - A B; dG_X contains +A B.
        const Vec h = evalH(f.gradientCode, f.context, 2, c, g);
        EXPECT_DOUBLE_EQ(h[0], -0.25 * 2.0 * 8.0 - 0.25 * 3.0 * 4.0 - 6.0);
        EXPECT_DOUBLE_EQ(h[2], 0.25 * 2.0 * 8.0 + 0.25 * 3.0 * 4.0 + 6.0);
    }
}

TEST(VMCodeHTest, TablesAndGradientBlockRegisters)
{
    Fixture f(referenceModels()[1]);  // N = 3, R = 2, P = 10
    const VMCodeH& code = f.gradientCode;
    // The species' sides serve every parameter, and one Jacobian serves them all: N + N N
    // table entries, not P N (N + 2), so the program grows with the mechanism alone.
    EXPECT_EQ(code.gradientTable, 0);
    EXPECT_EQ(code.gradientJacobianTable, 3);
    EXPECT_EQ(code.gradientTimeTable, 0);
    EXPECT_EQ(code.code[0], 12);
    const VMCodeH wider(f.system, 2 * f.P);
    EXPECT_EQ(wider.code.size(), code.code.size());

    // execute_H loads G into block k and C into the species registers, and nothing else.
    const std::vector<double> before = f.context.registers;
    const int k = 7;
    evalH(code, f.context, k, f.c, f.g);
    for (std::size_t r = 0; r < before.size(); ++r) {
        const int reg = static_cast<int>(r);
        const int s = reg - VMLayout::gradient(f.P, f.N, k, 0);
        const int sc = reg - VMLayout::species(f.P, 0);
        if (s >= 0 && s < f.N)
            EXPECT_EQ(f.context.registers[r], f.g[static_cast<std::size_t>(s)]) << r;
        else if (sc >= 0 && sc < f.N)
            EXPECT_EQ(f.context.registers[r], f.c[static_cast<std::size_t>(sc)]) << r;
        else
            EXPECT_EQ(f.context.registers[r], before[r]) << r;
    }
    // execute_dH_dG also loads the rate registers.
    const Vec rates = {9.0, 8.0, 7.0};
    evalDH(code, f.context, 1, f.c, rates, f.g);
    for (int s = 0; s < f.N; ++s)
        EXPECT_EQ(f.context.registers[static_cast<std::size_t>(VMLayout::rate(f.P, f.N, s))],
                  rates[static_cast<std::size_t>(s)]);
}

TEST(VMCodeHTest, IntegratedGradientMatchesClosedForm)
{
    // A -> B: A(t) = A0 exp(-k t), so dA/dk = -t A0 exp(-k t) and dB/dk = -dA/dk.
    Fixture f({"AtoB", {"A", "B"}, {step(0, -1, 1, -1)}});
    const double k = 0.8;
    const double a0 = 2.0;
    f.context.registers[6] = k;
    Vec c = {a0, 0.0};
    Vec g = {0.0, 0.0};
    const double dt = 1e-3;
    auto add = [](const Vec& x, const Vec& d, double h) {
        Vec y = x;
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] += h * d[i];
        return y;
    };
    // Classical Runge-Kutta on (C, G) to t = 1.
    for (int step = 0; step < 1000; ++step) {
        const Vec c1 = f.rates(c);
        const Vec g1 = evalH(f.gradientCode, f.context, 0, c, g);
        const Vec c2 = f.rates(add(c, c1, dt / 2));
        const Vec g2 = evalH(f.gradientCode, f.context, 0, add(c, c1, dt / 2), add(g, g1, dt / 2));
        const Vec c3 = f.rates(add(c, c2, dt / 2));
        const Vec g3 = evalH(f.gradientCode, f.context, 0, add(c, c2, dt / 2), add(g, g2, dt / 2));
        const Vec c4 = f.rates(add(c, c3, dt));
        const Vec g4 = evalH(f.gradientCode, f.context, 0, add(c, c3, dt), add(g, g3, dt));
        for (std::size_t i = 0; i < 2; ++i) {
            c[i] += dt / 6 * (c1[i] + 2 * c2[i] + 2 * c3[i] + c4[i]);
            g[i] += dt / 6 * (g1[i] + 2 * g2[i] + 2 * g3[i] + g4[i]);
        }
    }
    const double expected = -1.0 * a0 * std::exp(-k * 1.0);
    EXPECT_NEAR(g[0], expected, 1e-10);
    EXPECT_NEAR(g[1], -expected, 1e-10);
}

TEST(VMCodeHTest, NoSpeciesWritesNothing)
{
    const System system;
    const VMCodeH code(system, 5);
    EXPECT_TRUE(code.code.empty());
    EXPECT_EQ(code.gradientJacobianTable, 0);
    VMContext context = junkContext(5, 0, {});
    double out = 42.0;
    code.execute_H(context, 0, nullptr, nullptr, &out);
    code.execute_dH_dG(context, 0, nullptr, nullptr, nullptr, &out, &out);
    EXPECT_EQ(out, 42.0);
}

}  // namespace
