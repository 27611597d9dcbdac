#include "kinetics/vm/vm_gradient.h"

#include <algorithm>
#include <cassert>

#include "kinetics/model/system.h"
#include "kinetics/vm/vm_rate_law.h"

namespace kinetics {

VMCodeH::VMCodeH(const System& sys, int P) : VMCode(sys, P)
{
    compile();
}

VMCodeH::~VMCodeH() = default;

void VMCodeH::compile()
{
    const int N = speciesCount;
    const int P = std::max(parameterCount, 0);
    const std::vector<Reaction>& reactions = system->reactions;
    const std::size_t PN = static_cast<std::size_t>(P) * static_cast<std::size_t>(N);

    resetCode(PN * static_cast<std::size_t>(N + 2));
    gradientTable = 0;
    gradientJacobianTable = static_cast<std::int32_t>(PN);
    gradientTimeTable = static_cast<std::int32_t>(PN * static_cast<std::size_t>(N + 1));

    // Calls visit(coefficient register, reaction index, reactants) for every reaction in
    // order: once for its reactant side and once for its product side, when species i is on
    // that side.
    auto forEachSide = [&](int i, auto&& visit) {
        for (std::size_t r = 0; r < reactions.size(); ++r) {
            const Reaction& reaction = reactions[r];
            const MassActionReactants reactants = massActionReactants(reaction);
            if (i == reaction.reactant0 || i == reaction.reactant1)
                visit(massActionConsumptionRegister(reaction), static_cast<int>(r), reactants);
            if (i == reaction.product0 || i == reaction.product1)
                visit(massActionProductionRegister(reaction), static_cast<int>(r), reactants);
        }
    };
    auto C = [P](int s) { return VMLayout::species(P, s); };
    auto dC = [P, N](int s) { return VMLayout::rate(P, N, s); };
    constexpr int one = VMLayout::kOne;

    // One block per parameter k and species i, at entry tableStart + k*N + i;
    // emit(k, coefficient, reaction, reactants) appends the terms of one reaction side.
    auto buildPerParameterBlocks = [&](std::int32_t tableStart, auto&& emit) {
        for (int k = 0; k < P; ++k) {
            for (int i = 0; i < N; ++i) {
                const std::size_t entry = static_cast<std::size_t>(tableStart + k * N + i);
                beginBlock(entry);
                forEachSide(i, [&](int c, int r, const MassActionReactants& x) { emit(k, c, r, x); });
                endBlock(entry);
            }
        }
    };
    // The two terms k_r*X(A)*G_k(B) + k_r*X(B)*G_k(A) of a two-reactant side, X being the
    // concentration or its rate.
    auto emitCrossTerms = [&](int k, int c, int r, const MassActionReactants& x, auto&& X) {
        const int a = x.species[0];
        const int b = x.species[1];
        emitTerm(c, VMLayout::parameter(r), X(a), VMLayout::gradient(P, N, k, b));
        emitTerm(c, VMLayout::parameter(r), X(b), VMLayout::gradient(P, N, k, a));
    };

    // Equations.
    buildPerParameterBlocks(gradientTable, [&](int k, int c, int r, const MassActionReactants& x) {
        if (x.count == 2) {
            emitCrossTerms(k, c, r, x, C);
            if (k == r)
                emitTerm(c, one, C(x.species[0]), C(x.species[1]));
        } else if (x.count == 1) {
            emitTerm(c, one, VMLayout::parameter(r), VMLayout::gradient(P, N, k, x.species[0]));
            if (k == r)
                emitTerm(c, one, one, C(x.species[0]));
        } else if (k == r) {
            emitTerm(c, one, one, one);  // zero-order step: rate k
        }
    });

    // Jacobian with respect to G_k: the same blocks for every k.
    for (int k = 0; k < P; ++k) {
        for (int j = 0; j < N; ++j) {
            for (int i = 0; i < N; ++i) {
                const std::size_t entry =
                    static_cast<std::size_t>(gradientJacobianTable) +
                    static_cast<std::size_t>(k) * static_cast<std::size_t>(N) * N + j * N + i;
                beginBlock(entry);
                forEachSide(i, [&](int c, int r, const MassActionReactants& x) {
                    appendMassActionJacobianTerms(code, c, r, x, j, P);
                });
                endBlock(entry);
            }
        }
    }

    // Explicit time derivatives through C(t).
    buildPerParameterBlocks(gradientTimeTable, [&](int k, int c, int r, const MassActionReactants& x) {
        if (x.count == 2) {
            emitCrossTerms(k, c, r, x, dC);
            if (k == r) {
                emitTerm(c, one, C(x.species[0]), dC(x.species[1]));
                emitTerm(c, one, dC(x.species[0]), C(x.species[1]));
            }
        } else if (x.count == 1 && k == r) {
            emitTerm(c, one, dC(x.species[0]), one);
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
    executeMacBlock(context, gradientTable + k * speciesCount, speciesCount, out);
}

void VMCodeH::execute_dH_dG(VMContext& context, int k, const double* concentrations,
                            const double* rates, const double* gradient, double* jacobian,
                            double* timeDerivative) const
{
    if (!loadState(context, k, concentrations, gradient))
        return;
    const int N = speciesCount;
    loadRegisters(context, VMLayout::rate(parameterCount, N, 0), rates, N);
    executeMacBlock(context, gradientJacobianTable + k * N * N, N * N, jacobian);
    executeMacBlock(context, gradientTimeTable + k * N, N, timeDerivative);
}

}  // namespace kinetics
