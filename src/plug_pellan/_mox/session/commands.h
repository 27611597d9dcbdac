#pragma once
// The commands the user interface applies to the open project, in dispatch
// order. Fields are plain values; experiments, mixing steps, observables,
// species and reactions are addressed by index.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fitting/analytic/analytic_series.h"
#include "fitting/completion/spectral_completion.h"
#include "fitting/config/fit_config.h"
#include "fitting/varidome/varidome_queries.h"
#include "fitting/varidome/varidome_run.h"
#include "kinetics/data/absorbance_records.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter.h"
#include "plug_pellan/_mox/core/named_value.h"
#include "spectra/self_modelling/self_model.h"
#include "spectra/self_modelling/self_model_input.h"
#include "project/document/mec_codec.h"
#include "project/document/project_document.h"
#include "project/document/view_options.h"

namespace mox::session {

// ---- Model and analytic fits ----
struct StartModelFit {
    // 1 the selected experiment, anything else all experiments.
    std::int32_t domain = 0;
    bool refit = false;
    std::string message;
    bool warnedAboutNormalization = false;
    bool warnedAboutZeroRates = false;
    double startTime = 0.0;
};
struct ApplyFit { std::uint64_t job = 0; };
struct CancelFit {};
struct StartAnalyticFit {
    bool repository = false;
    std::int32_t function = 0;
    std::int32_t data = 0;
    fitting::AnalyticFitSelection selection;
    std::int32_t observable = 0;
    bool useParams = false;
    std::string message;
    double startTime = 0.0;
};
struct AcceptFit {};
struct RevertParams {};
struct DiscardFit {};
struct ResetFit { bool clearResults = false; };
struct CompleteFit {
    bool valid = false;
    bool repository = false;
    std::int32_t stamp = 0;
    fitting::SpectralCompletionLabels labels;
};
struct ShowRepositoryItem { std::int32_t collectionId = -1; std::int32_t traceId = -1; };

// ---- Varidome ----
struct StartVaridome {
    fitting::FitConfig fitConfig;
    fitting::VaridomeConfig varidomeConfig;
    std::int32_t observableCount = 0;
    bool useThreadPool = false;
    // Drop the previous results and scatter plots first.
    bool restart = false;
};
struct ApplyVaridome { std::uint64_t job = 0; };
struct ApplyVaridomeProgress { std::uint64_t job = 0; };
struct CancelVaridome {};
struct ClearVaridome {};
struct SetVaridomeUserBounds {
    bool enabled = false;
    std::map<std::string, fitting::UserParamBounds> bounds;
    bool replaceBounds = false;
};
struct CopyGridFitToModel { std::map<std::string, double> values; };
struct UpdateVaridomeBoundaryTraces {};

// ---- Project ----
struct OpenProject {
    std::string path;
    // The shell passes 1: the program options are saved after a successful open.
    std::int32_t saveProgramOptions = 1;
    // The file's document, when the caller has read it already (so that a
    // file it refuses changes nothing at all); otherwise the path is read.
    std::shared_ptr<xcore::document::ProjectDocument> document;
};
struct ClearProject {};
// Writes a capture of the open project (captureDocumentForSave) to `path`;
// the options table the capture holds becomes the project's own.
struct WriteProjectFile {
    std::string path;
    std::shared_ptr<const xcore::document::ProjectDocument> captured;
    xcore::document::MecWriteOptions options;
};

// ---- Scatter plots ----
struct AddScatterPlot { std::array<std::string, 3> parameters; std::string name; };
struct SetScatterPlotVisible { std::int32_t id = -1; std::int32_t visible = 1; };
struct SetScatterPlotHighlighted { std::int32_t id = -1; };
struct RemoveScatterPlot { std::int32_t id = -1; };

// ---- Simulation ----
struct MarkSimulationDirty {
    // An experiment index; -1 all experiments; -2 the model only.
    std::int32_t experiment = -1;
};
struct RequestSimulation {};
struct ApplySimulation { std::uint64_t job = 0; };

// ---- Fit constraints ----
struct RebuildThermodynamicCycles { bool modelEdit = false; bool applyToSettings = true; };
struct RebuildEqPaths { std::string text; bool useText = false; bool applyToSettings = true; };
struct UpdateConstraintProducts {};
// Keeps the edited target product of path `index` in the model under the path's name.
struct SavePathConstraintProduct { std::int32_t index = -1; };

// ---- Options and exports ----
struct SetLevmarOption { std::int32_t option = 0; std::int32_t value = 0; };
struct SetFitOption { std::optional<std::int32_t> normalization; std::optional<bool> forceHomogeneous; };
struct SelectExperiment { std::int32_t experiment = -1; };
struct ExportFitResults {
    std::int32_t fitToModel = 1;
    std::int32_t repo = 0;
    std::string filespec;
    std::string plotcfg = "none";
    bool autotest = false;
    std::string testConfiguration;
};
struct ExportSimulation { std::string filespec; std::string plotcfg; std::int32_t exportOptions = 0; };
struct ExportVaridome { std::string filespec; };

// ---- Self-modelling ----
struct RequestSelfModel {
    spectra::SelfModelInput input;
    spectra::SelfModelConfig config;
    std::int32_t sourceId = -1;
    std::int32_t decompId = -1;
};
struct CompleteSelfModel {
    // Used only when token is 0; a token names a finished result waiting in the session.
    spectra::SelfModelResult result;
    std::int32_t sourceId = -1;
    std::int32_t decompId = -1;
    std::uint64_t token = 0;
};

// ---- Project fields ----
struct SetProjectVersion { std::string version; };
struct SetProjectFolder { std::int32_t which = 0; std::string folder; };
struct SetGenerateSpectralData { bool difference = false; std::int32_t value = 0; };
struct RecordSvdProjectIds {
    std::optional<std::int32_t> amplitudesSvd;
    std::optional<std::int32_t> basisSvd;
    std::optional<std::int32_t> spectralMatrixId;
};
struct DocumentOption {
    std::string key;
    // Absent: remove the key.
    std::optional<std::variant<std::int32_t, double, std::string>> value;
};
struct WriteDocumentOptions { std::vector<DocumentOption> options; };
struct NewProject {};

// ---- Fit bounds and spectra fit options ----
struct SetFitParamBound { std::string key; double value = 0.0; };
struct SetScaleOffsetBound { std::string key; double value = 0.0; };
struct SetSpectraFitOptions {
    std::optional<bool> componentsPerExperiment;
    std::optional<bool> allowNegativeAbsorbance;
    std::optional<bool> total3D;
};
struct PrepareVaridomeConfig {};
struct ResetFitRun {};
struct MarkParamsDirty {};
struct MarkLastFitDirty {};
struct MarkVaridomeDirty {};

// ---- Analytic parameter tables ----
struct SetAnalyticParamConstraint { bool repository = false; std::string name; bool constraint = false; };
struct StoreAnalyticEvaluation { bool repository = false; std::vector<double> x, y; };

// ---- Data repository ----
struct FitSigmaEntry { std::int32_t traceId = -1; double sigmaAvg = 0.0; std::int32_t normalizeType = 0; };
struct StoreFitSigma { std::vector<FitSigmaEntry> entries; std::vector<FitSigmaEntry> familyEntries; };
struct RemoveTraces {
    std::vector<std::int32_t> traceIds;
    // Also removes the plain collections the removal left without traces (deleting data from the list).
    bool dropEmptiedCollections = false;
};
struct SetCollectionFitTimeLimits { std::int32_t collectionId = -1; bool clear = false; std::optional<double> begin, end; };
struct SetSpectraAnimation { std::vector<std::int32_t> collectionIds; std::int32_t animate = 0; };
struct SetSvdComponentPlotVisibility { std::int32_t collectionId = -1; std::int32_t component = 0; std::int32_t plot = 0; };
struct SetCollectionPlot {
    std::int32_t collectionId = -1;
    std::optional<double> x0, x1, y0, y1, z0, z1, minLogscaleExponentX, minLogscaleExponentZ;
};
struct SetTraceSigmaNormalizeType { std::vector<std::int32_t> traceIds; std::int32_t normalizeType = 0; };
struct AddTraces { std::vector<kinetics::Trace> traces; };
struct AddTraceCollection { kinetics::TraceCollectionInfo collection; };
struct AppendCollectionTraces { std::int32_t collectionId = -1; std::vector<std::int32_t> traceIds; };
struct AddSpectralMatrix { spectra::SpectralMatrix matrix; };
struct AddSpectralCollection { spectra::SpectralCollection collection; };
struct LinkSvdCollections { std::int32_t spectralCollectionId = -1; std::int32_t idU = -1; std::int32_t idVt = -1; };
struct StoreSvdDecomposition {
    std::int32_t matrixId = -1;
    std::int32_t sourceCollectionId = -1;
    std::string amplitudesOptime, amplitudesSource;
    std::string spectraOptime, spectraSource;
    // One amplitude trace and one basis spectrum per component.
    std::vector<kinetics::Trace> amplitudes;
    std::vector<spectra::SpectralMatrix> spectra;
    spectra::SvdDecomposition decomposition;
};
struct ValidateImportedSigmas { std::vector<std::int32_t> traceIds; bool checkOnly = false; };
struct ProcessImportedTraces {
    std::vector<std::int32_t> traceIds;
    // 1 SMH, anything else ITC.
    std::int32_t kind = 0;
};
struct GenerateCompositeSpectra {
    std::int32_t experiment = -1;
    double startTime = 0.0;
    double endTime = 0.0;
    std::int32_t timeCount = 0;
    double noiseSigma = 0.0;
    bool subtractReference = false;
    bool referenceIsLast = false;
    std::string gaussFolder;
    double svdCutoff = 0.0;
};
struct RemoveSpectraFitResults { std::int32_t sourceId = -1; bool archive = false; };
struct RestoreSpectraFitResults { std::int32_t fitUtc = 0; };
struct ComputeObservedSSE { std::int32_t experiment = -1; };

// ---- Experiments ----
struct SetExperimentIntegratorTolerance { std::int32_t experiment = -1; double tolerance = 0.0; };
struct SetExperimentDisplay {
    std::int32_t experiment = -1;
    std::optional<bool> expPlot, plotCombined, autoScalePlot, plotSimSteps, plotLogX, eqStepsExp, plotResiduals,
        thickLines;
    std::optional<std::int32_t> plotSmoothing;
    std::optional<double> minLogscaleExponentX;
};
struct SetExperimentDescription { std::int32_t experiment = -1; std::string text; };
struct SetSeriesExcludedFromGlobalFits { std::int32_t experiment = -1; bool excluded = false; };
struct SetExperimentFitWeight { std::int32_t experiment = -1; double weight = 1.0; };
struct SetExperimentFitWeightProfileEnabled { std::int32_t experiment = -1; std::int32_t enabled = 0; };
struct EditExperimentFitWeightProfile {
    std::int32_t experiment = -1;
    std::string key;
    double value = 0.0;
    double timeBegin = 0.0;
    double timeEnd = 0.0;
    bool applyToSeries = false;
};
struct SetExperimentSingleMolecule { std::int32_t experiment = -1; bool on = false; };
struct SetExperimentSingleMoleculeRate { std::int32_t experiment = -1; std::int32_t rate = 0; bool on = false; };
struct SetExperimentIncrementalTitration { std::int32_t experiment = -1; bool on = false; };
struct SetExperimentUseTitrationProfile { std::int32_t experiment = -1; bool on = false; };
struct SetExperimentObservablePlot { std::int32_t experiment = -1; std::int32_t observable = -1; bool plotted = true; };
struct SetExperimentObservableColor { std::int32_t experiment = -1; std::int32_t observable = -1; std::int32_t colour = 0; };
struct SetExperimentExportSimAxisLabel { std::int32_t experiment = -1; std::int32_t axis = 1; std::string label; };
struct ClearExperimentSpectra { std::int32_t experiment = -1; };
struct SetExperimentDataChoice {
    std::int32_t experiment = -1;
    std::optional<std::int32_t> traceId;
    std::optional<std::int32_t> collectionId;
};
struct SetExperimentHasObservableSpectra { std::int32_t experiment = -1; bool on = false; };
struct SetExperimentPulseChase { std::int32_t experiment = -1; bool on = false; };
struct SetObservableExpression {
    std::int32_t experiment = -1;
    std::int32_t observable = -1;
    std::string expression;
    bool remove = false;
};
struct DeleteExperiment { std::int32_t experiment = -1; };
// A new experiment at the end of the list.
struct AddExperiment {};
// A copy of the experiment with its whole series, after the list.
struct CopyExperiment { std::int32_t experiment = -1; };
// The values the experiment panel shows for settings a master experiment has
// not set (the tolerance falls back to `projectTolerance` unless it is 0),
// written in so that later reads see what is shown.
struct FillExperimentDisplayDefaults { double projectTolerance = 0.0; };

// ---- Mixing steps ----
struct AddMixingStep { std::int32_t experiment = -1; double dilution = 1.0; double duration = 0.0; std::int32_t selectMixstep = -1; };
struct DeleteMixingStep { std::int32_t experiment = -1; std::int32_t mixstep = -1; bool clearEquilibrium = false; bool destroySeries = false; };
struct SelectMixingStep { std::int32_t experiment = -1; std::int32_t mixstep = -1; std::optional<std::int32_t> domain; };
struct SetMixstepDomain { std::int32_t experiment = -1; std::int32_t domain = -1; };

struct AddExtinctionCoefficients { std::int32_t experiment = -1; std::int32_t observable = -1; };
struct RemoveExtinctionCoefficients { std::int32_t experiment = -1; std::int32_t observable = -1; };

// ---- Series and equilibrium ----
struct ExperimentValue { std::int32_t experiment = -1; double value = 0.0; };
struct SetSeriesInitialConditionValues { std::vector<ExperimentValue> entries; std::int32_t mixstep = 0; std::int32_t species = -1; };
struct SetSeriesExperimentParameterValues {
    std::vector<ExperimentValue> entries;
    kinetics::ParameterKind kind = kinetics::ParameterKind::InitialConcentration;
    std::int32_t mixstep = 0;
};
struct SetSeriesInitialConditionFit { std::vector<std::int32_t> experiments; std::int32_t mixstep = 0; std::int32_t species = -1; bool fit = true; };
struct DestroySeries { std::int32_t experiment = -1; };
struct ClearEquilibrium { std::int32_t experiment = -1; };
struct CreateSeries { std::int32_t experiment = -1; std::int32_t count = 0; std::int32_t reagent = -1; std::int32_t mixstep = 0; std::int32_t seriesType = 0; };
struct CreateEquilibrium { std::int32_t experiment = -1; double eqStart = 0.0; double eqEnd = 0.0; std::int32_t eqSteps = 0; std::int32_t reagent = -1; std::int32_t mixstep = 0; };
struct SetEquilibriumParameters { std::int32_t experiment = -1; double eqStart = 0.0; double eqEnd = 0.0; std::int32_t eqSteps = 0; };
struct SetSeriesPurgeFixed { std::int32_t experiment = -1; std::int32_t mixstep = 0; std::int32_t species = -1; bool purge = false; bool fixed = false; };
struct SetSeriesScaling { std::int32_t experiment = -1; bool on = false; };
struct SetSeriesOffset { std::int32_t experiment = -1; bool on = false; };
struct ExperimentFactor { std::int32_t experiment = -1; double factor = 1.0; };
struct ExperimentShift { std::int32_t experiment = -1; double shift = 0.0; };
struct ScaleMixstepDataRefs { std::vector<ExperimentFactor> entries; };
struct TranslateMixstepDataRefs { std::vector<ExperimentShift> entries; };
struct UnscaleMixstepDataRefs { std::vector<std::int32_t> experiments; };
struct UntranslateMixstepDataRefs { std::vector<std::int32_t> experiments; };
struct SetMixstepDuration { std::int32_t experiment = -1; std::int32_t mixstep = -1; double duration = 0.0; };
struct SetMixstepDilution { std::int32_t experiment = -1; std::int32_t mixstep = -1; double dilution = 1.0; };

struct ClearExperimentData { std::int32_t experiment = -1; };
struct LoadTitrationProfile { std::int32_t experiment = -1; std::string path; };

// ---- Model ----
struct ResetModelViewInfo { std::string filename; };
struct SetModelFilename { std::string filename; };
struct SetModelDisplay { std::optional<bool> visualizeModel, modelFitIcons, modelReactionNumbers, modelRepeatReactionUI; };
struct SetParameterValues { std::vector<NamedValue> entries; };
struct SetRateValue { std::int32_t reaction = -1; double value = 0.0; };
struct SyncUnlabeledReactionGroups {};
struct SetRateLinkGroup { std::int32_t rateIndex = -1; std::int32_t group = 0; std::vector<std::int32_t> rateIndices; };
struct SetRateCoefficientGroup {
    std::int32_t reaction = -1;
    kinetics::CoefficientType type = kinetics::CoefficientType::Voltage;
    std::int32_t group = 0;
};
struct SetReferenceVoltage { double volts = 0.0; };
struct SetReferenceTemperature { double kelvin = 0.0; };
struct SetReferenceConcentration { double value = 0.0; };
struct SetActivationEnergyUnit { bool kcal = false; };
struct SetRateDependenceType { std::int32_t type = -1; bool enable = false; };
struct SetThermoCyclesReactionText { std::optional<std::string> text; };
struct SetFreeEnergyOption {
    std::optional<std::int32_t> pathOverlap;
    std::optional<bool> joules;
    std::optional<double> temperature;
    std::optional<double> trans;
};
struct SetFreeEnergyReactionText { std::optional<std::string> text; };
struct SetFreeEnergyLigandConcentrations { std::map<std::string, double> concentrations; };
struct UpdateReactions {
    kinetics::ParseResult parse;
    std::string reactionText;
    std::optional<std::string> preprocessedInput;
};
struct SetObservableConstantFixed { std::int32_t index = -1; bool fixed = false; };
// Recomputes every experiment's chi2 against its data. With fromShownFit the
// experiments the last model fit covered take the fit's simulation, so the
// legends show the fit that the plots draw until it is accepted or dropped.
struct RefreshSSENormalization { bool fromShownFit = false; };
struct RemoveExperimentTraceRefs { std::vector<std::int32_t> traceIds; bool clearTransformed = false; };
struct SetAllDisplayObservableSSE { bool on = false; };
struct ToggleResidualPlotsWhereMeasured {};
struct SetAllPlotSimSteps { bool on = false; };

// ---- Experiment views ----
struct SetExperimentPlotExtents {
    std::int32_t experiment = -1;
    std::optional<double> plotScaleX, plotX0, plotScaleY, plotY0, plotY1;
};
struct SetExperimentTransformedPlotState { std::int32_t experiment = -1; std::int32_t state = 0; };
struct RemoveObservableSpectraRefs { std::int32_t experiment = -1; std::vector<std::int32_t> ids; };
struct SetExperimentFitTimeRange { std::int32_t experiment = -1; bool reset = false; std::optional<double> begin, end; };

struct SyncSeriesFitTime { std::int32_t experiment = -1; };
struct DeleteSeriesExperiments { std::int32_t experiment = -1; };
struct AddSeriesExperiments { std::int32_t experiment = -1; std::int32_t mixstep = 0; std::int32_t reagent = -1; std::int32_t count = 0; };

struct SetMixstepDataRef {
    std::int32_t experiment = -1;
    std::int32_t mixstep = -1;
    std::int32_t observable = -1;
    std::int32_t traceId = -1;
    double timeOffset = 0.0;
    bool markHasObservableData = false;
};
// Leaves the observable of the experiment without measured data in one mixing step (-1 all).
struct ClearMixstepDataRef { std::int32_t experiment = -1; std::int32_t mixstep = -1; std::int32_t observable = -1; };

// ---- SVD assignment ----
struct AssignSvdToExperiment { std::int32_t collectionId = -1; std::int32_t experiment = -1; };
struct SetObservableSpectraId { std::int32_t experiment = -1; std::int32_t observable = -1; std::int32_t spectraId = -1; };
// The time-by-wavelength spectra (a spectral matrix id) the experiment fits as a whole.
struct SetExperimentSpectralData { std::int32_t experiment = -1; std::int32_t matrixId = -1; };

// ---- Model view ----
struct SetModelViewPan { double x = 0.0; double y = 0.0; };
struct ResetModelViewPan {};
struct SetModelStatePosition { std::string state; double x = 0.0; double y = 0.0; };

// ---- What the session keeps for the window ----
// How the panels show the project; the panels copy, change and send them whole.
struct SetViewOptions { xcore::ViewOptions options; };
// The program's own options the session mirrors (its save callback stays).
struct SetProgramOptions {
    bool findCyclesInReactions = true;
    std::string lastMecLoaded;
    std::string modelPath;
};
// The last fit's standard-error envelope, computed again from the model and the fit.
struct UpdateStdErrBoundaryTraces {};
// Simulations held while the calculation is suspended; resuming empties the queue.
struct SetCalculationSuspended { std::int32_t suspended = 0; };
struct QueueSuspendedExperiment { std::int32_t experiment = -1; };
// The opened project's first simulation still to settle before its path is saved.
struct ArmFirstSimulation {};
// The analytic fit's table made for the function (its start values the saved ones
// unless `recallSaved` is off).
struct InitAnalyticParams {
    bool repository = false;
    std::int32_t function = 0;
    std::int32_t polynomialDegree = 0;
    bool recallSaved = true;
};

// The commands in variant order.
#define MOX_SESSION_COMMANDS(X) X(StartModelFit) X(ApplyFit) X(CancelFit) X(StartAnalyticFit) X(AcceptFit) \
    X(RevertParams) X(DiscardFit) X(ResetFit) X(CompleteFit) X(ShowRepositoryItem) X(StartVaridome) X(ApplyVaridome) \
    X(ApplyVaridomeProgress) X(CancelVaridome) X(ClearVaridome) X(SetVaridomeUserBounds) X(CopyGridFitToModel) \
    X(UpdateVaridomeBoundaryTraces) X(OpenProject) X(ClearProject) X(WriteProjectFile) X(AddScatterPlot) X(SetScatterPlotVisible) \
    X(SetScatterPlotHighlighted) X(RemoveScatterPlot) X(MarkSimulationDirty) X(RequestSimulation) X(ApplySimulation) \
    X(RebuildThermodynamicCycles) X(RebuildEqPaths) X(UpdateConstraintProducts) X(SetLevmarOption) X(SetFitOption) \
    X(SelectExperiment) X(ExportFitResults) X(ExportSimulation) X(ExportVaridome) X(RequestSelfModel) \
    X(CompleteSelfModel) X(SetProjectVersion) X(SetProjectFolder) X(SetGenerateSpectralData) X(RecordSvdProjectIds) \
    X(WriteDocumentOptions) X(NewProject) X(SetFitParamBound) X(SetScaleOffsetBound) X(SetSpectraFitOptions) \
    X(PrepareVaridomeConfig) X(ResetFitRun) X(MarkParamsDirty) X(MarkLastFitDirty) X(MarkVaridomeDirty) \
    X(SetAnalyticParamConstraint) X(StoreAnalyticEvaluation) X(StoreFitSigma) X(RemoveTraces) \
    X(SetCollectionFitTimeLimits) X(SetSpectraAnimation) X(SetSvdComponentPlotVisibility) X(SetCollectionPlot) \
    X(SetTraceSigmaNormalizeType) X(AddTraces) X(AddTraceCollection) X(AppendCollectionTraces) X(AddSpectralMatrix) \
    X(AddSpectralCollection) X(LinkSvdCollections) X(StoreSvdDecomposition) X(ValidateImportedSigmas) \
    X(ProcessImportedTraces) X(GenerateCompositeSpectra) X(RemoveSpectraFitResults) X(RestoreSpectraFitResults) \
    X(ComputeObservedSSE) X(SetExperimentIntegratorTolerance) X(SetExperimentDisplay) X(SetExperimentDescription) \
    X(SetSeriesExcludedFromGlobalFits) X(SetExperimentFitWeight) X(SetExperimentFitWeightProfileEnabled) \
    X(EditExperimentFitWeightProfile) X(SetExperimentSingleMolecule) X(SetExperimentSingleMoleculeRate) \
    X(SetExperimentIncrementalTitration) X(SetExperimentUseTitrationProfile) X(SetExperimentObservablePlot) \
    X(SetExperimentObservableColor) X(SetExperimentExportSimAxisLabel) X(ClearExperimentSpectra) \
    X(SetExperimentDataChoice) X(SetExperimentHasObservableSpectra) X(SetExperimentPulseChase) \
    X(SetObservableExpression) X(DeleteExperiment) X(AddExperiment) X(CopyExperiment) X(FillExperimentDisplayDefaults) X(AddMixingStep) X(DeleteMixingStep) X(SelectMixingStep) \
    X(SetMixstepDomain) X(AddExtinctionCoefficients) X(RemoveExtinctionCoefficients) \
    X(SetSeriesInitialConditionValues) X(SetSeriesExperimentParameterValues) X(SetSeriesInitialConditionFit) \
    X(DestroySeries) X(ClearEquilibrium) X(CreateSeries) X(CreateEquilibrium) X(SetEquilibriumParameters) \
    X(SetSeriesPurgeFixed) X(SetSeriesScaling) X(SetSeriesOffset) X(ScaleMixstepDataRefs) \
    X(TranslateMixstepDataRefs) X(UnscaleMixstepDataRefs) X(UntranslateMixstepDataRefs) X(SetMixstepDuration) \
    X(SetMixstepDilution) \
    X(ClearExperimentData) X(LoadTitrationProfile) X(ResetModelViewInfo) X(SetModelFilename) X(SetModelDisplay) \
    X(SetParameterValues) X(SetRateValue) X(SyncUnlabeledReactionGroups) X(SetRateLinkGroup) \
    X(SetRateCoefficientGroup) X(SetReferenceVoltage) X(SetReferenceTemperature) X(SetReferenceConcentration) \
    X(SetActivationEnergyUnit) X(SetRateDependenceType) X(SetThermoCyclesReactionText) X(SetFreeEnergyOption) \
    X(SetFreeEnergyReactionText) X(SetFreeEnergyLigandConcentrations) X(UpdateReactions) \
    X(SetObservableConstantFixed) X(RefreshSSENormalization) X(RemoveExperimentTraceRefs) \
    X(SetAllDisplayObservableSSE) X(ToggleResidualPlotsWhereMeasured) X(SetAllPlotSimSteps) \
    X(SetExperimentPlotExtents) X(SetExperimentTransformedPlotState) X(RemoveObservableSpectraRefs) \
    X(SetExperimentFitTimeRange) X(SyncSeriesFitTime) X(DeleteSeriesExperiments) X(AddSeriesExperiments) \
    X(SetMixstepDataRef) X(ClearMixstepDataRef) X(AssignSvdToExperiment) X(SetObservableSpectraId) X(SetExperimentSpectralData) \
    X(SetModelViewPan) X(ResetModelViewPan) \
    X(SetModelStatePosition) X(SavePathConstraintProduct) X(SetViewOptions) X(SetProgramOptions) \
    X(UpdateStdErrBoundaryTraces) X(SetCalculationSuspended) X(QueueSuspendedExperiment) X(ArmFirstSimulation) \
    X(InitAnalyticParams)

// The variant of the list above, in its order: the list's first entry stands
// after a placeholder, so that each entry can bring its own comma.
template <class Placeholder, class... Commands>
struct VariantOfCommands {
    using type = std::variant<Commands...>;
};
#define MOX_SESSION_COMMAND_ALTERNATIVE(T) , T
using CommandVariant = VariantOfCommands<void MOX_SESSION_COMMANDS(MOX_SESSION_COMMAND_ALTERNATIVE)>::type;
#undef MOX_SESSION_COMMAND_ALTERNATIVE

static_assert(std::variant_size_v<CommandVariant> == 170);

// A command is the variant above. Its constructors, assignments and destructor
// are compiled once, in commands.cpp: the variant's generated code grows with
// the square of its alternatives and would otherwise land in every caller.
struct Command : CommandVariant {
#define MOX_SESSION_COMMAND_CONSTRUCTORS(T) Command(T command);
    MOX_SESSION_COMMANDS(MOX_SESSION_COMMAND_CONSTRUCTORS)
#undef MOX_SESSION_COMMAND_CONSTRUCTORS
    Command();
    Command(const Command& other);
    Command(Command&& other);
    // Commands are built and passed on, never reassigned: the assignments
    // alone would double the variant's generated code.
    Command& operator=(const Command& other) = delete;
    Command& operator=(Command&& other) = delete;
    ~Command();
};


}  // namespace mox::session
