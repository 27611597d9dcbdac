/*
 * Writes an experiment's curves as tables to an open file: measured data, residuals, simulation,
 * boundary curves, SVD overlay and analytic fit. Most exports differ only in the getter they hand
 * to exportTraces, which picks the experiments, makes a column for each plotted observable whose
 * getter returns points, and prints through the same getter. The boundary export builds its own
 * columns, since its curves don't belong to the model's observables. The getters capture by
 * reference, so they must not be kept beyond the export call that made them.
 */
#include "plug_pellan/_mox/io/trace_exports.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/analytic_fit_values.h"
#include "plug_pellan/_mox/model/parameter_units.h"
#include "plug_pellan/_mox/model/series_member_names.h"

namespace mox {
namespace {

using export_internal::ExportColumnMeta;
using export_internal::ExportConfig;
using export_internal::ExportTableBuilder;
using export_internal::ExportTraceCache;
using export_internal::TraceGetter;

// A negative index is refused before the cast to an unsigned size.
bool inModel(const kinetics::System& model, int experiment)
{
    return experiment >= 0 && static_cast<std::size_t>(experiment) < model.experiments.size();
}

// Does no range check: the index must have passed inModel or come from one of the model queries.
const kinetics::Experiment& at(const kinetics::System& model, int experiment)
{
    return model.experiments[static_cast<std::size_t>(experiment)];
}

// The experiments whose series a table shows: every plotted master when the experiment
// plots combined, else its series master (or the experiment itself).
std::vector<int> exportedExperiments(const kinetics::System& model, int experiment)
{
    // An index outside the model lists no experiments, so callers get an empty table instead of a
    // bad access.
    if (!inModel(model, experiment)) return {};
    const kinetics::Experiment& e = at(model, experiment);
    if (e.metadata.plotCombined.value_or(false)) return kinetics::getMasterExperimentIndices(model, true);
    if (e.masterId < 0) return {experiment};
    // masterId is an experiment's id, not its position, so it has to be looked up. A master that
    // is not in the model gives an empty list, not the experiment itself.
    const std::optional<int> master = kinetics::findExperimentIndex(model, e.masterId);
    if (!master) return {};
    return {*master};
}

std::string domainLabel(const kinetics::System& model, int experiment)
{
    const kinetics::Experiment& e = at(model, experiment);
    // An unset mixstep counts as -1. With seriesMixstep 1, an equilibrium experiment is labelled
    // "Time" when the selection is unset or 0, and gets a reagent label from 1 upwards.
    if (!e.metadata.isEquilibrium || e.metadata.mixstepSelected.value_or(-1) < e.seriesMixstep) return "Time";
    const int reagent = e.seriesReagent;
    // The range test comes first because the reagent index may name no species; such an index is
    // labelled "Conc".
    const bool pH = reagent >= 0 && static_cast<std::size_t>(reagent) < model.species.size() &&
                    model.species[static_cast<std::size_t>(reagent)] == "pH";
    return pH ? "pH" : "Conc";
}

// Prints and answers the builder's own result; the column indices are read from the builder after
// printing, and only when the caller asked for them.
int printTable(ExportTableBuilder& builder, std::FILE* file, const TraceGetter& getTrace, bool sigmaLine,
               std::string* indices)
{
    const int columns = builder.print(file, getTrace, sigmaLine);
    if (indices) *indices = builder.getColumnIndices();
    return columns;
}

}  // namespace

// Works in two passes: first the columns are gathered with the getter deciding which curves exist,
// then the builder prints them with that getter. The getter must therefore give consistent answers
// for the same experiment and observable during the whole call.
int exportTraces(const kinetics::System& model, std::FILE* file, int experiment, const TraceGetter& getTrace,
                 const ExportConfig& config, bool sigmaLine, std::string* indices)
{
    const std::vector<int> experiments = exportedExperiments(model, experiment);
    std::vector<ExportColumnMeta> columns;
    for (const int listed : experiments) {
        const std::vector<int> series = kinetics::getSeriesExperimentIndices(model, listed, false);
        const std::vector<std::string> names = seriesMemberNames(model, listed, kConcentrationUnitUtf8);
        for (std::size_t position = 0; position < series.size(); ++position) {
            const int member = series[position];
            // The ordinal can be missing, in which case the column's experiment number is 0.
            const auto ordinal = kinetics::getMasterExperimentOrdinal(model, member);
            const kinetics::Experiment& e = at(model, member);
            for (int i = 0; i < static_cast<int>(e.observables.size()); ++i) {
                if (!kinetics::observablePlotted(e, i)) continue;
                const kinetics::Trace* trace = getTrace(member, i);
                // A getter drops a column by returning null, which the analytic fit exports rely
                // on; a trace without points is dropped as well.
                if (!trace || trace->columnCount() == 0) continue;
                ExportColumnMeta column;
                column.experimentNumber = ordinal ? ordinal->first : 0;
                // Numbers for the reader count from 1 and the indices from 0, and skipped curves
                // leave gaps instead of renumbering. In the series {4, 7}, the first observable of
                // experiment 7 gets series number 2, observable number 1, experiment index 7 and
                // observable index 0.
                column.seriesNumber = static_cast<int>(position) + 1;
                // The name list may be shorter than the series; such a member keeps the default
                // name.
                if (position < names.size()) column.seriesName = names[position];
                column.observableNumber = i + 1;
                column.experimentIndex = member;
                column.observableIndex = i;
                // The label and sigma type come from the measured trace whatever curve is being
                // exported, so a simulation or residual column carries the name of its data.
                // Without measured data both keep their defaults.
                if (const auto measured = model.getMeasuredTrace(member, i)) {
                    const auto& names = measured->properties().stringProperties;
                    if (const auto name = names.find("exportName"); name != names.end()) column.label = name->second;
                    column.sigmaType = static_cast<int>(kinetics::displayedSigmaNormalizeType(*measured));
                }
                columns.push_back(std::move(column));
            }
        }
    }

    // Per-point sigma columns only when some column's data use per-point sigma.
    ExportConfig tableConfig = config;
    // Sigma output is switched off only when all columns share one type other than Sigma.
    // Otherwise the caller's setting stands, and it is never switched on here. An empty list skips
    // the loop, so columns[0] is not touched.
    bool sameType = true;
    for (const ExportColumnMeta& column : columns) sameType = sameType && column.sigmaType == columns[0].sigmaType;
    if (!columns.empty() && sameType && columns[0].sigmaType != static_cast<int>(kinetics::normalizeType::Sigma))
        tableConfig.exportSigma = false;

    ExportTableBuilder builder(tableConfig);
    // The label follows the first listed experiment, which may be the series master and not the
    // experiment asked for.
    if (!experiments.empty()) builder.setDomainLabel(domainLabel(model, experiments.front()));
    // This moves the columns out, so the sigma test above has to come before it.
    for (ExportColumnMeta& column : columns) builder.addColumn(std::move(column));
    return printTable(builder, file, getTrace, sigmaLine, indices);
}

// Builds one line for each plotted observable of the listed experiments, without going through
// their series members. The second observable "A + B" of the experiment with ordinal 1 gives
// "observable_name 1 S2 A + B".
std::string observableNamePlotOptions(const kinetics::System& model, int experiment)
{
    std::string text;
    for (const int listed : exportedExperiments(model, experiment)) {
        const auto ordinal = kinetics::getMasterExperimentOrdinal(model, listed);
        const kinetics::Experiment& e = at(model, listed);
        for (int i = 0; i < static_cast<int>(e.observables.size()); ++i) {
            if (!kinetics::observablePlotted(e, i)) continue;
            // A stored expression may hold line ends that would end the line early.
            std::string name = e.observables[static_cast<std::size_t>(i)];
            // Without the cast, the bytes of UTF-8 characters would be negative where char is
            // signed, and would be blanked too.
            for (char& c : name)
                if (static_cast<unsigned char>(c) < 32) c = ' ';
            // Trims blanks at both ends: "  A+B " has its first character at 2 and its last at 4,
            // so 3 characters are kept. A name of blanks alone gets no line.
            const std::size_t first = name.find_first_not_of(' ');
            if (first == std::string::npos) continue;
            name = name.substr(first, name.find_last_not_of(' ') - first + 1);
            text += fmt::format("observable_name {} S{} {}\n", ordinal ? ordinal->first : 0, i + 1, name);
        }
    }
    return text;
}

int exportMeasuredData(const kinetics::System& model, std::FILE* file, int experiment, const ExportConfig& config,
                       bool sigmaLine, std::string* indices)
{
    const TraceGetter getTrace = [&model](int e, int o) {
        return export_internal::getMeasuredTraceForExport(model, e, o);
    };
    return exportTraces(model, file, experiment, getTrace, config, sigmaLine, indices);
}

int exportResiduals(const kinetics::System& model, const kinetics::SimulationState& simulation,
                    ExportTraceCache& cache, std::FILE* file, int experiment, const ExportConfig& config,
                    bool normalized, bool sigmaLine, std::string* indices)
{
    const export_internal::ResidualType type = normalized ? export_internal::Normalized : export_internal::Unnormalized;
    // Called both when the columns are chosen and when they are printed; both go through the
    // caller's cache.
    const TraceGetter getTrace = [&](int e, int o) {
        return export_internal::getComputedResidualForExport(cache, model, simulation, type, e, o);
    };
    return exportTraces(model, file, experiment, getTrace, config, sigmaLine, indices);
}

int exportSimulation(const kinetics::System& model, const kinetics::SimulationState& simulation,
                     ExportTraceCache& cache, std::FILE* file, int experiment, const ExportConfig& config,
                     bool sigmaLine, std::string* indices)
{
    TraceGetter getTrace;
    // The choice is made once, so one table never mixes resampled and plain simulation curves.
    if (config.resample)
        getTrace = [&](int e, int o) {
            return export_internal::getResampledSimulationTraceForExport(cache, model, simulation,
                                                                         config.resamplePoints,
                                                                         config.logTimeSpacing, e, o);
        };
    else
        getTrace = [&](int e, int o) { return export_internal::getSimulationTraceForExport(cache, simulation, e, o); };
    return exportTraces(model, file, experiment, getTrace, config, sigmaLine, indices);
}

int exportVaridomeBounds(const kinetics::System& model, const fitting::BoundaryTraceResult& result, std::FILE* file,
                         int experiment, const ExportConfig& config, bool sigmaLine, std::string* indices)
{
    // One group of series members for each listed experiment.
    std::vector<std::vector<int>> groups;
    for (const int listed : exportedExperiments(model, experiment))
        groups.push_back(kinetics::getSeriesExperimentIndices(model, listed, false));
    // The column list below points into this vector, so it must stay alive and unchanged until the
    // table is printed.
    const std::vector<kinetics::Trace> traces = export_internal::generateVaridomeBoundaryTraces(
        model, result, groups, config.resamplePoints, config.logTimeSpacing);
    if (traces.empty()) return 0;

    // Column n reads the n-th trace that has points, whatever experiment it names.
    std::vector<const kinetics::Trace*> columnTraces;
    ExportTableBuilder builder(config);
    for (const kinetics::Trace& trace : traces) {
        if (trace.columnCount() == 0) continue;
        // Counts only the traces kept. If the first and third of three traces have points, they
        // become columns 0 and 1, and asking for observable 1 reads the third trace.
        const int n = static_cast<int>(columnTraces.size());
        const auto& names = trace.properties().stringProperties;
        const auto name = names.find("exportName");
        builder.addColumn({1, 1, n + 1, experiment, n, name != names.end() ? name->second : std::string(), -1, {}});
        columnTraces.push_back(&trace);
    }
    const TraceGetter getTrace = [&columnTraces](int, int o) -> const kinetics::Trace* {
        return o >= 0 && static_cast<std::size_t>(o) < columnTraces.size() ? columnTraces[static_cast<std::size_t>(o)]
                                                                            : nullptr;
    };
    return printTable(builder, file, getTrace, sigmaLine, indices);
}

int exportSVDOverlay(const kinetics::System& model, const kinetics::TraceRepository& repository,
                     ExportTraceCache& cache, std::FILE* file, int experiment, const ExportConfig& config,
                     bool sigmaLine, std::string* indices)
{
    // Without overlay curves nothing is written, not even an empty table.
    if (export_internal::getSVDOverlayObservableCount(cache, model, repository, experiment) == 0) return 0;
    // The member index is ignored: every column reads the overlay of the experiment asked for.
    const TraceGetter getTrace = [&](int, int o) {
        return export_internal::getSVDOverlayTraceForExport(cache, model, repository, experiment, o);
    };
    return exportTraces(model, file, experiment, getTrace, config, sigmaLine, indices);
}

int exportAnalyticFitData(const kinetics::System& model, const fitting::FitResults& results, std::FILE* file,
                          int experiment, const ExportConfig& config, bool sigmaLine)
{
    const int fitted = results.analyticObservable;
    const TraceGetter getTrace = [&](int e, int o) -> const kinetics::Trace* {
        // Only the experiment asked for is narrowed to the fitted observable. With experiment 3
        // and observable 1 fitted, (3, 0) is dropped while (3, 1) and (5, 0) are kept. A negative
        // fitted observable turns the filter off.
        if (e == experiment && fitted >= 0 && o != fitted) return nullptr;
        return export_internal::getMeasuredTraceForExport(model, e, o);
    };
    return exportTraces(model, file, experiment, getTrace, config, sigmaLine);
}

int exportAnalyticFit(const kinetics::System& model, const fitting::FitConfig& fitConfig,
                      const fitting::FitRunState& runState, bool fitRunning, const fitting::FitResults& results,
                      std::FILE* file, int experimentId, const ExportConfig& config, bool sigmaLine,
                      std::string* indices)
{
    // Takes an experiment id where the other exports take an index; an unknown id writes nothing
    // and returns 0.
    const std::optional<int> experiment = kinetics::findExperimentIndex(model, experimentId);
    if (!experiment) return 0;
    const TraceGetter getTrace = [&](int e, int o) -> const kinetics::Trace* {
        // The range test must precede the lookup of the experiment's id, by which the fit trace is
        // found. Other observables give null and so get no column.
        if (!inModel(model, e) || o != results.analyticObservable) return nullptr;
        return getAnalyticFitTrace(fitConfig, runState, fitRunning, results, at(model, e).id);
    };
    return exportTraces(model, file, *experiment, getTrace, config, sigmaLine, indices);
}

}  // namespace mox
