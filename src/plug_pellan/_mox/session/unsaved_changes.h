#pragma once
// Which commands change what a saved project holds. Every command counts
// unless it is listed here: navigation and view state, simulations, exports,
// the bookkeeping of New, Open and Save, and the values the panels derive
// again after every open (cycles, paths, normalisation).

#include "plug_pellan/_mox/session/command_sets.h"
#include "plug_pellan/_mox/session/commands.h"

namespace mox::session {

template <class T>
inline constexpr bool leavesProjectUnchanged = isOneOf<
    T,
    // New, Open and Save set the state themselves.
    OpenProject, ClearProject, NewProject, WriteProjectFile, SetProjectVersion, SetModelFilename, ResetModelViewInfo,
    // Simulations, exports and sums of squares: nothing the file keeps.
    MarkSimulationDirty, RequestSimulation, ApplySimulation, ComputeObservedSSE, ExportFitResults, ExportSimulation,
    ExportVaridome, StoreAnalyticEvaluation,
    // Derived again from the model after every open and edit.
    RebuildThermodynamicCycles, RebuildEqPaths, UpdateConstraintProducts, RefreshSSENormalization,
    SyncUnlabeledReactionGroups, PrepareVaridomeConfig, UpdateVaridomeBoundaryTraces, ResetFitRun, MarkLastFitDirty,
    MarkVaridomeDirty,
    // A collection plot's ranges, taken from its data whenever the plot is built;
    // the experiment panel's shown defaults, written whenever it is built.
    SetCollectionPlot, FillExperimentDisplayDefaults,
    // The panels send them again with the values they hold whenever they are
    // built or shown; they mark real changes themselves.
    SetFitOption, SetLevmarOption, SetVaridomeUserBounds, SetSeriesExcludedFromGlobalFits,
    // Cancelling a computation keeps what it had; every rebuild of the panels
    // resets the fit, and the edits that call for it mark on their own.
    CancelFit, CancelVaridome, ResetFit,
    // Where the user looks: selection, zoom, pan, highlight, animation, the
    // model view's switches and its automatic layout (a drag marks itself).
    SetModelDisplay, SetModelStatePosition, SelectExperiment, SelectMixingStep, ShowRepositoryItem, SetExperimentPlotExtents, SetExperimentTransformedPlotState,
    SetModelViewPan, ResetModelViewPan, SetScatterPlotHighlighted, SetSpectraAnimation,
    // The window's view options and the program's options; the analytic fit's
    // table, set up whenever its panel is built.
    SetViewOptions, SetProgramOptions, InitAnalyticParams,
    // The simulations' queue while suspended and the envelope derived from the fit.
    SetCalculationSuspended, QueueSuspendedExperiment, ArmFirstSimulation, UpdateStdErrBoundaryTraces>;

}  // namespace mox::session
