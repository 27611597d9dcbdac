#pragma once
// Link groups of parameters: rate constants and rate-dependence exponents that
// share a group above 1 keep their ratios when one of them is edited. The
// snapshot taken at the last link change is what a member edited from 0
// restores the others from.

#include <map>
#include <string>
#include <vector>

#include "kinetics/model/system.h"
#include "plug_pellan/_mox/core/named_value.h"

namespace mox {

struct ParameterGroupVal {
    int group = 0;
    double value = 0.0;
};

// Every linked parameter by name: its group and its value at the snapshot.
using ParameterLinkInfo = std::map<std::string, ParameterGroupVal>;

// The rate constants, then the exponents of the four dependence types, whose
// group is above 1.
ParameterLinkInfo collectParameterLinkInfo(const kinetics::System& model);

// The final values of the other members of `name`'s group after `name` moved
// from oldValue to newValue, for one SetParameterValues. An old value of 0
// restores the members from the snapshot first (and scales by the snapshot of
// `name`); a negative one moves nothing. Members missing from the model and
// values that stay as they are are left out; empty when nothing moves or the
// name is not linked.
std::vector<session::NamedValue> linkedGroupValues(const kinetics::System& model, const ParameterLinkInfo& info,
                                                   const std::string& name, double oldValue, double newValue);

// pKa of a pH pair from its on- (pH consumed) and off-rate, concentrations in uM.
double pKaFromRates(double kOn, double kOff);
double kOffFromPKa(double kOn, double pKa);

}  // namespace mox
