#pragma once
// What ProjectSession::apply returns, one alternative per kind of answer.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/preparation/model_fit_preparation.h"
#include "plug_pellan/_mox/model/simulation_advance.h"
#include "project/document/mec_codec.h"

namespace mox::session {

// Outcome of applying a job's result: 0 applied, 1 stale, 2 unknown job id.
using ApplyOutcome = int;
inline constexpr ApplyOutcome kApplied = 0;
inline constexpr ApplyOutcome kStale = 1;
inline constexpr ApplyOutcome kUnknownJob = 2;

// StartModelFitResult::status of a fit with nothing to move or fewer points than parameters.
inline constexpr std::int32_t kCannotStartFit = 4;
// StartModelFitResult::status of a fit with total 3D spectra on that some experiment cannot take.
inline constexpr std::int32_t kTotal3DSpectraRefused = 5;

struct StartModelFitResult {
    // 0 go, 1 sigma missing, 2 zero rate in a constraint, 3 nothing to fit,
    // 4 cannot start (see the two counts), 5 total 3D spectra refused (see the
    // obstacles); nothing was changed for 4 and 5.
    std::int32_t status = 0;
    // 0 when no job was started.
    std::uint64_t job = 0;
    std::int32_t fitCount = 0;
    std::int32_t refit = 0;
    bool scalingFactors = false;
    fitting::FitConfig config;
    // What the fit would move and the data points within its fitted time (status 0 and 4).
    std::int32_t parameterCount = 0;
    std::int32_t dataPointCount = 0;
    std::vector<fitting::Total3DObstacle> total3DObstacles;
    // Status 3: the experiments the fit may take and their observables with data.
    std::int32_t candidateExperiments = 0;
    std::int32_t observablesWithData = 0;
};
struct RevertParamsResult { bool reverted = false; std::optional<std::uint32_t> spectraFitStamp; };
struct DiscardFitResult { std::int32_t spectraFitStamp = 0; };
struct ResetFitResult { bool refused = false; bool boundaryTracesCleared = false; };
struct CompleteFitResult { bool completed = false; std::vector<std::int32_t> closedIds; std::string message; bool spectraStored = false; };
struct ShowRepositoryItemResult { bool changed = false; };
struct StartVaridomeResult { std::uint64_t jobId = 0; };
struct VaridomeProgressApplied {
    bool boundariesApplied = false;
    bool gridsApplied = false;
    bool baselineApplied = false;
    std::optional<std::int32_t> phase;
    std::int32_t boundaryCallbacksQueued = 0;
    double boundaryCallbackQueueTime = 0.0;
};
struct AddScatterPlotResult { bool created = false; bool notReady = false; std::int32_t missingParameter = 0; std::int32_t plotId = -1; };
struct OpenProjectResult {
    bool loaded = false;
    // The file carried solver settings.
    bool settingsInFile = false;
    std::vector<std::int32_t> knownSpectraExperiments;
};
struct MarkSimulationDirtyResult { std::int32_t marked = 0; };
struct RequestSimulationResult { std::uint64_t job = 0; };
struct ApplySimulationResult { ApplyOutcome outcome = kUnknownJob; mox::SimulationAdvance advance; };
struct ExportFitResultsResult { bool written = false; std::string path; };
struct ExportVaridomeResult { bool saved = false; std::string path; bool pythonAvailable = false; };
struct CompleteSelfModelResult {
    bool stored = false;
    // Result collections deleted, in deletion order.
    std::vector<std::int32_t> removedCollectionIds;
};
struct MarkParamsDirtyResult { bool changed = false; };
struct AddTracesResult { std::vector<std::int32_t> ids; };
struct AddTraceCollectionResult { std::int32_t id = -1; };
struct AddSpectralMatrixResult { std::int32_t id = -1; };
struct AddSpectralCollectionResult { std::int32_t id = -1; };
struct StoreSvdDecompositionResult { std::int32_t amplitudesCollectionId = -1; std::int32_t spectraCollectionId = -1; };
struct ValidateImportedSigmasResult { std::int32_t nanCount = 0; std::int32_t outlierCount = 0; };
struct RemoveSpectraFitResultsResult { std::int32_t fitUtc = 0; std::vector<std::int32_t> collectionIds; };
struct ComputeObservedSSEResult { std::vector<double> normalization; };
struct SeriesEditResult { bool changed = false; };
struct LoadTitrationProfileResult { bool loaded = false; };
struct ExtinctionCoefficientsResult { bool changed = false; };
// The index of the experiment added, or of the copy's master (-1: none).
struct AddedExperimentResult { std::int32_t experiment = -1; };
// A command refused because the project would hold more than a project may;
// nothing was changed. `limit` is the reader's message of the limit.
struct LimitRefusedResult { std::string limit; };
struct WriteProjectFileResult {
    bool saved = false;
    std::vector<xcore::document::MecDiagnostic> diagnostics;
};
struct SvdComponentPlotVisibilityResult { bool applied = false; };
struct GroupSyncResult { bool changed = false; };
struct RateDependenceChangedResult { bool changed = false; };
// How many rate constants a new reference condition re-expressed (0 when the
// reference stood, or when no rate depends on it).
struct ReferenceRescaledResult { std::int32_t rescaledRates = 0; };
struct RemoveTraceRefsResult { std::vector<std::int32_t> experiments; bool reparameterised = false; };
struct SSENormalizationResult { std::vector<std::int32_t> masters; };

using Result = std::variant<std::monostate, StartModelFitResult, ApplyOutcome, RevertParamsResult, DiscardFitResult,
                            ResetFitResult, CompleteFitResult, ShowRepositoryItemResult, StartVaridomeResult,
                            VaridomeProgressApplied, AddScatterPlotResult, OpenProjectResult,
                            MarkSimulationDirtyResult, RequestSimulationResult, ApplySimulationResult,
                            ExportFitResultsResult, ExportVaridomeResult, CompleteSelfModelResult,
                            MarkParamsDirtyResult, AddTracesResult, AddTraceCollectionResult, AddSpectralMatrixResult,
                            AddSpectralCollectionResult, StoreSvdDecompositionResult, ValidateImportedSigmasResult,
                            RemoveSpectraFitResultsResult, ComputeObservedSSEResult, SeriesEditResult,
                            LoadTitrationProfileResult, ExtinctionCoefficientsResult,
                            SvdComponentPlotVisibilityResult, GroupSyncResult, RateDependenceChangedResult,
                            RemoveTraceRefsResult, SSENormalizationResult, AddedExperimentResult,
                            WriteProjectFileResult, ReferenceRescaledResult, LimitRefusedResult>;

static_assert(std::variant_size_v<Result> == 39);

}  // namespace mox::session
