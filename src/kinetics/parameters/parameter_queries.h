#pragma once
// Reading and rewriting a model's parameters: lookups, link groups, the
// simulator's parameter vector of an experiment, and lookups on the model itself.
//
// After distribution the model's own list holds the rate constants, observable
// constants and dependence coefficients; initial concentrations and environment
// values live in their experiments' lists.

#include <string_view>
#include <utility>
#include <vector>

#include "kinetics/parameters/parameter.h"
#include "kinetics/model/system.h"

namespace kinetics {

// True for an index of the model's experiment list.
bool isValidExperimentIndex(const System& model, int experiment);

// Rate constants and dependence coefficients (kinds 0, 4, 6, 8, 10): one per
// reaction for the whole model, never per experiment.
bool isModelWideKind(ParameterKind kind);

// ---- Queries on the model's own list ----

std::vector<ParameterInfo*> getParametersByKind(System& model, ParameterKind kind);
std::vector<const ParameterInfo*> getParametersByKind(const System& model, ParameterKind kind);
int countParametersByKind(const System& model, ParameterKind kind);

// The coefficient pair of a reaction: first the amplitude, second the exponent;
// null where missing.
std::pair<ParameterInfo*, ParameterInfo*> getRateCoefficients(System& model, int reaction, CoefficientType type);
std::pair<const ParameterInfo*, const ParameterInfo*> getRateCoefficients(const System& model, int reaction,
                                                                          CoefficientType type);
// True for a coefficient that is the first of its kind for its reaction in the
// model's list (the record itself, or an equal copy of it).
bool isAmplitudeCoefficient(const System& model, const ParameterInfo& record);

ParameterInfo* findRateParameter(System& model, int reaction);
const ParameterInfo* findRateParameter(const System& model, int reaction);

// The model's list first, then the experiments' lists in experiment order.
ParameterInfo* findParameterByName(System& model, std::string_view name);
const ParameterInfo* findParameterByName(const System& model, std::string_view name);

// experiment < 0 searches the model's list, a valid index that experiment's list;
// both match name and mixstep.
ParameterInfo* findParameterByNameAndExperiment(System& model, std::string_view name, int experiment, int mixstep);
const ParameterInfo* findParameterByNameAndExperiment(const System& model, std::string_view name, int experiment,
                                                      int mixstep);

// These four search the model's own list only, which after distribution holds no
// initial concentrations or environment values.
// Sorted by reagent.
std::vector<ParameterInfo*> getInitialConditions(System& model, int experiment, int mixstep);
std::vector<const ParameterInfo*> getInitialConditions(const System& model, int experiment, int mixstep);
// Sorted by (mixstep, reagent).
std::vector<ParameterInfo*> getAllInitialConditions(System& model, int experiment);
std::vector<const ParameterInfo*> getAllInitialConditions(const System& model, int experiment);
// Kinds 2, 3, 5, 7 and 9 only; null for any other kind.
ParameterInfo* getExperimentParameter(System& model, ParameterKind kind, int experiment, int mixstep);
const ParameterInfo* getExperimentParameter(const System& model, ParameterKind kind, int experiment, int mixstep);
int countInitialConditions(const System& model, int experiment, int mixstep);

// ---- Link groups ----

// Sets the record's value; a record in a link group (2 and above) whose old value
// is not 0 scales every other model record of its group by new / old.
void updateParameterWithGroupRatio(System& model, ParameterInfo& record, double newValue, double oldValue);

// Copies each linked reaction's rate constant onto the reaction that names it and
// puts the two in one group: automatic groups from firstGroup upwards, one number
// per visited pair, or the user group (1..99) of the linked rate. Returns whether
// any group changed.
bool syncUnlabeledReactionGroups(System& model, int firstGroup);
bool syncUnlabeledReactionGroups(System& model);

// ---- Simulator parameter vector ----

// VOLT, TEMP, PRES, SCONC and CONC, between the observable constants and the species.
inline constexpr int kEnvironmentSlotCount = 5;

// Values by slot: rate constant r at r, observable constant q at R + q, then VOLT,
// TEMP, PRES, SCONC and CONC of the experiment's mixing step 0 at R + Q .. R + Q + 4,
// then the mixing-step-0 initial concentration of species s at R + Q + 5 + s.
// An index that names no experiment gives the model-wide values with the
// environment defaults and zero concentrations.
std::vector<double> buildPVector(const System& model, int experiment);

// ---- Lookups on the model ----

Experiment* getExperimentById(System& model, int id);
const Experiment* getExperimentById(const System& model, int id);

// References to a measured trace over all experiments; with mark set, every
// experiment holding one is marked for re-simulation.
int measuredRefsId(System& model, int traceId, bool mark);
int measuredRefsId(const System& model, int traceId);
// Observable-spectra references to a repository id over all experiments.
int spectraRefsId(const System& model, int id);

// Recomputes the per-species fixed-reagent flags: a species stays fixed only when
// every master or stand-alone experiment marks it fixed in each of its mixing
// steps. Returns whether any flag is set.
bool computeSystemFixedReagents(System& model);

}  // namespace kinetics
