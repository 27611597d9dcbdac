#pragma once
// Forward sensitivity equations of mass-action kinetics with the rate
// constants as parameters, as the two callbacks the Rosenbrock stepper takes.

#include <span>
#include <vector>

#include "kinetics/model/system.h"
#include "xcore/ode/sensitivity.h"

namespace kinetics {

class MassActionSensitivity {
 public:
  struct Rxn {
    int reactant0 = -1;  // species index, -1 for none
    int reactant1 = -1;
    double rate = 0.0;
    int termBegin = 0;  // range of its entries in terms
    int termEnd = 0;
  };
  struct Term {
    int species = 0;
    double coefficient = 0.0;  // net change: products +1, reactants -1 each
  };
  // The species a reaction takes one of and gives one to, when those are its
  // only changes (-1 each otherwise).
  struct Transfer {
    int loss = -1;
    int gain = -1;
  };

  // rates: one rate constant per reaction of the model; fixedSpecies: a flag
  // per species (missing entries count as free); parameterReactions: for each
  // parameter the reaction whose rate constant it is, negative for none.
  MassActionSensitivity(const System& system, const std::vector<int>& fixedSpecies,
                        std::span<const double> rates, std::vector<int> parameterReactions);

  // out = J(y) S + df/dk, P x N parameter-major.
  void rhs(const double* y, const double* S, double* out) const;
  // out = d(rhs)/dy along v.
  void rhsDy(const double* y, const double* S, const double* v, double* out) const;
  // Callbacks bound to this object, which must outlive every user of them.
  xcore::SensitivityFuncs funcs() const;

  int speciesCount = 0;
  std::vector<Rxn> rxns;  // reactions that change at least one free species
  std::vector<Term> terms;
  std::vector<int> parameterReactions;
  std::vector<int> rxnOfReaction;  // per model reaction: entry in rxns or -1

 private:
  // Entry in rxns holding the direct term of parameter p, or -1.
  int directRxn(std::size_t p) const;
  // rhs and rhsDy for a parameter count given at run time (std::size_t) or at
  // compile time (std::integral_constant).
  template <class Count>
  void rhsWith(Count count, const double* y, const double* S, double* out) const;
  template <class Count>
  void rhsDyWith(Count count, const double* y, const double* S, const double* v, double* out) const;

  // Per parameter: directRxn, looked up once.
  std::vector<int> directOfParameter;
  // Per entry of rxns, looked up once.
  std::vector<Transfer> transfers;
};

}  // namespace kinetics
