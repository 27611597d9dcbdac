/*
 * Compiles mass-action reactions into tables of blocks, each block a sum of four-register
 * products, and runs those blocks for given concentrations. Compilation first indexes the
 * reactions by the species they consume and produce. It then writes one rate block per species
 * and, on request, Jacobian blocks for the species pairs that have terms. The execute methods load
 * the species registers and walk their own table, so a change of reactions or fixed species takes
 * effect only after another compile.
 */
#include "kinetics/vm/vm_rate_law.h"

#include <algorithm>
#include <cassert>

#include "kinetics/model/system.h"

namespace kinetics {

int massActionConsumptionRegister(const Reaction& reaction)
{
    // The sign test keeps two absent reactants, which may hold the same negative index, from
    // counting as a doubled species. For A + A -> B the result is the -2 register.
    return reaction.reactant0 >= 0 && reaction.reactant0 == reaction.reactant1 ? VMLayout::kMinusTwo
                                                                               : VMLayout::kMinusOne;
}

int massActionProductionRegister(const Reaction& reaction)
{
    return reaction.product0 >= 0 && reaction.product0 == reaction.product1 ? VMLayout::kTwo
                                                                            : VMLayout::kOne;
}

MassActionReactants massActionReactants(const Reaction& reaction)
{
    // Parsed reactions always have reactant 0; a record with only reactant 1 is read the same
    // way, so that its rate law and its derivatives agree.
    MassActionReactants result;
    // A + A yields count 2 with the same species twice; the Jacobian terms rely on that
    // repetition.
    for (const int s : {reaction.reactant0, reaction.reactant1})
        if (s >= 0)
            result.species[result.count++] = s;
    return result;
}

void appendMassActionJacobianTerms(std::vector<std::int32_t>& code, int coefficient, int reaction,
                                   const MassActionReactants& reactants, int column, int P)
{
    const int rateConstant = VMLayout::parameter(reaction);
    auto term = [&code](int a, int b, int c, int d) { code.insert(code.end(), {a, b, c, d}); };
    // The two column tests are independent on purpose. For A + A with coefficient -2, column A
    // passes both and appends -2*k*[A] twice, which sums to -4*k*[A], the derivative of
    // -2*k*[A]^2. For A + B, each column passes one test and keeps the other reactant as factor.
    if (reactants.count == 2) {
        const int a = reactants.species[0];
        const int b = reactants.species[1];
        if (column == b)
            term(coefficient, rateConstant, VMLayout::species(P, a), VMLayout::kOne);
        if (column == a)
            term(coefficient, rateConstant, VMLayout::species(P, b), VMLayout::kOne);
    } else if (reactants.count == 1 && column == reactants.species[0]) {
        // A first-order rate has the constant derivative coefficient * k, so the unused factors
        // are filled with the register for one.
        term(coefficient, VMLayout::kOne, rateConstant, VMLayout::kOne);
    }
}

VMCodeD::VMCodeD(const System& sys, int P, int withJacobianFlag) : VMCode(sys, P)
{
    compile(withJacobianFlag);
}

VMCodeD::~VMCodeD() = default;

void VMCodeD::compile(int withJacobianFlag)
{
    // The empty list also frees species that an earlier compile had fixed.
    compile(withJacobianFlag, {});
}

void VMCodeD::compile(int withJacobianFlag, const std::vector<std::int32_t>& fixed)
{
    withJacobian = withJacobianFlag;
    // Must be stored before the loops below, because isFixed reads this member.
    fixedSpecies = fixed;
    const int N = speciesCount;
    const int P = parameterCount;
    const std::vector<Reaction>& reactions = system->reactions;

    // Consuming and producing reactions of every species, in reaction order, each once.
    std::vector<std::vector<int>> consumers(static_cast<std::size_t>(N));
    std::vector<std::vector<int>> producers(static_cast<std::size_t>(N));
    // A species on both places of one side is listed once, since its coefficient register already
    // carries the factor 2; a second entry would double the term. Indices outside 0 .. N-1 are
    // dropped.
    auto add = [N](std::vector<std::vector<int>>& lists, int s0, int s1, int r) {
        if (s0 >= 0 && s0 < N)
            lists[static_cast<std::size_t>(s0)].push_back(r);
        if (s1 >= 0 && s1 < N && s1 != s0)
            lists[static_cast<std::size_t>(s1)].push_back(r);
    };
    for (std::size_t r = 0; r < reactions.size(); ++r) {
        const Reaction& reaction = reactions[r];
        add(consumers, reaction.reactant0, reaction.reactant1, static_cast<int>(r));
        add(producers, reaction.product0, reaction.product1, static_cast<int>(r));
    }

    // Room for N rate entries followed by N*N Jacobian entries. With N = 3 that is 12 entries, and
    // the derivative of rate 1 by species 2 sits at 3 + 2*3 + 1 = 10.
    resetCode(static_cast<std::size_t>(N) * static_cast<std::size_t>(N + 1));
    rateTable = 0;
    jacobianTable = N;

    // Calls visit(coefficient register, reaction) for the consuming, then the producing
    // reactions of species i.
    auto forEachReactionOf = [&](int i, auto&& visit) {
        for (const int r : consumers[static_cast<std::size_t>(i)])
            visit(massActionConsumptionRegister(reactions[static_cast<std::size_t>(r)]), r);
        for (const int r : producers[static_cast<std::size_t>(i)])
            visit(massActionProductionRegister(reactions[static_cast<std::size_t>(r)]), r);
    };

    for (int i = 0; i < N; ++i) {
        const std::size_t entry = static_cast<std::size_t>(rateTable + i);
        beginBlock(entry);
        // A fixed species still gets its block, but without terms, so the table keeps one entry
        // per species.
        if (!isFixed(i)) {
            // Reaction r takes parameter r as its rate constant, and an absent reactant becomes a
            // factor of one: A -> B contributes k*[A]*1. A species on both sides gets a consuming
            // and a producing term, which cancel when the coefficients are opposite.
            forEachReactionOf(i, [&](int coefficient, int r) {
                const Reaction& reaction = reactions[static_cast<std::size_t>(r)];
                auto reg = [P](int s) { return s >= 0 ? VMLayout::species(P, s) : VMLayout::kOne; };
                emitTerm(coefficient, VMLayout::parameter(r), reg(reaction.reactant0),
                         reg(reaction.reactant1));
            });
        }
        endBlock(entry);
    }

    if (!withJacobian)
        return;
    // Only the species a reaction of species i consumes have a term in column j, so the
    // program grows with the mechanism, not with N^2: the blocks follow in table order and
    // the other entries share one empty block after them.
    std::vector<std::vector<int>> rowsOf(static_cast<std::size_t>(N));
    std::vector<int> columns;
    for (int i = 0; i < N; ++i) {
        // Only the row of a fixed species is left out. Its column stays, because other rates still
        // depend on its concentration.
        if (isFixed(i))
            continue;
        columns.clear();
        forEachReactionOf(i, [&](int, int r) {
            const MassActionReactants x = massActionReactants(reactions[static_cast<std::size_t>(r)]);
            for (int n = 0; n < x.count; ++n)
                if (x.species[n] >= 0 && x.species[n] < N)
                    columns.push_back(x.species[n]);
        });
        // Sorting brings duplicates together for std::unique. If species A is consumed by A + B
        // and by A alone, the collected columns A, B, A shrink to A, B; without this the same
        // table entry would be compiled twice.
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        for (const int j : columns)
            rowsOf[static_cast<std::size_t>(j)].push_back(i);
    }
    const std::size_t jacobianStart = static_cast<std::size_t>(jacobianTable);
    // Columns outside, rows inside, and rows were added in ascending order, so entries are visited
    // in rising table order.
    for (int j = 0; j < N; ++j) {
        for (const int i : rowsOf[static_cast<std::size_t>(j)]) {
            const std::size_t entry = jacobianStart + static_cast<std::size_t>(j) * static_cast<std::size_t>(N) +
                                      static_cast<std::size_t>(i);
            beginBlock(entry);
            // Reactions of species i that do not consume species j append nothing here; rowsOf
            // guarantees that at least one does.
            forEachReactionOf(i, [&](int coefficient, int r) {
                appendMassActionJacobianTerms(code, coefficient, r,
                                              massActionReactants(reactions[static_cast<std::size_t>(r)]), j, P);
            });
            endBlock(entry);
        }
    }
    // No block starts at 0 (the tables come first), so 0 marks an entry without terms.
    const auto emptyBlock = static_cast<std::int32_t>(code.size());
    bool anyEmpty = false;
    const std::size_t NN = static_cast<std::size_t>(N) * static_cast<std::size_t>(N);
    for (std::size_t e = jacobianStart; e < jacobianStart + NN; ++e) {
        if (code[e] == 0) {
            code[e] = emptyBlock;
            anyEmpty = true;
        }
    }
    // This word is the shared empty block: emptyBlock was read from the code size before the push,
    // so it is exactly this position. Nothing may be appended between the two.
    if (anyEmpty)
        code.push_back(0);
}

void VMCodeD::execute_D(VMContext& context, const double* concentrations, double* out) const
{
    const int N = speciesCount;
    if (N <= 0)
        return;
    assert(context.registers.size() >= VMLayout::count(parameterCount, N));
    // Only species registers are refreshed, so parameter values loaded earlier stay in effect
    // across calls with new concentrations.
    loadRegisters(context, VMLayout::species(parameterCount, 0), concentrations, N);
    executeMacBlock(context, rateTable, N, out);
}

void VMCodeD::execute_dD_dC(VMContext& context, const double* concentrations, double* out) const
{
    const int N = speciesCount;
    if (N <= 0)
        return;
    if (!withJacobian) {
        // Without Jacobian blocks the table entries are 0 and point at no block.
        std::fill(out, out + N * N, 0.0);
        return;
    }
    assert(context.registers.size() >= VMLayout::count(parameterCount, N));
    loadRegisters(context, VMLayout::species(parameterCount, 0), concentrations, N);
    // The table is already laid out as j*N + i, so running its entries in order fills the
    // column-major output directly.
    executeMacBlock(context, jacobianTable, N * N, out);
}

}  // namespace kinetics
