#pragma once
// Mass-action rate law of a model compiled into multiply-accumulate programs:
// dC/dt and its Jacobian with respect to the concentrations.

#include <cstdint>
#include <vector>

#include "kinetics/vm/vm_code.h"

namespace kinetics {

struct Reaction;

class VMCodeD : public VMCode {
public:
    // Compiles at once, with no fixed species.
    VMCodeD(const System& system, int parameterCount, int withJacobian);
    ~VMCodeD() override;

    std::int32_t rateTable = -1;      // index of the dC/dt table, 0 once compiled
    std::int32_t jacobianTable = -1;  // index of the Jacobian table, N once compiled
    std::int32_t withJacobian = 0;
    // Non-zero entries hold a species constant; missing entries mean free.
    std::vector<std::int32_t> fixedSpecies;

    void compile(int withJacobianFlag);
    void compile(int withJacobianFlag, const std::vector<std::int32_t>& fixed);

    // out[i] = dC_i/dt. The caller has loaded the constant and parameter registers.
    void execute_D(VMContext& context, const double* concentrations, double* out) const;
    // out[j*N + i] = d(dC_i/dt)/dC_j (column-major, N*N values).
    void execute_dD_dC(VMContext& context, const double* concentrations, double* out) const;

    bool isFixed(int species) const
    {
        return species >= 0 && static_cast<std::size_t>(species) < fixedSpecies.size() &&
               fixedSpecies[static_cast<std::size_t>(species)] != 0;
    }
};

// Building blocks shared by the mass-action compilers (rate law and parameter gradients).

// Coefficient register of a species consumed by the reaction: -1, or -2 when both
// reactants are that species.
int massActionConsumptionRegister(const Reaction& reaction);
// Coefficient register of a species produced: +1, or +2 when both products are that species.
int massActionProductionRegister(const Reaction& reaction);

// The reactants that are present, reactant 0 first.
struct MassActionReactants {
    int species[2] = {-1, -1};
    int count = 0;
};
MassActionReactants massActionReactants(const Reaction& reaction);

// Appends the terms of d(coefficient * k_r * [A][B]) / dC_column (P parameter registers).
void appendMassActionJacobianTerms(std::vector<std::int32_t>& code, int coefficient, int reaction,
                                   const MassActionReactants& reactants, int column, int P);

}  // namespace kinetics
