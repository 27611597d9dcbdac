#pragma once
// The simulation cycle that keeps the experiment plots current: every edit
// that affects simulation ends in "Mox_ModelDirty", which marks experiments
// for re-simulation and asks the session for a job; the job's
// "Mox_DataSimComplete" applies it, refreshes the displays and asks again
// while experiments are still dirty. Also the small handlers that feed it
// (value edits, values being dragged, pausing the calculation) and the
// plug-in's quit and automatic-test messages. Main thread only.
//
// Messages handled: "Mox_ModelDirty", "Mox_DataSimComplete",
// "Mox_ExpValueEdited", "Mox_ExpValueTwiddled", "Mox_ModelValueEdited",
// "Mox_ModelValueTwiddled", "Mox_suspendCalculationToggle",
// "Mox_batchEditRateConstants", "Mox_Autotest", "Mox_Shutdown".

#include "plug_pellan/_mox/model/simulation_advance.h"
#include "plug_pellan/_mox/panels/frame/fit_eligibility.h"

// Marks the experiment (-1 all, -2 the model only: nothing) for simulation
// and, with automatic simulation on, asks for a job. When something was
// marked for a freshly loaded project (`modelLoad`), parks the project
// opened last and arms the first-simulation trap. The number marked.
int markModelDirtyInSession(int experiment, int modelLoad);

// Refreshes the displays after a simulation was applied or settled: the
// total SSE, the analytic fit that follows the simulation, the plot scales,
// residual plots, legends and endpoints; then settles the first-simulation
// trap.
void updateSimulationUI(const mox::SimulationAdvance& advance);

// Shows as the total SSE what the experiments hold now: after a fit has
// ended, the fit's SSE of the experiments it covered, before it is accepted.
void showHeldTotalSse();

// Marks Varidome results computed before a change of the fit, the model or
// the data as stale and says so on the Varidome panel's status line at once;
// nothing before a Varidome or once marked.
void markVaridomeStale();
