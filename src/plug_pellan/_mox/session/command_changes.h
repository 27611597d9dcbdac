/*
 * Maps each command type, at compile time, to a bit mask of revision counters and a flag for
 * unsaved changes. The macro writes one specialization of CommandRow per command; HasCommandRow
 * tells whether a type has one, and commandChanges joins its mask with the separate
 * leavesProjectUnchanged trait. The closing assertion walks the alternatives of CommandVariant, so
 * a new command needs its row here as well as its entry in the list in commands.h. Rows must stand
 * above the #undef, and so before the concept and the assertion that look for them. changesOf
 * serves callers that hold a command whose type is known only at run time.
 */
#pragma once
// What each command changes: the revision counters it moves, which the panels
// watch to rebuild what shows that part of the project, and whether it leaves
// unsaved changes (unsaved_changes.h). A command type without a row does not
// compile.
//
// apply() moves a command's counters once its handler has noted that it
// changed something (ProjectSession::noteCommandChanged): a command that finds
// nothing to do moves none. The job commands and Open and New move theirs where
// the job or the document's replacement does (those roads also run outside a
// command), within their rows all the same.

#include <cstdint>
#include <variant>

#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/session/unsaved_changes.h"

namespace mox::session {

// The parts of the project a revision counter stands for.
enum Revises : std::uint32_t {
    // Zero bits, so the row moves no counter. It says nothing about saving: the unsaved flag comes
    // from another trait, and a command with this value can still mark the project unsaved.
    RevisesNothing = 0,
    // Each part has a bit of its own, so a row can join several with | and a reader can test them
    // one by one. StartModelFit, for example, has 1 | 4 = 5: the model and the fit configuration.
    RevisesModel = 1u << 0,
    // Value 2. CompleteFit joins it with the fit results, 2 | 8 = 10, and CompleteSelfModel moves
    // it alone.
    RevisesRepository = 1u << 1,
    // Value 4. Starting a model or analytic fit moves this too, not just the commands that set
    // options and bounds.
    RevisesFitConfiguration = 1u << 2,
    // Value 8. AcceptFit does not carry this bit: its row names the model alone, while
    // RevertParams names both, 1 | 8 = 9.
    RevisesFitResults = 1u << 3,
    // Value 16. The scatter plot commands share this counter with the runs, but
    // SetVaridomeUserBounds moves the fit configuration instead.
    RevisesVaridome = 1u << 4,
    // Value 32. Besides options it covers view state such as the model's pan, state positions and
    // an experiment's plot extents, though SetExperimentDisplay counts as a model change.
    // OpenProject spells out all six bits, 63 in total, so a further bit has to be added to that
    // row by hand.
    RevisesProjectOptions = 1u << 5,
};

// What one command type may change, as a plain aggregate that can be a compile-time constant.
// commandChanges fills it by position, so the order of the two fields matters.
struct CommandChanges {
    // A mask of Revises bits, kept as an integer because joining these unscoped enumerators with |
    // yields an integer, not a Revises.
    std::uint32_t revises = RevisesNothing;
    // Not derived from `revises`: the two are set from independent sources, so neither can be
    // inferred from the other.
    bool marksUnsaved = false;
};

// Left without a body on purpose of the check below: asking an undefined specialization for
// `value` makes HasCommandRow false instead of stopping the build there. A default body holding a
// `value` would let a forgotten row pass unnoticed.
template <class T>
struct CommandRow;  // no row: no command

// Writes the full specialization for one command. The cast takes a lone enumerator as well as the
// integer that | produces, so both forms of row work. A second row for the same type is a
// redefinition and does not compile. The closing semicolon is part of the macro, which is why the
// rows carry none.
#define MOX_COMMAND_ROW(T, revises)                                     \
    template <>                                                         \
    struct CommandRow<T> {                                              \
        static constexpr std::uint32_t value = static_cast<std::uint32_t>(revises); \
    };

// ---- Model and analytic fits (jobs/)
MOX_COMMAND_ROW(StartModelFit, RevisesModel | RevisesFitConfiguration)
MOX_COMMAND_ROW(ApplyFit, RevisesFitResults)
MOX_COMMAND_ROW(CancelFit, RevisesNothing)
MOX_COMMAND_ROW(StartAnalyticFit, RevisesFitConfiguration)
MOX_COMMAND_ROW(AcceptFit, RevisesModel)
MOX_COMMAND_ROW(RevertParams, RevisesModel | RevisesFitResults)
MOX_COMMAND_ROW(DiscardFit, RevisesNothing)
MOX_COMMAND_ROW(ResetFit, RevisesFitConfiguration | RevisesFitResults)
MOX_COMMAND_ROW(CompleteFit, RevisesRepository | RevisesFitResults)
MOX_COMMAND_ROW(ShowRepositoryItem, RevisesRepository)
MOX_COMMAND_ROW(SetAnalyticParamConstraint, RevisesNothing)
MOX_COMMAND_ROW(StoreAnalyticEvaluation, RevisesNothing)

// ---- Varidome (jobs/)
MOX_COMMAND_ROW(StartVaridome, RevisesVaridome)
MOX_COMMAND_ROW(ApplyVaridome, RevisesVaridome)
MOX_COMMAND_ROW(ApplyVaridomeProgress, RevisesVaridome)
MOX_COMMAND_ROW(CancelVaridome, RevisesNothing)
MOX_COMMAND_ROW(ClearVaridome, RevisesVaridome)
MOX_COMMAND_ROW(SetVaridomeUserBounds, RevisesFitConfiguration)
MOX_COMMAND_ROW(CopyGridFitToModel, RevisesModel)
MOX_COMMAND_ROW(UpdateVaridomeBoundaryTraces, RevisesNothing)
MOX_COMMAND_ROW(AddScatterPlot, RevisesVaridome)
MOX_COMMAND_ROW(SetScatterPlotVisible, RevisesVaridome)
MOX_COMMAND_ROW(SetScatterPlotHighlighted, RevisesVaridome)
MOX_COMMAND_ROW(RemoveScatterPlot, RevisesVaridome)
MOX_COMMAND_ROW(PrepareVaridomeConfig, RevisesModel | RevisesFitConfiguration)

// ---- Self-modelling (jobs/)
MOX_COMMAND_ROW(RequestSelfModel, RevisesNothing)
MOX_COMMAND_ROW(CompleteSelfModel, RevisesRepository)

// ---- The project as a whole (dispatch.cpp): a replaced document is new in every part
MOX_COMMAND_ROW(OpenProject,
                RevisesModel | RevisesRepository | RevisesFitConfiguration | RevisesFitResults | RevisesVaridome |
                    RevisesProjectOptions)
MOX_COMMAND_ROW(ClearProject, RevisesNothing)
MOX_COMMAND_ROW(NewProject, RevisesProjectOptions)
MOX_COMMAND_ROW(MarkSimulationDirty, RevisesNothing)
MOX_COMMAND_ROW(RequestSimulation, RevisesNothing)
MOX_COMMAND_ROW(ApplySimulation, RevisesNothing)

// ---- Project options, exports and fit settings (edits/project_commands.cpp)
MOX_COMMAND_ROW(WriteProjectFile, RevisesNothing)
MOX_COMMAND_ROW(SetLevmarOption, RevisesNothing)
MOX_COMMAND_ROW(SetFitOption, RevisesFitConfiguration)
MOX_COMMAND_ROW(SelectExperiment, RevisesProjectOptions)
MOX_COMMAND_ROW(ExportFitResults, RevisesNothing)
MOX_COMMAND_ROW(ExportSimulation, RevisesNothing)
MOX_COMMAND_ROW(ExportVaridome, RevisesNothing)
MOX_COMMAND_ROW(SetProjectVersion, RevisesProjectOptions)
MOX_COMMAND_ROW(SetProjectFolder, RevisesProjectOptions)
MOX_COMMAND_ROW(SetGenerateSpectralData, RevisesProjectOptions)
MOX_COMMAND_ROW(RecordSvdProjectIds, RevisesProjectOptions)
MOX_COMMAND_ROW(WriteDocumentOptions, RevisesProjectOptions)
MOX_COMMAND_ROW(SetFitParamBound, RevisesFitConfiguration)
MOX_COMMAND_ROW(SetScaleOffsetBound, RevisesFitConfiguration)
MOX_COMMAND_ROW(SetSpectraFitOptions, RevisesFitConfiguration)
MOX_COMMAND_ROW(ResetFitRun, RevisesNothing)
MOX_COMMAND_ROW(MarkParamsDirty, RevisesNothing)
MOX_COMMAND_ROW(MarkLastFitDirty, RevisesFitResults)
MOX_COMMAND_ROW(MarkVaridomeDirty, RevisesNothing)

// ---- Constraints (edits/constraint_commands.cpp)
MOX_COMMAND_ROW(RebuildThermodynamicCycles, RevisesNothing)
MOX_COMMAND_ROW(RebuildEqPaths, RevisesModel)
MOX_COMMAND_ROW(UpdateConstraintProducts, RevisesNothing)

// ---- The repository (edits/repository_commands.cpp, svd_commands.cpp, composite_spectra.cpp)
MOX_COMMAND_ROW(StoreFitSigma, RevisesModel)
MOX_COMMAND_ROW(RemoveTraces, RevisesRepository)
MOX_COMMAND_ROW(SetCollectionFitTimeLimits, RevisesNothing)
MOX_COMMAND_ROW(SetSpectraAnimation, RevisesNothing)
MOX_COMMAND_ROW(SetSvdComponentPlotVisibility, RevisesNothing)
MOX_COMMAND_ROW(SetCollectionPlot, RevisesNothing)
MOX_COMMAND_ROW(SetTraceSigmaNormalizeType, RevisesModel)
MOX_COMMAND_ROW(AddTraces, RevisesRepository)
MOX_COMMAND_ROW(AddTraceCollection, RevisesRepository)
MOX_COMMAND_ROW(AppendCollectionTraces, RevisesRepository)
MOX_COMMAND_ROW(AddSpectralMatrix, RevisesRepository)
MOX_COMMAND_ROW(AddSpectralCollection, RevisesRepository)
MOX_COMMAND_ROW(LinkSvdCollections, RevisesRepository)
MOX_COMMAND_ROW(StoreSvdDecomposition, RevisesRepository)
MOX_COMMAND_ROW(ValidateImportedSigmas, RevisesNothing)
MOX_COMMAND_ROW(ProcessImportedTraces, RevisesNothing)
MOX_COMMAND_ROW(GenerateCompositeSpectra, RevisesRepository)
MOX_COMMAND_ROW(RemoveSpectraFitResults, RevisesRepository)
MOX_COMMAND_ROW(RestoreSpectraFitResults, RevisesRepository)
MOX_COMMAND_ROW(ComputeObservedSSE, RevisesModel)
MOX_COMMAND_ROW(AssignSvdToExperiment, RevisesModel)
MOX_COMMAND_ROW(SetObservableSpectraId, RevisesModel)
MOX_COMMAND_ROW(SetExperimentSpectralData, RevisesModel)

// ---- Experiments (edits/experiment_commands.cpp): the plot's extents and state are the project's view
MOX_COMMAND_ROW(SetExperimentIntegratorTolerance, RevisesModel)
MOX_COMMAND_ROW(SetExperimentDisplay, RevisesModel)
MOX_COMMAND_ROW(SetExperimentDescription, RevisesModel)
MOX_COMMAND_ROW(SetSeriesExcludedFromGlobalFits, RevisesModel)
MOX_COMMAND_ROW(SetExperimentFitWeight, RevisesModel)
MOX_COMMAND_ROW(SetExperimentFitWeightProfileEnabled, RevisesModel)
MOX_COMMAND_ROW(EditExperimentFitWeightProfile, RevisesModel)
MOX_COMMAND_ROW(SetExperimentSingleMolecule, RevisesModel)
MOX_COMMAND_ROW(SetExperimentSingleMoleculeRate, RevisesModel)
MOX_COMMAND_ROW(SetExperimentIncrementalTitration, RevisesModel)
MOX_COMMAND_ROW(SetExperimentUseTitrationProfile, RevisesModel)
MOX_COMMAND_ROW(SetExperimentObservablePlot, RevisesModel)
MOX_COMMAND_ROW(SetExperimentObservableColor, RevisesModel)
MOX_COMMAND_ROW(SetExperimentExportSimAxisLabel, RevisesModel)
MOX_COMMAND_ROW(ClearExperimentSpectra, RevisesModel)
MOX_COMMAND_ROW(SetExperimentDataChoice, RevisesModel)
MOX_COMMAND_ROW(SetExperimentHasObservableSpectra, RevisesModel)
MOX_COMMAND_ROW(SetExperimentPulseChase, RevisesModel)
MOX_COMMAND_ROW(SetObservableExpression, RevisesModel)
MOX_COMMAND_ROW(DeleteExperiment, RevisesModel)
MOX_COMMAND_ROW(AddExperiment, RevisesModel)
MOX_COMMAND_ROW(CopyExperiment, RevisesModel)
MOX_COMMAND_ROW(FillExperimentDisplayDefaults, RevisesNothing)
MOX_COMMAND_ROW(AddExtinctionCoefficients, RevisesModel)
MOX_COMMAND_ROW(RemoveExtinctionCoefficients, RevisesModel)
MOX_COMMAND_ROW(ClearExperimentData, RevisesModel)
MOX_COMMAND_ROW(LoadTitrationProfile, RevisesModel)
MOX_COMMAND_ROW(SetExperimentPlotExtents, RevisesProjectOptions)
MOX_COMMAND_ROW(SetExperimentTransformedPlotState, RevisesProjectOptions)
MOX_COMMAND_ROW(RemoveObservableSpectraRefs, RevisesModel)
MOX_COMMAND_ROW(SetExperimentFitTimeRange, RevisesModel)
MOX_COMMAND_ROW(SetMixstepDataRef, RevisesModel)
MOX_COMMAND_ROW(ClearMixstepDataRef, RevisesModel)

// ---- Mixing steps and series (edits/series_commands.cpp)
MOX_COMMAND_ROW(AddMixingStep, RevisesModel)
MOX_COMMAND_ROW(DeleteMixingStep, RevisesModel)
MOX_COMMAND_ROW(SelectMixingStep, RevisesModel)
MOX_COMMAND_ROW(SetMixstepDomain, RevisesModel)
MOX_COMMAND_ROW(SetSeriesInitialConditionValues, RevisesModel)
MOX_COMMAND_ROW(SetSeriesExperimentParameterValues, RevisesModel)
MOX_COMMAND_ROW(SetSeriesInitialConditionFit, RevisesModel)
MOX_COMMAND_ROW(DestroySeries, RevisesModel)
MOX_COMMAND_ROW(ClearEquilibrium, RevisesModel)
MOX_COMMAND_ROW(CreateSeries, RevisesModel)
MOX_COMMAND_ROW(CreateEquilibrium, RevisesModel)
MOX_COMMAND_ROW(SetEquilibriumParameters, RevisesModel)
MOX_COMMAND_ROW(SetSeriesPurgeFixed, RevisesModel)
MOX_COMMAND_ROW(SetSeriesScaling, RevisesModel)
MOX_COMMAND_ROW(SetSeriesOffset, RevisesModel)
MOX_COMMAND_ROW(ScaleMixstepDataRefs, RevisesModel)
MOX_COMMAND_ROW(TranslateMixstepDataRefs, RevisesModel)
MOX_COMMAND_ROW(UnscaleMixstepDataRefs, RevisesModel)
MOX_COMMAND_ROW(UntranslateMixstepDataRefs, RevisesModel)
MOX_COMMAND_ROW(SetMixstepDuration, RevisesModel)
MOX_COMMAND_ROW(SetMixstepDilution, RevisesModel)
MOX_COMMAND_ROW(SyncSeriesFitTime, RevisesModel)
MOX_COMMAND_ROW(DeleteSeriesExperiments, RevisesModel)
MOX_COMMAND_ROW(AddSeriesExperiments, RevisesModel)

// ---- The model and how it shows (edits/model_commands.cpp)
MOX_COMMAND_ROW(ResetModelViewInfo, RevisesProjectOptions)
MOX_COMMAND_ROW(SetModelFilename, RevisesProjectOptions)
MOX_COMMAND_ROW(SetModelDisplay, RevisesProjectOptions)
MOX_COMMAND_ROW(SetParameterValues, RevisesModel)
MOX_COMMAND_ROW(SetRateValue, RevisesModel)
MOX_COMMAND_ROW(SyncUnlabeledReactionGroups, RevisesModel)
MOX_COMMAND_ROW(SetRateLinkGroup, RevisesModel)
MOX_COMMAND_ROW(SetRateCoefficientGroup, RevisesModel)
MOX_COMMAND_ROW(SetReferenceVoltage, RevisesModel)
MOX_COMMAND_ROW(SetReferenceTemperature, RevisesModel)
MOX_COMMAND_ROW(SetReferenceConcentration, RevisesModel)
MOX_COMMAND_ROW(SetActivationEnergyUnit, RevisesModel)
MOX_COMMAND_ROW(SetRateDependenceType, RevisesModel)
MOX_COMMAND_ROW(SetThermoCyclesReactionText, RevisesModel)
MOX_COMMAND_ROW(SetFreeEnergyOption, RevisesProjectOptions)
MOX_COMMAND_ROW(SetFreeEnergyReactionText, RevisesModel)
MOX_COMMAND_ROW(SetFreeEnergyLigandConcentrations, RevisesProjectOptions)
MOX_COMMAND_ROW(UpdateReactions, RevisesModel)
MOX_COMMAND_ROW(SetObservableConstantFixed, RevisesModel)
MOX_COMMAND_ROW(RefreshSSENormalization, RevisesModel)
MOX_COMMAND_ROW(RemoveExperimentTraceRefs, RevisesModel)
MOX_COMMAND_ROW(SetAllDisplayObservableSSE, RevisesProjectOptions)
MOX_COMMAND_ROW(ToggleResidualPlotsWhereMeasured, RevisesProjectOptions)
MOX_COMMAND_ROW(SetAllPlotSimSteps, RevisesProjectOptions)
MOX_COMMAND_ROW(SetModelViewPan, RevisesProjectOptions)
MOX_COMMAND_ROW(ResetModelViewPan, RevisesProjectOptions)
MOX_COMMAND_ROW(SetModelStatePosition, RevisesProjectOptions)
MOX_COMMAND_ROW(SavePathConstraintProduct, RevisesModel)
MOX_COMMAND_ROW(SetViewOptions, RevisesNothing)
MOX_COMMAND_ROW(SetProgramOptions, RevisesNothing)
MOX_COMMAND_ROW(UpdateStdErrBoundaryTraces, RevisesNothing)
MOX_COMMAND_ROW(SetCalculationSuspended, RevisesNothing)
MOX_COMMAND_ROW(QueueSuspendedExperiment, RevisesNothing)
MOX_COMMAND_ROW(ArmFirstSimulation, RevisesNothing)
MOX_COMMAND_ROW(InitAnalyticParams, RevisesNothing)

#undef MOX_COMMAND_ROW

template <class T>
concept HasCommandRow = requires { CommandRow<T>::value; };

// The joined entry for one command type. For StartModelFit the mask is 5 and the flag is the
// negated trait, so a type for which leavesProjectUnchanged is false marks the project unsaved.
// The constraint turns away a type without a row before CommandRow is read.
template <HasCommandRow T>
inline constexpr CommandChanges commandChanges{CommandRow<T>::value, !leavesProjectUnchanged<T>};

// The fallback for whatever is not itself a std::variant. It is false so that the assertion fails,
// rather than passes unchecked, should CommandVariant stop being one.
template <class Variant>
inline constexpr bool everyCommandHasARow = false;
// Unpacks the variant's alternatives and requires a row for each; a single missing one makes the
// whole fold false. The check runs one way: a row for a type that is not in the variant goes
// unnoticed.
template <class... Ts>
inline constexpr bool everyCommandHasARow<std::variant<Ts...>> = (HasCommandRow<Ts> && ...);
// Asks about CommandVariant, not Command: Command only derives from the variant, so it would match
// the fallback above and give false even with every row present.
static_assert(everyCommandHasARow<CommandVariant>, "a command type without a row in command_changes.h");

// The row of the command a variant holds.
CommandChanges changesOf(const Command& command);

}  // namespace mox::session
