#pragma once
// Texts the experiments panel computes from the model: the series text a
// concentration or step-condition editor shows, a mixing step's heading, and
// which reagents the reagent table shows when the model holds an expanded
// reaction chain. An index out of range gives the empty or neutral answer.

#include <string>

#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter.h"

namespace mox {

// The series text of a reagent's concentration editor in one mixing step, empty
// when the editor shows a plain value: a purge ("%50", "[%50]" when held), a
// held constant ("[2.5]"), the values over the series ("1,2,5", "[1,2,5]" when
// held) or an equilibrium titration range ("@0-100,11"). A reagent named "pH"
// shows pH values. Building a range stores the step count as eqSteps in place
// of an older eqStep.
std::string reagentSeriesText(kinetics::System& model, int experiment, int mixstep, int reagent);

// The values of a voltage, temperature or solvent-concentration parameter over
// the experiment's series ("0,50,100"); empty when it does not vary in the step.
std::string stepParameterSeriesText(const kinetics::System& model, kinetics::ParameterKind kind, int experiment,
                                    int mixstep);

// The label of a step-condition row, with its unit where it has one:
// "Voltage (mV)", "Temperature (K)", "Concentration" (a solvent's, no unit
// of the program's); empty for another kind.
std::string stepConditionLabel(kinetics::ParameterKind kind);

// How a series or a titration is typed, shown under the cells that take one:
// the reagent table (lists make a series, "@start-end, steps" a titration)
// and the step conditions (lists only: a condition is never titrated).
enum class SeriesEntryCells { Concentrations, Conditions };
inline constexpr const char* kSeriesEntryExample = "1, 2, 4";
inline constexpr const char* kTitrationEntryExample = "@0-20, 21";
std::string seriesEntryHint(SeriesEntryCells cells);

// What a titration step's Time row says: each titration point is the state at the end of
// the step. On the titrated step, a titrated reagent also given in an earlier step is named
// with that amount, which every titrant value adds to. Empty on a step that is no part of
// a titration.
std::string titrationStepHint(const kinetics::System& model, int experiment, int mixstep);

// "Mixing step 3 [ t=1.5 ]": the step's number from 1 and its start time.
std::string mixstepLabelText(const kinetics::System& model, int experiment, int mixstep);

// Whether the reagent takes part in a reaction outside the repeated copies of an
// expanded reaction chain; always true for a model without such a chain.
bool reagentIsUsedByNonChainReaction(const kinetics::System& model, int reagent);

}  // namespace mox
