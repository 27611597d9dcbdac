#pragma once
// Series of experiments: a master and the members that name it by id, differing
// in one concentration, voltage, temperature or solvent concentration.
//
// Functions taking an experiment index give an empty or neutral result when the
// index is negative or not below the experiment count.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/parameters/parameter.h"
#include "kinetics/model/system.h"

namespace kinetics {

// What a series varies; stored in the experiment's `seriesType` metadata (absent counts
// as Concentration).
enum class SeriesType : std::int32_t {
    Concentration = 0,
    Voltage = 1,
    Temperature = 2,
    SolventConcentration = 3,
};

// The parameter a series varies, with the asked experiment's own value of it.
struct SeriesParameter {
    // InitialConcentration, Voltage, Temperature or SolventConcentration.
    ParameterKind kind = ParameterKind::InitialConcentration;
    // -1 when the experiment has no such parameter.
    double value = -1.0;
    // The reagent for initial concentrations, else -1 (or the series reagent when the
    // series type decided).
    int reagent = -1;
    int mixstep = 0;

    bool operator==(const SeriesParameter&) const = default;
};

// ---- Lookup ----

// Index of the first experiment with that id.
std::optional<int> findExperimentIndex(const System& model, int id);

// Rate-type kinds (0, 4, 6, 8, 10) are model-wide: the first model parameter of
// that kind whose reaction is reagentOrIndex, whatever experiment and mixstep say.
// Other kinds are searched in the experiment's own list: initial concentrations
// by mixstep and reagent, observable constants by constant index, the rest by
// mixstep.
ParameterInfo* findExperimentParameter(System& model, ParameterKind kind, int experiment, int mixstep,
                                       int reagentOrIndex);
const ParameterInfo* findExperimentParameter(const System& model, ParameterKind kind, int experiment, int mixstep,
                                             int reagentOrIndex);
// The found parameter's value, -1 when there is none.
double seriesParameterValue(const System& model, ParameterKind kind, int experiment, int mixstep,
                            int reagentOrIndex);

// ---- Series membership ----

// The experiments of the series the experiment belongs to, in model order, with
// the master moved to the front (it trades places with the first one). Without
// includeAll an equilibrium or pulse-chase series gives its master alone, since
// its members are simulated together with the master.
std::vector<const Experiment*> getSeriesExperiments(const System& model, int experiment, bool includeAll);
std::vector<Experiment*> getSeriesExperiments(System& model, int experiment, bool includeAll);
// The same experiments as model indices.
std::vector<int> getSeriesExperimentIndices(const System& model, int experiment, bool includeAll);
int countSeriesExperiments(const System& model, int experiment, bool includeAll);
// Model indices of the experiments whose results an edit of the experiment makes stale:
// its whole series, or only the master of an equilibrium or pulse-chase series.
std::vector<int> seriesExperimentsDirtiedByEdit(const System& model, int experiment);
// Sum of the SSE of the experiments an edit of the experiment makes stale.
double getSeriesSSE(const System& model, int experiment);

// ---- Masters ----

// Experiments whose master id is -1 (series masters and stand-alone experiments).
std::vector<const Experiment*> getMasterExperiments(const System& model);
std::vector<Experiment*> getMasterExperiments(System& model);
std::vector<int> getMasterExperimentIndices(const System& model, bool onlyPlotted);
// A master id of -1 and at least one experiment naming it as master.
bool isMasterExperiment(const System& model, int experiment);
bool isSlaveExperiment(const System& model, int experiment);
// The master of a member; null for a master, a stand-alone experiment or an
// invalid index.
Experiment* getMasterExperiment(System& model, int experiment);
// (ordinal, position): ordinal counts the masters and stand-alone experiments up to and
// including the experiment's master (1 for the first); position is 0 for a stand-alone
// experiment, else 1 + the experiment's place in its series list (1 for the master).
std::optional<std::pair<int, int>> getMasterExperimentOrdinal(const System& model, int experiment);

// ---- Varying parameter ----

// Whether the parameter differs between the experiments of the series (NaN counting as
// different). mixstep -1 asks about every mixing step. An equilibrium series varies only
// in the initial concentration of its series reagent. Model-wide kinds never vary.
bool seriesParameterVaries(const System& model, ParameterKind kind, int experiment, int mixstep,
                           int reagentOrIndex);
// The parameter the experiment's series varies: the one its series type names, else the
// first varying one by mixing step: the largest varying initial concentration, then the
// voltage, temperature and solvent concentration. Absent when nothing varies.
std::optional<SeriesParameter> primarySeriesParameter(const System& model, int experiment);

// ---- Scaling and offset constants ----

// Letter suffix of a position in a series list: a..z, then aa, bb, .., zz, then aaa, ...
// Empty for a negative position.
std::string getSeriesSuffix(int position);
// Wraps every observable expression of the series in (or unwraps it from) its member's
// scale_<tag>*( ... ) and sets the experiment's fitSeriesWithScaling. The tag is the master's
// ordinal followed by the suffix of the member's position, as in scale_1b. False when the
// index is invalid or the flag already has that state; switching off returns true when an
// expression lacked the wrapper (it is then left as it is).
bool setSeriesScaling(System& model, int experiment, bool on);
// Appends (or strips) " + offset_<tag>" on every observable expression of the series and
// sets the experiment's fitSeriesWithOffset. Results as for setSeriesScaling.
bool setSeriesOffset(System& model, int experiment, bool on);
// Strips a trailing "+ offset_<tag>" term and the blanks before it; false when there is none.
bool removeSeriesOffsetFromExpression(std::string& expression);

// ---- Fit time ranges ----

// Copies fitTimeBegin and fitTimeEnd (present or absent) of every series master to its members.
void syncSeriesFitTimeFromMaster(System& model);

// ---- Equilibrium titrations ----

// Gives every member of an equilibrium master the master's isEquilibrium flag: the simulator
// and the fit decide per experiment, and a member without it runs as a time course that
// never reaches the master's titration curve. The number of members marked.
int markEquilibriumMembers(System& model);

// Gives every member of an equilibrium or pulse-chase master the master's observable
// expressions: the members compute the master's points with them, and one that lacks them
// computes nothing. The number of members changed.
int syncHiddenMemberObservables(System& model);

}  // namespace kinetics
