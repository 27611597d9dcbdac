#pragma once
// Commands on the measured data of the open project: traces, collections,
// spectral records, their metadata, and the stored spectral fit results.
// Ids that name nothing of the kind a step needs are skipped.

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

void runCommand(ProjectSession& session, StoreFitSigma& command);
void runCommand(ProjectSession& session, RemoveTraces& command);
void runCommand(ProjectSession& session, SetCollectionFitTimeLimits& command);
void runCommand(ProjectSession& session, SetSpectraAnimation& command);
SvdComponentPlotVisibilityResult runCommand(ProjectSession& session, SetSvdComponentPlotVisibility& command);
void runCommand(ProjectSession& session, SetCollectionPlot& command);
void runCommand(ProjectSession& session, SetTraceSigmaNormalizeType& command);
AddTracesResult runCommand(ProjectSession& session, AddTraces& command);
AddTraceCollectionResult runCommand(ProjectSession& session, AddTraceCollection& command);
void runCommand(ProjectSession& session, AppendCollectionTraces& command);
AddSpectralMatrixResult runCommand(ProjectSession& session, AddSpectralMatrix& command);
AddSpectralCollectionResult runCommand(ProjectSession& session, AddSpectralCollection& command);
void runCommand(ProjectSession& session, LinkSvdCollections& command);
ValidateImportedSigmasResult runCommand(ProjectSession& session, ValidateImportedSigmas& command);
void runCommand(ProjectSession& session, ProcessImportedTraces& command);
RemoveSpectraFitResultsResult runCommand(ProjectSession& session, RemoveSpectraFitResults& command);
void runCommand(ProjectSession& session, RestoreSpectraFitResults& command);
ComputeObservedSSEResult runCommand(ProjectSession& session, ComputeObservedSSE& command);

}  // namespace mox::session
