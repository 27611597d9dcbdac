#pragma once
// Which commands change what a running fit or Varidome computes: the
// mechanism, its rates and concentrations, the mixing steps, observables and
// series of the experiments, the data they are assigned, the fit's bounds,
// weights and time ranges, and the project itself (New, Open, clearing the
// model). While a model fit, an analytic fit or a Varidome runs, the session
// refuses each of them whole and says which job runs and how to stop it, so
// that no result mixes the model it was computed from with edits made
// meanwhile. Everything else stays open during a job: its completion and
// progress, views and selection, stopping, saving and exports, the derived
// values the panels rebuild, and the switches the panels send again with the
// values they hold whenever they are built (a job computes on copies of the
// settings it took at its start).

#include <string>

#include "plug_pellan/_mox/session/command_sets.h"
#include "plug_pellan/_mox/session/commands.h"

namespace mox::session {

template <class T>
inline constexpr bool editsWhatJobsCompute = isOneOf<
    T,
    // The project as a whole.
    OpenProject, ClearProject, NewProject,
    // Fitted values written into the model.
    AcceptFit, RevertParams, CopyGridFitToModel,
    // The mechanism and its parameters.
    UpdateReactions, SetParameterValues, SetRateValue, SetRateLinkGroup, SetRateCoefficientGroup,
    SetReferenceVoltage, SetReferenceTemperature, SetReferenceConcentration, SetRateDependenceType,
    SetObservableConstantFixed, SetThermoCyclesReactionText,
    // Experiments: what they simulate, observe and are fitted to.
    SetExperimentIntegratorTolerance, SetExperimentFitWeight, SetExperimentFitWeightProfileEnabled,
    EditExperimentFitWeightProfile, SetExperimentSingleMolecule, SetExperimentSingleMoleculeRate,
    SetExperimentIncrementalTitration, SetExperimentUseTitrationProfile, ClearExperimentSpectra,
    SetExperimentDataChoice, SetExperimentHasObservableSpectra, SetExperimentPulseChase, SetObservableExpression,
    DeleteExperiment, AddExperiment, CopyExperiment, ClearExperimentData, LoadTitrationProfile,
    SetExperimentFitTimeRange, RemoveObservableSpectraRefs, RemoveExperimentTraceRefs,
    // Mixing steps, concentrations and series.
    AddMixingStep, DeleteMixingStep, SetMixstepDomain, AddExtinctionCoefficients, RemoveExtinctionCoefficients,
    SetSeriesInitialConditionValues, SetSeriesExperimentParameterValues, SetSeriesInitialConditionFit,
    DestroySeries, ClearEquilibrium, CreateSeries, CreateEquilibrium, SetEquilibriumParameters,
    SetSeriesPurgeFixed, SetSeriesScaling, SetSeriesOffset, ScaleMixstepDataRefs, TranslateMixstepDataRefs,
    UnscaleMixstepDataRefs, UntranslateMixstepDataRefs, SetMixstepDuration, SetMixstepDilution,
    SyncSeriesFitTime, DeleteSeriesExperiments, AddSeriesExperiments,
    // The data the experiments are assigned.
    SetMixstepDataRef, ClearMixstepDataRef, AssignSvdToExperiment, SetObservableSpectraId,
    SetExperimentSpectralData, RemoveTraces, StoreFitSigma, SetTraceSigmaNormalizeType,
    SetCollectionFitTimeLimits,
    // The fit's bounds and spectra options, the analytic fit's constraints.
    SetFitParamBound, SetScaleOffsetBound, SetSpectraFitOptions, SetAnalyticParamConstraint>;

// Whether the command is one of the set above.
bool editsWhatJobsComputeCommand(const Command& command);

// The job that refuses such a command; a fit when both run.
enum class RunningJob { None, Fit, Varidome };

// The box that says so.
struct JobRefusal {
    RunningJob job = RunningJob::None;
    std::string title;
    std::string text;
};

JobRefusal jobRefusal(RunningJob job);

}  // namespace mox::session
