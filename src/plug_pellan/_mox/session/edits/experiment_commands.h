/*
 * Declares one overload of runCommand for each kind of experiment edit, so the static type of the
 * command object alone picks the edit that runs. Every overload takes both the session and the
 * command by non-const reference, so a const command or a temporary cannot be passed: the caller
 * builds a named command object first. Most edits return nothing; adding, copying, changing
 * extinction coefficients and loading a titration profile hand back a result object instead.
 */
#pragma once
// Commands that edit one experiment: settings and display flags, observables,
// fit weighting and time range, titration options, data and spectra references,
// addition, copy and deletion. An experiment index out of range makes a command do nothing.

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

void runCommand(ProjectSession& session, SetExperimentIntegratorTolerance& command);
void runCommand(ProjectSession& session, SetExperimentDisplay& command);
void runCommand(ProjectSession& session, SetExperimentDescription& command);
void runCommand(ProjectSession& session, SetSeriesExcludedFromGlobalFits& command);
void runCommand(ProjectSession& session, SetExperimentFitWeight& command);
void runCommand(ProjectSession& session, SetExperimentFitWeightProfileEnabled& command);
void runCommand(ProjectSession& session, EditExperimentFitWeightProfile& command);
void runCommand(ProjectSession& session, SetExperimentSingleMolecule& command);
void runCommand(ProjectSession& session, SetExperimentSingleMoleculeRate& command);
void runCommand(ProjectSession& session, SetExperimentIncrementalTitration& command);
void runCommand(ProjectSession& session, SetExperimentUseTitrationProfile& command);
void runCommand(ProjectSession& session, SetExperimentObservablePlot& command);
void runCommand(ProjectSession& session, SetExperimentObservableColor& command);
void runCommand(ProjectSession& session, SetExperimentExportSimAxisLabel& command);
void runCommand(ProjectSession& session, ClearExperimentSpectra& command);
void runCommand(ProjectSession& session, SetExperimentDataChoice& command);
void runCommand(ProjectSession& session, SetExperimentHasObservableSpectra& command);
void runCommand(ProjectSession& session, SetExperimentPulseChase& command);
void runCommand(ProjectSession& session, SetObservableExpression& command);
void runCommand(ProjectSession& session, DeleteExperiment& command);
// Adding and copying share one result type, so a caller can handle the outcome of both through the
// same path.
AddedExperimentResult runCommand(ProjectSession& session, AddExperiment& command);
AddedExperimentResult runCommand(ProjectSession& session, CopyExperiment& command);
void runCommand(ProjectSession& session, FillExperimentDisplayDefaults& command);
// Adding and removing coefficients also answer with a common type, so both directions of the edit
// can feed one handler.
ExtinctionCoefficientsResult runCommand(ProjectSession& session, AddExtinctionCoefficients& command);
ExtinctionCoefficientsResult runCommand(ProjectSession& session, RemoveExtinctionCoefficients& command);
void runCommand(ProjectSession& session, ClearExperimentData& command);
// Loading a profile is a command of its own with a result to read;
// SetExperimentUseTitrationProfile is separate and returns nothing.
LoadTitrationProfileResult runCommand(ProjectSession& session, LoadTitrationProfile& command);
void runCommand(ProjectSession& session, SetExperimentPlotExtents& command);
void runCommand(ProjectSession& session, SetExperimentTransformedPlotState& command);
void runCommand(ProjectSession& session, RemoveObservableSpectraRefs& command);
void runCommand(ProjectSession& session, SetExperimentFitTimeRange& command);
void runCommand(ProjectSession& session, SetMixstepDataRef& command);
void runCommand(ProjectSession& session, ClearMixstepDataRef& command);

}  // namespace mox::session
