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

    std::int32_t gradientTable = -1;          // P*N entries, 0 once compiled
    std::int32_t gradientJacobianTable = -1;  // P*N*N entries, P*N once compiled
    std::int32_t gradientTimeTable = -1;      // P*N entries, (N+1)*P*N once compiled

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
    // Loads G_k into gradient block k and the concentrations; false when N is 0.
    bool loadState(VMContext& context, int k, const double* concentrations,
                   const double* gradient) const;
};

}  // namespace kinetics
