/*
 * Maps each condition type to a fixed line of text, with no model values filled in.
 */
#include "plug_pellan/_mox/panels/model/rate_dependence_formula.h"

namespace mox::panels {

std::string rateDependenceFormula(kinetics::CoefficientType type)
{
    // Without a default case, a compiler can warn about an unhandled type; such a value reaches
    // the empty string at the end.
    switch (type) {
    // At V = V_ref and T = T_ref the exponent is 0, so k equals k_ref.
    case kinetics::CoefficientType::Voltage:
        return "k = k_ref exp(z F (V/T - V_ref/T_ref) / R), V in mV; z is the Charge of the forward "
               "direction, the reverse direction takes -z";
    case kinetics::CoefficientType::Temperature:
        return "k = k_ref exp(-Ea (1/T - 1/T_ref) / R) (Arrhenius), T in K; each direction takes its own Ea";
    // The simulator applies no pressure factor.
    case kinetics::CoefficientType::Pressure: return "k = k_ref at every pressure: the Volume changes no rate";
    case kinetics::CoefficientType::Solvent:
        return "k = k_ref exp(m (c/T - c_ref/T_ref) / R), R in kJ/(mol K); each direction takes its own m";
    }
    return {};
}

}  // namespace mox::panels
