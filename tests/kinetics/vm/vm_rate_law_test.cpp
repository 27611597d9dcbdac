#include "kinetics/vm/vm_rate_law.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kinetics/model/system.h"
#include "kinetics/fixtures/vm_test_models.h"

using kinetics::System;
using kinetics::VMCodeD;
using kinetics::VMContext;
using kinetics::VMLayout;

namespace {

// Parameter count as the simulator sizes it: rates, five environment values, species.
int fullP(const System& system)
{
    return static_cast<int>(system.reactions.size() + 5 + system.species.size());
}

Vec rateConstants(std::size_t count)
{
    Vec k;
    for (std::size_t r = 0; r < count; ++r)
        k.push_back(0.7 + 0.45 * static_cast<double>(r));
    return k;
}

Vec evalJ(const VMCodeD& code, VMContext& context, const Vec& c)
{
    Vec out(c.size() * c.size(), -999.0);
    code.execute_dD_dC(context, c.data(), out.data());
    return out;
}

TEST(VMCodeDTest, RatesMatchHandWrittenMassAction)
{
    struct Case {
        Model model;
        Vec c;
        // dC/dt from the rate constants k and concentrations c.
        std::function<Vec(const Vec&, const Vec&)> rates;
    };
    const std::vector<Model> models = referenceModels();
    const std::vector<Case> cases = {
        {models[0], {1.3, 0.4},
         [](const Vec& k, const Vec& c) {
             const double f = k[0] * c[0] - k[1] * c[1];
             return Vec{-f, f};
         }},
        {models[1], {1.3, 0.4, 2.2},
         [](const Vec& k, const Vec& c) {
             const double f = k[0] * c[0] * c[1] - k[1] * c[2];
             return Vec{-f, -f, f};
         }},
        {models[2], {0.3, 2.5, 0.8, 0.6},
         [](const Vec& k, const Vec& c) {
             const double bind = k[0] * c[0] * c[1] - k[1] * c[2];
             const double turn = k[2] * c[2] - k[3] * c[0] * c[3];
             return Vec{-bind + turn, -bind, bind - turn, turn};
         }},
        {models[3], {1.7, 0.9},
         [](const Vec& k, const Vec& c) {
             const double f = k[0] * c[0] * c[0] - k[1] * c[1];
             return Vec{-2.0 * f, f};
         }},
        {{"AtoB", {"A", "B"}, {step(0, -1, 1, -1)}}, {1.3, 0.4},
         [](const Vec& k, const Vec& c) { return Vec{-k[0] * c[0], k[0] * c[0]}; }},
        {{"BtoAA", {"A", "B"}, {step(1, -1, 0, 0)}}, {1.3, 0.4},
         [](const Vec& k, const Vec& c) { return Vec{2.0 * k[0] * c[1], -k[0] * c[1]}; }},
        {{"ABtoAC", {"A", "B", "C"}, {step(0, 1, 0, 2)}}, {1.3, 0.4, 5.0},
         [](const Vec& k, const Vec& c) {
             return Vec{0.0, -k[0] * c[0] * c[1], k[0] * c[0] * c[1]};
         }},
    };
    for (const Case& tc : cases) {
        const System system = makeSystem(tc.model);
        const int P = fullP(system);
        const Vec k = rateConstants(system.reactions.size());
        const VMCodeD code(system, P, 1);
        VMContext context = junkContext(P, static_cast<int>(system.species.size()), k);
        expectNear(evalD(code, context, tc.c), tc.rates(k, tc.c), 1e-14, tc.model.name);
    }
}

TEST(VMCodeDTest, ConsumedAndProducedInOneReactionCancelExactly)
{
    const System system = makeSystem({"ABtoAC", {"A", "B", "C"}, {step(0, 1, 0, 2)}});
    const VMCodeD code(system, 1, 1);
    VMContext context = junkContext(1, 3, {0.3});
    EXPECT_EQ(evalD(code, context, {1.1, 0.7, 0.2})[0], 0.0);
}

// Central differences of the rate program with respect to each concentration.
Vec finiteDifferenceJacobian(const VMCodeD& code, VMContext& context, const Vec& c)
{
    const std::size_t n = c.size();
    Vec jac(n * n);
    for (std::size_t j = 0; j < n; ++j) {
        const double h = 1e-6 * (1.0 + std::fabs(c[j]));
        Vec up = c;
        Vec down = c;
        up[j] += h;
        down[j] -= h;
        const Vec fu = evalD(code, context, up);
        const Vec fd = evalD(code, context, down);
        for (std::size_t i = 0; i < n; ++i)
            jac[j * n + i] = (fu[i] - fd[i]) / (2.0 * h);
    }
    return jac;
}

TEST(VMCodeDTest, JacobianMatchesFiniteDifferences)
{
    for (const Model& model : referenceModels()) {
        const System system = makeSystem(model);
        const int N = static_cast<int>(system.species.size());
        const int P = fullP(system);
        const Vec k = rateConstants(system.reactions.size());
        const VMCodeD code(system, P, 1);
        VMContext context = junkContext(P, N, k);
        Vec c;
        for (int s = 0; s < N; ++s)
            c.push_back(0.4 + 0.55 * s);
        const Vec expected = finiteDifferenceJacobian(code, context, c);
        expectNear(evalJ(code, context, c), expected, 1e-8, model.name);
    }
}

TEST(VMCodeDTest, HandComputedJacobianEntries)
{
    // A -> B: column A holds -k and +k; column B is zero.
    {
        const System system = makeSystem({"AtoB", {"A", "B"}, {step(0, -1, 1, -1)}});
        const VMCodeD code(system, 1, 1);
        VMContext context = junkContext(1, 2, {0.8});
        EXPECT_EQ(evalJ(code, context, {3.0, 5.0}), (Vec{-0.8, 0.8, 0.0, 0.0}));
    }
    // A + A -> B: d(dA/dt)/dA = -4k[A] as two terms of -2k[A]; dB/dt = k[A]^2.
    {
        const System system = makeSystem({"AAtoB", {"A", "B"}, {step(0, 0, 1, -1)}});
        const VMCodeD code(system, 1, 1);
        VMContext context = junkContext(1, 2, {0.5});
        EXPECT_EQ(evalD(code, context, {3.0, 1.0}), (Vec{-9.0, 4.5}));
        EXPECT_EQ(evalJ(code, context, {3.0, 1.0}), (Vec{-6.0, 3.0, 0.0, 0.0}));
        const int blockA = code.code[static_cast<std::size_t>(code.jacobianTable)];
        EXPECT_EQ(code.code[static_cast<std::size_t>(blockA)], 8);
    }
}

TEST(VMCodeDTest, ProgramLayoutAndTerms)
{
    // A + B = C with P = 2 + 5 + 3 = 10: species registers 16..18, rate constants 6 and 7.
    const System system = makeSystem(referenceModels()[1]);
    const VMCodeD code(system, 10, 1);
    EXPECT_EQ(code.rateTable, 0);
    EXPECT_EQ(code.jacobianTable, 3);
    EXPECT_EQ(code.withJacobian, 1);
    EXPECT_EQ(code.parameterCount, 10);
    EXPECT_EQ(code.speciesCount, 3);
    // Blocks follow the 12 table entries in table order.
    EXPECT_EQ(code.code[0], 12);
    auto block = [&](int entry) {
        const auto start = static_cast<std::size_t>(code.code[static_cast<std::size_t>(entry)]);
        const auto length = static_cast<std::size_t>(code.code[start]);
        return std::vector<int>(code.code.begin() + static_cast<long>(start) + 1,
                                code.code.begin() + static_cast<long>(start + 1 + length));
    };
    for (int e = 1; e < 12; ++e)
        EXPECT_EQ(code.code[static_cast<std::size_t>(e)],
                  code.code[static_cast<std::size_t>(e - 1)] +
                      static_cast<int>(block(e - 1).size()) + 1);
    // dA/dt: consumed by reaction 0 (-1 * k0 * A * B), produced by reaction 1 (+1 * k1 * C * 1).
    EXPECT_EQ(block(0), (std::vector<int>{2, 6, 16, 17, 1, 7, 18, 1}));
    // dC/dt: consumed by reaction 1, produced by reaction 0.
    EXPECT_EQ(block(2), (std::vector<int>{2, 7, 18, 1, 1, 6, 16, 17}));
    // d(dA/dt)/dB = -k0*A; d(dA/dt)/dC = k1 (single reactant: [coef, 1, k, 1]).
    EXPECT_EQ(block(3 + 1 * 3 + 0), (std::vector<int>{2, 6, 16, 1}));
    EXPECT_EQ(block(3 + 2 * 3 + 0), (std::vector<int>{1, 1, 7, 1}));
}

TEST(VMCodeDTest, FixedSpeciesHaveZeroRowsButLiveColumns)
{
    const System system = makeSystem(referenceModels()[2]);  // E + S = ES = E + P
    const int P = fullP(system);
    const Vec k = rateConstants(4);
    const Vec c = {0.3, 2.5, 0.8, 0.6};
    VMCodeD code(system, P, 1);
    VMContext context = junkContext(P, 4, k);
    const Vec freeRates = evalD(code, context, c);
    const Vec freeJac = evalJ(code, context, c);

    code.compile(1, {0, 1});  // S fixed; the short list leaves ES and P free
    ASSERT_EQ(code.fixedSpecies, (std::vector<std::int32_t>{0, 1}));
    const Vec rates = evalD(code, context, c);
    const Vec jac = evalJ(code, context, c);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rates[static_cast<std::size_t>(i)], i == 1 ? 0.0 : freeRates[static_cast<std::size_t>(i)]);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const auto e = static_cast<std::size_t>(j * 4 + i);
            EXPECT_EQ(jac[e], i == 1 ? 0.0 : freeJac[e]) << "row " << i << " col " << j;
        }
    // The column of S is still non-zero: E and ES depend on it.
    EXPECT_NE(jac[1 * 4 + 0], 0.0);

    // Recompiling without flags frees the species again.
    code.compile(1);
    EXPECT_TRUE(code.fixedSpecies.empty());
    EXPECT_EQ(evalD(code, context, c), freeRates);
}

TEST(VMCodeDTest, WithoutJacobianTheTableStaysZero)
{
    const System system = makeSystem(referenceModels()[0]);
    const VMCodeD code(system, 2, 0);
    EXPECT_EQ(code.withJacobian, 0);
    for (std::size_t e = 2; e < 6; ++e)
        EXPECT_EQ(code.code[e], 0);
    VMContext context = junkContext(2, 2, {1.0, 2.0});
    EXPECT_EQ(evalD(code, context, {3.0, 4.0}), (Vec{5.0, -5.0}));
    // Asking anyway yields zeros rather than running table words as blocks.
    EXPECT_EQ(evalJ(code, context, {3.0, 4.0}), Vec(4, 0.0));
}

TEST(VMCodeDTest, NoSpeciesWritesNothing)
{
    const System system;
    const VMCodeD code(system, 0, 1);
    EXPECT_TRUE(code.code.empty());
    VMContext context = junkContext(0, 0, {});
    double out = 42.0;
    code.execute_D(context, nullptr, &out);
    code.execute_dD_dC(context, nullptr, &out);
    EXPECT_EQ(out, 42.0);
}

}  // namespace

// A chain's Jacobian has a few entries per species: its blocks grow with the
// mechanism, while the table of entries alone is N^2.
TEST(VMCodeDTest, JacobianBlocksGrowWithTheMechanism)
{
    const auto blockWords = [](int pairs) {
        Model chain{"chain", {}, {}};
        for (int s = 0; s <= pairs; ++s) chain.species.push_back("S" + std::to_string(s));
        for (int s = 0; s < pairs; ++s) {
            chain.reactions.push_back(step(s, -1, s + 1, -1));
            chain.reactions.push_back(step(s + 1, -1, s, -1));
        }
        const VMCodeD code(makeSystem(chain), 2 * pairs, 1);
        const std::size_t n = static_cast<std::size_t>(pairs + 1);
        return code.code.size() - n * (n + 1);
    };
    const std::size_t small = blockWords(50);
    const std::size_t large = blockWords(400);
    EXPECT_LT(large, small * 9) << small << " words for 50 pairs, " << large << " for 400";
    // Every entry points at a block inside the program, the empty ones at one shared block.
    Model chain{"AtoBtoC", {"A", "B", "C"}, {step(0, -1, 1, -1), step(1, -1, 2, -1)}};
    const VMCodeD code(makeSystem(chain), 2, 1);
    for (std::size_t e = 0; e < 12; ++e) {
        const auto start = static_cast<std::size_t>(code.code[e]);
        ASSERT_GE(start, 12u);
        ASSERT_LT(start + code.code[start], code.code.size());
    }
    VMContext context = junkContext(2, 3, {0.5, 0.25});
    // d(dA/dt)/dA = -k0, d(dB/dt)/dA = k0, d(dB/dt)/dB = -k1, d(dC/dt)/dB = k1; column-major by species.
    EXPECT_EQ(evalJ(code, context, {1.0, 2.0, 3.0}), (Vec{-0.5, 0.5, 0.0, 0.0, -0.25, 0.25, 0.0, 0.0, 0.0}));
}
