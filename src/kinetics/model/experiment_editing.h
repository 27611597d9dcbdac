#pragma once
// Structural edits of a model's experiments and mixing steps: adding, copying and
// deleting experiments and series members, adding and deleting mixing steps across
// a series, copying initial conditions, and extinction-coefficient factors in
// observable expressions.
//
// None of these rebuilds the parameters or marks experiments for simulation; the
// caller does both afterwards. Returned references stay valid only until the
// experiment list changes again.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/model/series.h"
#include "kinetics/model/system.h"

namespace kinetics {

// ---- Experiments ----

// Appends a default experiment that takes the model's next id.
Experiment& addExperiment(System& model);
// Appends a stand-alone deep copy with a new id, no series master, mixing step or
// reagent, and its data marked as changed; its parameters are its own, with the
// source's values. An invalid index adds a default experiment.
Experiment& copyExperiment(System& model, int index);
// Copies the whole series of the experiment (master first); the new members name the
// new master, and every copy keeps its source's series mixing step and reagent. Returns the new master's index, -1 when nothing was copied.
int copySeriesExperiments(System& model, int index);
// Removes the experiment with its whole series: a master takes its members along, a
// member takes its master and every other member.
void deleteExperiment(System& model, int index);
// deleteExperiment on the first experiment with the id; false when there is none.
bool deleteExperimentById(System& model, int id);

// ---- Series ----

// Makes the experiment a series master of the given type and appends a member copied
// from it. A negative reagent or mixstep leaves that series setting alone. An invalid
// index adds a default experiment.
Experiment& addSeriesExperiment(System& model, int index, int mixstep, int reagent, SeriesType type);
// Turns a series master back into a stand-alone experiment and removes its members.
void deleteSeriesExperiments(System& model, int index);

// ---- Mixing steps ----

// Appends a step to every experiment of the series, each taking its experiment's next
// mixing-step index.
void addMixstep(System& model, int index, double dilution, double duration);
// Erases the step at a position from every experiment of the series that has it; the
// series mixing step and the mixing-step domain follow (one on the deleted step becomes
// -1), and the remaining first step gets dilution 1.
void deleteMixstep(System& model, int index, int step);
// Where a reference to a step position (-1 none or all) points once step `deleted` is gone.
int mixstepAfterDeletion(int reference, int deleted);
// A domain naming a step the experiment lacks (a file saved after such a deletion)
// becomes -1, all steps.
void dropMissingMixstepDomain(Experiment& experiment);

// ---- Initial conditions ----

// Copies the initial concentrations and environment values (kinds 2 to 10), matched
// kind by kind in (mixing step, reagent) order, from one experiment to another.
void copyInitialConditions(System& model, int from, int to);

// ---- Extinction coefficients ----

// Whether the text is one of the species names.
bool isReagentSymbol(const System& model, const std::string& text);
// Maximal runs of ASCII letters, digits and underscores with the position of their
// first byte, in text order.
std::vector<std::pair<std::size_t, std::string>> extractSymbols(const std::string& text);
// Writes every species X of the expression as X_ec * X. Offered only for an
// observable whose measured trace was recorded at a wavelength; false when not
// offered or when the expression names no species. checkOnly leaves it unchanged.
bool addExtinctionCoefsToObservable(System& model, int experiment, int observable, bool checkOnly);
// Drops every X_ec factor of a species X with the multiplication joining it. Returns
// whether there was one; checkOnly leaves the expression unchanged.
bool clearExtinctionCoefsFromObservable(System& model, int experiment, int observable, bool checkOnly);

}  // namespace kinetics
