#pragma once
// Small edits of the project document and the session: solver constraint
// switches, fit and spectra-fit options, bounds, the selected experiment,
// project fields and free-form options, the project file's write, the fit-run and dirty flags, and the
// fit-results, simulation and Varidome exports.

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

void runCommand(ProjectSession& session, const SetLevmarOption& command);
void runCommand(ProjectSession& session, const SetFitOption& command);
void runCommand(ProjectSession& session, const SelectExperiment& command);
ExportFitResultsResult runCommand(ProjectSession& session, const ExportFitResults& command);
void runCommand(ProjectSession& session, const ExportSimulation& command);
ExportVaridomeResult runCommand(ProjectSession& session, const ExportVaridome& command);
void runCommand(ProjectSession& session, const SetProjectVersion& command);
void runCommand(ProjectSession& session, const SetProjectFolder& command);
void runCommand(ProjectSession& session, const SetGenerateSpectralData& command);
void runCommand(ProjectSession& session, const RecordSvdProjectIds& command);
void runCommand(ProjectSession& session, const WriteDocumentOptions& command);
WriteProjectFileResult runCommand(ProjectSession& session, const WriteProjectFile& command);
void runCommand(ProjectSession& session, const SetFitParamBound& command);
void runCommand(ProjectSession& session, const SetScaleOffsetBound& command);
void runCommand(ProjectSession& session, const SetSpectraFitOptions& command);
void runCommand(ProjectSession& session, const ResetFitRun& command);
MarkParamsDirtyResult runCommand(ProjectSession& session, const MarkParamsDirty& command);
void runCommand(ProjectSession& session, const MarkLastFitDirty& command);
void runCommand(ProjectSession& session, const MarkVaridomeDirty& command);

}  // namespace mox::session
