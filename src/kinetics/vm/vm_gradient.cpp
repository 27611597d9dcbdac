#include "kinetics/vm/vm_gradient.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "kinetics/model/system.h"
#include "kinetics/vm/vm_rate_law.h"

namespace kinetics {

VMCodeH::VMCodeH(const System& sys, int P) : VMCode(sys, P)
{
    compile();
}

VMCodeH::~VMCodeH() = default;

// A reaction side in the program: its coefficient register, its reaction, how many
// reactants the reaction has and which.
namespace {
constexpr int kSideWords = 5;

// out[i] = the sum that side(words, sum) adds up over the sides of species i.
template <typename Side>
void sumOverSides(const std::vector<std::int32_t>& code, int table, int N, double* out, Side&& side)
{
    for (int i = 0; i < N; ++i) {
        const std::int32_t* p = code.data() + code[static_cast<std::size_t>(table + i)];
        const std::int32_t* end = p + 1 + kSideWords * p[0];
        double sum = 0.0;
        for (++p; p < end; p += kSideWords)
            side(p, sum);
        out[i] = sum;
    }
}
}  // namespace

void VMCodeH::compile()
{
    const int N = speciesCount;
    const int P = std::max(parameterCount, 0);
    const std::vector<Reaction>& reactions = system->reactions;
    const std::size_t NN = static_cast<std::size_t>(N) * static_cast<std::size_t>(N);

    // The equations of every G_k share the sides of each species (the parameter k only
    // picks the gradient registers and the explicit terms of its own reaction), so the
    // program holds them once: it grows with the mechanism, not with P times it.
    resetCode(static_cast<std::size_t>(N) + NN);
    gradientTable = 0;
    gradientJacobianTable = N;
    gradientTimeTable = 0;
    if (N == 0)
        return;

    // The sides species i stands on, in reaction order, the reactant side of a reaction
    // before its product side.
    std::vector<std::vector<std::array<std::int32_t, kSideWords>>> sidesOf(static_cast<std::size_t>(N));
    for (std::size_t r = 0; r < reactions.size(); ++r) {
        const Reaction& reaction = reactions[r];
        const MassActionReactants x = massActionReactants(reaction);
        const std::array<std::int32_t, 3> shape = {static_cast<std::int32_t>(r), x.count,
                                                   x.count > 0 ? x.species[0] : -1};
        // A species twice on one side has that side once.
        auto add = [&](int s0, int s1, int coefficient) {
            for (const int s : {s0, s1 == s0 ? -1 : s1}) {
                if (s < 0 || s >= N) continue;
                sidesOf[static_cast<std::size_t>(s)].push_back(
                    {coefficient, shape[0], shape[1], shape[2], x.count > 1 ? x.species[1] : -1});
            }
        };
        add(reaction.reactant0, reaction.reactant1, massActionConsumptionRegister(reaction));
        add(reaction.product0, reaction.product1, massActionProductionRegister(reaction));
    }

    // Species blocks: the side count, then the sides.
    for (int i = 0; i < N; ++i) {
        const auto& sides = sidesOf[static_cast<std::size_t>(i)];
        code[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(code.size());
        code.push_back(static_cast<std::int32_t>(sides.size()));
        for (const auto& side : sides) code.insert(code.end(), side.begin(), side.end());
    }

    // Jacobian with respect to G_k, the same for every k. Only the species a reaction of
    // species i consumes have a term in column j; the other entries share one empty block.
    const std::size_t jacobianStart = static_cast<std::size_t>(gradientJacobianTable);
    const std::size_t emptyBlock = code.size();
    code.push_back(0);
    for (std::size_t e = jacobianStart; e < jacobianStart + NN; ++e)
        code[e] = static_cast<std::int32_t>(emptyBlock);
    std::vector<std::int32_t> terms;
    std::vector<int> columns;
    for (int i = 0; i < N; ++i) {
        const auto& sides = sidesOf[static_cast<std::size_t>(i)];
        columns.clear();
        for (const auto& side : sides)
            for (int n = 0; n < side[2]; ++n) columns.push_back(side[3 + n]);
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        for (const int j : columns) {
            terms.clear();
            for (const auto& side : sides) {
                MassActionReactants x;
                x.count = side[2];
                for (int n = 0; n < x.count; ++n) x.species[n] = side[3 + n];
                appendMassActionJacobianTerms(terms, side[0], side[1], x, j, P);
            }
            if (terms.empty()) continue;
            const std::size_t entry = jacobianStart + static_cast<std::size_t>(j) * N + i;
            beginBlock(entry);
            code.insert(code.end(), terms.begin(), terms.end());
            endBlock(entry);
        }
    }
}

// The terms are summed in the order, and each multiplied in the order, of the
// multiply-accumulate terms they stand for: reg[a] * reg[b] * reg[c] * reg[d].
void VMCodeH::sumEquations(const VMContext& context, int k, double* out) const
{
    const int N = speciesCount;
    const int P = parameterCount;
    const double* reg = context.registers.data();
    const int one = VMLayout::kOne;
    sumOverSides(code, gradientTable, N, out, [&](const std::int32_t* p, double& sum) {
        const double c = reg[p[0]];
        const int r = p[1];
        const double rate = reg[VMLayout::parameter(r)];
        if (p[2] == 2) {
            const int a = p[3], b = p[4];
            sum += c * rate * reg[VMLayout::species(P, a)] * reg[VMLayout::gradient(P, N, k, b)];
            sum += c * rate * reg[VMLayout::species(P, b)] * reg[VMLayout::gradient(P, N, k, a)];
            if (k == r)
                sum += c * reg[one] * reg[VMLayout::species(P, a)] * reg[VMLayout::species(P, b)];
        } else if (p[2] == 1) {
            const int a = p[3];
            sum += c * reg[one] * rate * reg[VMLayout::gradient(P, N, k, a)];
            if (k == r)
                sum += c * reg[one] * reg[one] * reg[VMLayout::species(P, a)];
        } else if (k == r) {
            sum += c * reg[one] * reg[one] * reg[one];  // zero-order step: rate k
        }
    });
}

void VMCodeH::sumTimeDerivatives(const VMContext& context, int k, double* out) const
{
    const int N = speciesCount;
    const int P = parameterCount;
    const double* reg = context.registers.data();
    const int one = VMLayout::kOne;
    sumOverSides(code, gradientTimeTable, N, out, [&](const std::int32_t* p, double& sum) {
        const double c = reg[p[0]];
        const int r = p[1];
        if (p[2] == 2) {
            const int a = p[3], b = p[4];
            const double rate = reg[VMLayout::parameter(r)];
            sum += c * rate * reg[VMLayout::rate(P, N, a)] * reg[VMLayout::gradient(P, N, k, b)];
            sum += c * rate * reg[VMLayout::rate(P, N, b)] * reg[VMLayout::gradient(P, N, k, a)];
            if (k == r) {
                sum += c * reg[one] * reg[VMLayout::species(P, a)] * reg[VMLayout::rate(P, N, b)];
                sum += c * reg[one] * reg[VMLayout::rate(P, N, a)] * reg[VMLayout::species(P, b)];
            }
        } else if (p[2] == 1 && k == r) {
            sum += c * reg[one] * reg[VMLayout::rate(P, N, p[3])] * reg[one];
        }
    });
}

bool VMCodeH::loadState(VMContext& context, int k, const double* concentrations,
                       const double* gradient) const
{
    const int N = speciesCount;
    const int P = parameterCount;
    if (N <= 0)
        return false;
    assert(k >= 0 && k < P);
    assert(context.registers.size() >= VMLayout::count(P, N));
    loadRegisters(context, VMLayout::gradient(P, N, k, 0), gradient, N);
    loadRegisters(context, VMLayout::species(P, 0), concentrations, N);
    return true;
}

void VMCodeH::execute_H(VMContext& context, int k, const double* concentrations,
                        const double* gradient, double* out) const
{
    if (!loadState(context, k, concentrations, gradient))
        return;
    sumEquations(context, k, out);
}

void VMCodeH::execute_dH_dG(VMContext& context, int k, const double* concentrations,
                            const double* rates, const double* gradient, double* jacobian,
                            double* timeDerivative) const
{
    if (!loadState(context, k, concentrations, gradient))
        return;
    const int N = speciesCount;
    loadRegisters(context, VMLayout::rate(parameterCount, N, 0), rates, N);
    executeMacBlock(context, gradientJacobianTable, N * N, jacobian);
    sumTimeDerivatives(context, k, timeDerivative);
}

}  // namespace kinetics
