// apply(): one operation per command, wrapped into its result alternative.

#include <type_traits>
#include <variant>

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {
namespace {

template <class T, class... List>
inline constexpr bool kOneOf = (std::is_same_v<T, List> || ...);

// Commands accepted now that change nothing yet; their work arrives with the
// fit, Varidome, repository, experiment and model command sets. Each answers
// its empty result.
template <class T>
inline constexpr bool kPending = kOneOf<
    T, StartModelFit, ApplyFit, CancelFit, StartAnalyticFit, AcceptFit, RevertParams, DiscardFit, ResetFit, CompleteFit,
    ShowRepositoryItem, StartVaridome, ApplyVaridome, ApplyVaridomeProgress, CancelVaridome, ClearVaridome,
    SetVaridomeUserBounds, CopyGridFitToModel, UpdateVaridomeBoundaryTraces, AddScatterPlot, SetScatterPlotVisible,
    SetScatterPlotHighlighted, RemoveScatterPlot, RebuildThermodynamicCycles, RebuildEqPaths, UpdateConstraintProducts,
    SetLevmarOption, SetFitOption, SelectExperiment, ExportFitResults, ExportSimulation, ExportVaridome,
    RequestSelfModel, CompleteSelfModel, SetProjectVersion, SetProjectFolder, SetGenerateSpectralData,
    RecordSvdProjectIds, WriteDocumentOptions, SetFitParamBound, SetScaleOffsetBound, SetSpectraFitOptions,
    PrepareVaridomeConfig, ResetFitRun, MarkParamsDirty, MarkLastFitDirty, MarkVaridomeDirty,
    SetAnalyticParamConstraint, StoreAnalyticEvaluation, StoreFitSigma, RemoveTraces, SetCollectionFitTimeLimits,
    SetSpectraAnimation, SetSvdComponentPlotVisibility, SetCollectionPlot, SetTraceSigmaNormalizeType, AddTraces,
    AddTraceCollection, AppendCollectionTraces, AddSpectralMatrix, AddSpectralCollection, LinkSvdCollections,
    StoreSvdDecomposition, ValidateImportedSigmas, ProcessImportedTraces, GenerateCompositeSpectra,
    RemoveSpectraFitResults, RestoreSpectraFitResults, ComputeObservedSSE, SetExperimentIntegratorTolerance,
    SetExperimentDisplay, SetExperimentDescription, SetSeriesExcludedFromGlobalFits, SetExperimentFitWeight,
    SetExperimentFitWeightProfileEnabled, EditExperimentFitWeightProfile, SetExperimentSingleMolecule,
    SetExperimentSingleMoleculeRate, SetExperimentIncrementalTitration, SetExperimentUseTitrationProfile,
    SetExperimentObservablePlot, SetExperimentObservableColor, SetExperimentExportSimAxisLabel,
    ClearExperimentSpectra, SetExperimentDataChoice, SetExperimentHasObservableSpectra, SetExperimentPulseChase,
    SetObservableExpression, DeleteExperiment, AddMixingStep, DeleteMixingStep, SelectMixingStep, SetMixstepDomain,
    AddExtinctionCoefficients, RemoveExtinctionCoefficients, SetSeriesInitialConditionValues,
    SetSeriesExperimentParameterValues, SetSeriesInitialConditionFit, DestroySeries, ClearEquilibrium, CreateSeries,
    CreateEquilibrium, SetEquilibriumParameters, SetSeriesPurgeFixed, SetSeriesScaling, SetSeriesOffset,
    ScaleMixstepDataRefs, TranslateMixstepDataRefs, UnscaleMixstepDataRefs, UntranslateMixstepDataRefs,
    SetMixstepDuration, ClearExperimentData, LoadTitrationProfile, ResetModelViewInfo, SetModelFilename,
    SetModelDisplay, SetParameterValues, SetRateValue, SyncUnlabeledReactionGroups, SetRateLinkGroup,
    SetRateCoefficientGroup, SetReferenceVoltage, SetReferenceTemperature, SetReferenceConcentration,
    SetActivationEnergyUnit, SetRateDependenceType, SetThermoCyclesReactionText, SetFreeEnergyOption,
    SetFreeEnergyReactionText, SetFreeEnergyLigandConcentrations, UpdateReactions, SetObservableConstantFixed,
    RefreshSSENormalization, RemoveExperimentTraceRefs, SetAllDisplayObservableSSE, ToggleResidualPlotsWhereMeasured,
    SetAllPlotSimSteps, SetExperimentPlotExtents, SetExperimentTransformedPlotState, RemoveObservableSpectraRefs,
    SetExperimentFitTimeRange, SyncSeriesFitTime, DeleteSeriesExperiments, AddSeriesExperiments, SetMixstepDataRef,
    AssignSvdToExperiment, SetObservableSpectraId, SetModelViewPan, ResetModelViewPan, SetModelStatePosition>;

// The empty answer of a pending command: the alternative its stem names.
template <class T>
Result emptyResult()
{
    if constexpr (kOneOf<T, StartModelFit>) return StartModelFitResult{};
    else if constexpr (kOneOf<T, ApplyFit, ApplyVaridome>) return ApplyOutcome{kUnknownJob};
    else if constexpr (kOneOf<T, RevertParams>) return RevertParamsResult{};
    else if constexpr (kOneOf<T, DiscardFit>) return DiscardFitResult{};
    else if constexpr (kOneOf<T, ResetFit>) return ResetFitResult{};
    else if constexpr (kOneOf<T, CompleteFit>) return CompleteFitResult{};
    else if constexpr (kOneOf<T, ShowRepositoryItem>) return ShowRepositoryItemResult{};
    else if constexpr (kOneOf<T, StartVaridome>) return StartVaridomeResult{};
    else if constexpr (kOneOf<T, ApplyVaridomeProgress>) return VaridomeProgressApplied{};
    else if constexpr (kOneOf<T, AddScatterPlot>) return AddScatterPlotResult{};
    else if constexpr (kOneOf<T, ExportFitResults>) return ExportFitResultsResult{};
    else if constexpr (kOneOf<T, ExportVaridome>) return ExportVaridomeResult{};
    else if constexpr (kOneOf<T, CompleteSelfModel>) return CompleteSelfModelResult{};
    else if constexpr (kOneOf<T, MarkParamsDirty>) return MarkParamsDirtyResult{};
    else if constexpr (kOneOf<T, AddTraces>) return AddTracesResult{};
    else if constexpr (kOneOf<T, AddTraceCollection>) return AddTraceCollectionResult{};
    else if constexpr (kOneOf<T, AddSpectralMatrix>) return AddSpectralMatrixResult{};
    else if constexpr (kOneOf<T, AddSpectralCollection>) return AddSpectralCollectionResult{};
    else if constexpr (kOneOf<T, StoreSvdDecomposition>) return StoreSvdDecompositionResult{};
    else if constexpr (kOneOf<T, ValidateImportedSigmas>) return ValidateImportedSigmasResult{};
    else if constexpr (kOneOf<T, RemoveSpectraFitResults>) return RemoveSpectraFitResultsResult{};
    else if constexpr (kOneOf<T, ComputeObservedSSE>) return ComputeObservedSSEResult{};
    else if constexpr (kOneOf<T, SetSeriesScaling, SetSeriesOffset>) return SeriesEditResult{};
    else if constexpr (kOneOf<T, LoadTitrationProfile>) return LoadTitrationProfileResult{};
    else if constexpr (kOneOf<T, AddExtinctionCoefficients, RemoveExtinctionCoefficients>)
        return ExtinctionCoefficientsResult{};
    else if constexpr (kOneOf<T, SetSvdComponentPlotVisibility>) return SvdComponentPlotVisibilityResult{};
    else if constexpr (kOneOf<T, SyncUnlabeledReactionGroups, SetRateLinkGroup>) return GroupSyncResult{};
    else if constexpr (kOneOf<T, SetRateDependenceType>) return RateDependenceChangedResult{};
    else if constexpr (kOneOf<T, RemoveExperimentTraceRefs>) return RemoveTraceRefsResult{};
    else if constexpr (kOneOf<T, RefreshSSENormalization>) return SSENormalizationResult{};
    else return std::monostate{};
}

}  // namespace

bool isPendingCommand(const Command& command)
{
    return std::visit([](const auto& c) { return kPending<std::decay_t<decltype(c)>>; }, command);
}

Result ProjectSession::apply(Command command)
{
    if (command.valueless_by_exception()) throw std::bad_variant_access();
    return std::visit(
        [this](auto& c) -> Result {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, OpenProject>) {
                return openProjectCommand(c);
            } else if constexpr (std::is_same_v<T, ClearProject>) {
                clearDocumentState();
                return std::monostate{};
            } else if constexpr (std::is_same_v<T, NewProject>) {
                newProjectCommand();
                return std::monostate{};
            } else if constexpr (std::is_same_v<T, MarkSimulationDirty>) {
                return MarkSimulationDirtyResult{markSimulationDirty(c.experiment)};
            } else if constexpr (std::is_same_v<T, RequestSimulation>) {
                return RequestSimulationResult{requestSimulation()};
            } else if constexpr (std::is_same_v<T, ApplySimulation>) {
                ApplySimulationResult result;
                result.outcome = applySimulation(c.job, document.fitSetup.config, &result.advance);
                return result;
            } else {
                static_assert(kPending<T>, "every command is handled or listed as pending");
                return emptyResult<T>();
            }
        },
        command);
}

}  // namespace mox::session
