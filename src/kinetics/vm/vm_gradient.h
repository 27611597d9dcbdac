#pragma once
// Forward-sensitivity equations of the mass-action system compiled into multiply-accumulate
// programs: for every parameter k, dG_k/dt = J*G_k + df/dp_k with G_k = dC/dp_k, plus their
// Jacobian with respect to G_k and their explicit time derivative through the concentrations.

#include <cstdint>

#include "kinetics/vm/vm_code.h"

namespace kinetics {

class VMCodeH : public VMCode {
public:
    // Compiles at once.
    VMCodeH(const System& system, int parameterCount);
    ~VMCodeH() override;

    // The program: N species entries at gradientTable (0 once compiled), each pointing at
    // the species' block of reaction sides (their count, then five words a side:
    // coefficient register, reaction, reactant count, reactants), which the equations and
    // the time derivatives of every G_k share; gradientTimeTable is the same table. Then
    // the N*N entries of the Jacobian with respect to G_k at gradientJacobianTable (N once
    // compiled), multiply-accumulate blocks that are the same for every k; entries
    // without a term share one empty block. Size: N + N*N entries and what the sides take.
    std::int32_t gradientTable = -1;
    std::int32_t gradientJacobianTable = -1;
    std::int32_t gradientTimeTable = -1;

    void compile();

    // out[i] = dG_k,i/dt for parameter k (0 <= k < P). The caller has loaded the constant and
    // parameter registers.
    void execute_H(VMContext& context, int k, const double* concentrations, const double* gradient,
                   double* out) const;
    // jacobian[j*N + i] = d(dG_k,i/dt)/dG_k,j (N*N values); timeDerivative[i] = explicit time
    // derivative of dG_k,i/dt through the concentrations, given their rates dC/dt.
    void execute_dH_dG(VMContext& context, int k, const double* concentrations, const double* rates,
                       const double* gradient, double* jacobian, double* timeDerivative) const;

private:
    // out[i] for parameter k from the side blocks, G_k and C in their registers.
    void sumEquations(const VMContext& context, int k, double* out) const;
    // The explicit time derivatives, dC/dt in the rate registers as well.
    void sumTimeDerivatives(const VMContext& context, int k, double* out) const;
    // Loads G_k into gradient block k and the concentrations; false when N is 0.
    bool loadState(VMContext& context, int k, const double* concentrations,
                   const double* gradient) const;
};

}  // namespace kinetics
