#pragma once
// Commands that edit the model as a whole: reactions and their parameters,
// link and coefficient groups, rate dependence and reference conditions,
// free-energy and cycle texts, the network view and model-wide display flags,
// the SSE normalisation labels and references to removed data. Model edits
// revise the model, display edits the project options (command_changes.h);
// none marks anything stale.

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

void runCommand(ProjectSession& session, ResetModelViewInfo& command);
void runCommand(ProjectSession& session, SetModelFilename& command);
void runCommand(ProjectSession& session, SetModelDisplay& command);
void runCommand(ProjectSession& session, SetParameterValues& command);
void runCommand(ProjectSession& session, SetRateValue& command);
GroupSyncResult runCommand(ProjectSession& session, SyncUnlabeledReactionGroups& command);
GroupSyncResult runCommand(ProjectSession& session, SetRateLinkGroup& command);
void runCommand(ProjectSession& session, SetRateCoefficientGroup& command);
ReferenceRescaledResult runCommand(ProjectSession& session, SetReferenceVoltage& command);
ReferenceRescaledResult runCommand(ProjectSession& session, SetReferenceTemperature& command);
ReferenceRescaledResult runCommand(ProjectSession& session, SetReferenceConcentration& command);
void runCommand(ProjectSession& session, SetActivationEnergyUnit& command);
RateDependenceChangedResult runCommand(ProjectSession& session, SetRateDependenceType& command);
void runCommand(ProjectSession& session, SetThermoCyclesReactionText& command);
void runCommand(ProjectSession& session, SetFreeEnergyOption& command);
void runCommand(ProjectSession& session, SetFreeEnergyReactionText& command);
void runCommand(ProjectSession& session, SetFreeEnergyLigandConcentrations& command);
void runCommand(ProjectSession& session, UpdateReactions& command);
void runCommand(ProjectSession& session, SetObservableConstantFixed& command);
SSENormalizationResult runCommand(ProjectSession& session, RefreshSSENormalization& command);
RemoveTraceRefsResult runCommand(ProjectSession& session, RemoveExperimentTraceRefs& command);
void runCommand(ProjectSession& session, SetAllDisplayObservableSSE& command);
void runCommand(ProjectSession& session, ToggleResidualPlotsWhereMeasured& command);
void runCommand(ProjectSession& session, SetAllPlotSimSteps& command);
void runCommand(ProjectSession& session, SetModelViewPan& command);
void runCommand(ProjectSession& session, ResetModelViewPan& command);
void runCommand(ProjectSession& session, SetModelStatePosition& command);

// With a rate dependence set, both coefficients of that type of every reaction
// below the rate-constant count take the group of the matching rate constant.
void setCoefGroupsFromRateGroups(kinetics::System& model);

}  // namespace mox::session
