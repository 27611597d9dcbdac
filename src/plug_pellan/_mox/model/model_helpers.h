#pragma once
// Questions about a model and its simulation, and the small edits the session
// commands and panels need. An index out of range gives the neutral answer.

#include <cstdint>
#include <string>
#include <vector>

#include "kinetics/data/trace.h"
#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "kinetics/simulation/simulation_state.h"

namespace mox {

// ---- Re-parameterisation ----
void reparameterizeAndCompile(kinetics::System& model);
void reparameterizeAndCompileWithSnapshot(kinetics::System& model, const kinetics::ParameterSnapshot& snapshot);
kinetics::ParameterSnapshot saveParameterSnapshot(const kinetics::System& model);

// ---- Accessors ----
// Null out of range.
kinetics::Experiment* experimentAt(kinetics::System& model, int experiment);
const std::vector<std::int32_t>& getNormalizeTypesUsedForSSE(const kinetics::System& model, int experiment);
double reactionRate(const kinetics::System& model, int reaction);
// "k+1" for reaction 0, "k-1" for 1, "k+2" for 2, ...
std::string reactionRateName(int reaction);
std::vector<double> getCurrentRateValues(kinetics::System& model);
std::string pathConstraintsReactionText(const kinetics::System& model);
std::string thermoCyclesReactionText(const kinetics::System& model);
double getPathConstraintConcentration(const kinetics::System& model, const std::string& name, double fallback);
// The model's file name, empty when unset.
std::string filename(const kinetics::System& model);
// Whether the reaction network is shown: a model that never said (a file without the
// switch) shows it, as its check box says.
bool networkShown(const kinetics::SystemMetadata& metadata);
int measuredCount(const kinetics::System& model, int experiment, int observable);
bool measuredHasAnyData(const kinetics::System& model, int experiment);
std::string experimentName(const kinetics::System& model, int experiment);
kinetics::ParameterInfo* getInitialCondition(kinetics::System& model, int experiment, int mixstep, int species);
const kinetics::ParameterInfo* getInitialCondition(const kinetics::System& model, int experiment, int mixstep,
                                                   int species);
kinetics::ParameterInfo* getExperimentParameter(kinetics::System& model, kinetics::ParameterKind kind, int experiment,
                                                int mixstep);
const kinetics::ParameterInfo* getExperimentParameter(const kinetics::System& model, kinetics::ParameterKind kind,
                                                      int experiment, int mixstep);
std::vector<kinetics::ParameterInfo*> getObservableConstants(kinetics::System& model);
std::vector<const kinetics::ParameterInfo*> getObservableConstants(const kinetics::System& model);
kinetics::ParameterInfo* getRateParameter(kinetics::System& model, int reaction);
const kinetics::ParameterInfo* getRateParameter(const kinetics::System& model, int reaction);
kinetics::ParameterInfo* findParameter(kinetics::System& model, const std::string& name);
const kinetics::ParameterInfo* findParameter(const kinetics::System& model, const std::string& name);
bool setInitialCondition(kinetics::System& model, int experiment, int mixstep, int species, double value);
bool setExperimentParameter(kinetics::System& model, kinetics::ParameterKind kind, int experiment, int mixstep,
                            double value);
bool setInitialConditionFit(kinetics::System& model, int experiment, int mixstep, int species, bool fit);
int mixstepDomain(const kinetics::System& model, int experiment);
void setMixstepDomain(kinetics::System& model, int experiment, int domain);
double mixstepDuration(const kinetics::System& model, int experiment, int mixstep);
void setMixstepDuration(kinetics::System& model, int experiment, int mixstep, double duration);
bool mixstepDataRefsNonEmpty(const kinetics::System& model, int experiment, int observable);
double getLastReagentConcentration(const kinetics::SimulationState& state, int experiment, int species);
double getSimulatedObservable(const kinetics::SimulationState& state, int experiment, int observable, double time);

// Experiment -1: all experiments; mixing step -1: every step. Parameter order.
std::vector<kinetics::ParameterInfo*> getInitialConditions(kinetics::System& model, int experiment, int mixstep);
// One experiment only, and only parameters stored with exactly that mixing step.
std::vector<const kinetics::ParameterInfo*> getInitialConditions(const kinetics::System& model, int experiment,
                                                                 int mixstep);

// ---- Observable checks ----
bool observablesValid(const kinetics::System& model, int experiment);
bool allObservablesValid(const kinetics::System& model);
bool reagentsEmpty(const kinetics::System& model, int experiment);
// The non-species symbols of the experiment's observables, each once: observable
// by observable, ascending within one expression.
std::vector<std::string> getObservableConstantNamesForExperiment(const kinetics::System& model, int experiment);

// ---- Reactions ----
void reactionReagentNames(const kinetics::System& model, int reaction, std::string& reactant0, std::string& reactant1,
                          std::string& product0, std::string& product1);
int reactionGetFromReagents(const kinetics::System& model, const char* r0, const char* r1, const char* p0,
                            const char* p1);
bool reactionsAreLinear(const kinetics::System& model);
// Type -1 tests every type and returns the first that depends; 0 when none.
int isRateDependent(const kinetics::System& model, int reaction, int type);

// ---- Names ----
std::string parameterFriendlyName(const kinetics::System& model, const kinetics::ParameterInfo& parameter);

// ---- Plots ----
int observablePlotColorIndex(const kinetics::System& model, int experiment, int observable);
// Value range of the observables first..last (last clamped into range) over the
// whole series, within the mixing-step domain's window. 0 and 0 when nothing
// was seen; 0 and 1 for an invalid experiment.
void observablesGetMinMax(const kinetics::System& model, const kinetics::SimulationState& state, int experiment,
                          double& min, double& max, bool includeMeasured, bool plottedOnly, bool includeDerivatives,
                          int firstObservable, int lastObservable);
// One noisy single-row trace per observable, freshly seeded. points -1 keeps the
// simulated time columns; flag picks log spacing. Empty for an invalid experiment.
std::vector<kinetics::Trace> generateFakeMeasuredDataModern(const kinetics::System& model,
                                                            const kinetics::SimulationState& state, int experiment,
                                                            int points, double sigma, double deadTime, int flag,
                                                            int noiseMode, double noiseArgumentA,
                                                            double noiseArgumentB);

}  // namespace mox

namespace kinetics {
struct ParseResult;
}

namespace mox {

// Series checks of the experiment panels.
bool seriesParamVariesExclusively(const kinetics::System& model, kinetics::ParameterKind kind, int experiment,
                                  int mixstep, int species);
void getStatsForSeries(const kinetics::System& model, const kinetics::SimulationState& state, int experiment,
                       int& minSimulated, int& maxSimulated, int& minMeasured, int& maxMeasured, bool includeEmpty);
// The masters of the series whose reagent is not among `species`: a mechanism
// edit to those species drops their members.
std::vector<int> seriesLosingTheirReagent(const kinetics::System& model, const std::vector<std::string>& species);
// Carries series reagents over to the new species list, drops the members of
// series whose reagent disappeared, then takes the parse result's species and reactions.
void updateReactionsFromParseResult(kinetics::System& model, const kinetics::ParseResult& parse);

}  // namespace mox
