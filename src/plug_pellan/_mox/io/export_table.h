#pragma once
// Exported data tables: one builder writes every table of traces, a few header
// lines and then one line per time point, tab-separated or in fixed-width cells.
// The scripts and the users read these files back, so the cell layout is a file
// format. The builder keeps no global state: tables may be written from any thread.

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fitting/results/boundary_traces.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace mox::export_internal {

// How a table is laid out, plus the choices the trace getters read.
struct ExportConfig {
    // Subtracted from every time written into a time column.
    double timeOffset = 0.0;
    // A sigma column follows each value column, provided some column's trace carries sigma.
    bool exportSigma = false;
    // Cells end with a tab; otherwise they are padded with blanks to `cellWidth`.
    bool useTabs = true;
    // Resampled and boundary traces use logarithmic time spacing (read by the getters).
    bool logTimeSpacing = false;
    // The experiment's mixing-step domain, -1 for none (no table operation reads it).
    int mixstepDomain = -1;
    // Width of a fixed-width cell; a cell this wide or wider is followed by one blank.
    int cellWidth = 13;
    // 0 writes the shortest text that reads back as the same double; n > 0 rounds to
    // n significant digits first and writes the "%g" form.
    int significantDigits = 0;
    // Simulation columns come from resampled traces (read by the getters).
    bool resample = false;
    // Time points of a resampled or boundary trace (read by the getters).
    int resamplePoints = 201;
};

// One value column of a table.
struct ExportColumnMeta {
    // 1-based ordinal of the column's series master (0 when unknown); the experiment line.
    int experimentNumber = 0;
    // 1-based position of the column's experiment in its series; the series line.
    int seriesNumber = 0;
    // 1-based observable number; the default label "S{}".
    int observableNumber = 0;
    // The two arguments the trace getter is asked with.
    int experimentIndex = 0;
    int observableIndex = 0;
    // Empty means "S" followed by `observableNumber`.
    std::string label;
    // Sigma normalisation of the column's measured trace (kinetics::normalizeType), -1 none.
    int sigmaType = -1;
    // What the series line calls that member: its series value ("L = 1 µM"); empty
    // gives "Series" followed by `seriesNumber`.
    std::string seriesName;
};

// The trace behind a column, or null; the traces must stay valid until `print` returns.
using TraceGetter = std::function<const kinetics::Trace*(int experiment, int observable)>;

// Calling order: construct, optionally setDomainLabel, addColumn for each column,
// print once, then optionally getColumnIndices (which depends on print's sigma decision).
class ExportTableBuilder {
public:
    explicit ExportTableBuilder(const ExportConfig& config);

    void addColumn(ExportColumnMeta column);
    void setDomainLabel(std::string label);

    // One number cell and one text cell with their tab or padding.
    std::string formatValue(double value) const;
    std::string formatString(std::string_view text) const;

    // Whether column `column` is preceded by its own time column: column 0 always; a later
    // one unless it and its left neighbour both have traces with the same times (1e-10).
    bool needsTimeColumn(int column, const TraceGetter& getTrace) const;
    // The largest time-point count over the column traces: the number of data lines.
    int getMaxColumnCount(const TraceGetter& getTrace) const;
    // Neighbouring column pairs whose experiment number (selector 0) or series number
    // (any other selector) differ.
    int countIndexChanges(int selector) const;

    // Each returns the number of columns. An empty builder writes nothing.
    int printHeaders(std::FILE* file, const TraceGetter& getTrace, bool sigmaLine) const;
    int printData(std::FILE* file, const TraceGetter& getTrace) const;
    // Decides the sigma columns, then writes the headers and the data lines.
    int print(std::FILE* file, const TraceGetter& getTrace, bool sigmaLine);

    // 1-based positions of the value columns as if every column had its own time column
    // ("2,4,6", or "2,5,8" with sigma columns); shared time columns are not counted.
    std::string getColumnIndices() const;

    const ExportConfig& config() const { return config_; }
    const std::vector<ExportColumnMeta>& columns() const { return columns_; }
    const std::string& domainLabel() const { return domainLabel_; }
    bool sigmaColumns() const { return sigmaColumns_; }

private:
    void appendValue(std::string& line, double value) const;
    void appendText(std::string& line, std::string_view text) const;
    void endCell(std::string& line, std::size_t cellStart) const;
    std::vector<const kinetics::Trace*> columnTraces(const TraceGetter& getTrace) const;
    std::vector<bool> timeColumns(const std::vector<const kinetics::Trace*>& traces) const;

    ExportConfig config_;
    std::vector<ExportColumnMeta> columns_;
    std::string domainLabel_ = "Time";
    bool sigmaColumns_ = false;
};

// Residual columns: 0 divides by the sigma the fit uses, any other value does not.
enum ResidualType : int { Normalized = 0, Unnormalized = 1 };

// Derived traces of one export (simulation rows, resampled simulations, residuals, SVD
// overlays), each computed on first request and then served by (experiment, observable).
// Lives for one export workflow while the model and the simulation stay unchanged;
// returned pointers stay valid until the cache is destroyed, which is why the tables are
// node-based maps. An empty entry remembers a trace that could not be made.
class ExportTraceCache {
public:
    using Key = std::pair<int, int>;
    using Table = std::map<Key, std::optional<kinetics::Trace>>;

    ExportTraceCache() = default;
    ExportTraceCache(const ExportTraceCache&) = delete;
    ExportTraceCache& operator=(const ExportTraceCache&) = delete;

    Table simulationRows;
    Table resampledSimulations;
    Table normalizedResiduals;
    Table unnormalizedResiduals;
    // Keyed by experiment index alone.
    std::map<int, std::optional<kinetics::Trace>> svdOverlays;
    Table svdOverlayRows;
};

// Trace getters: (experiment, observable) to a trace, null for any index out of range or
// any trace that cannot be made. Bind the leading arguments to make a TraceGetter.
const kinetics::Trace* getMeasuredTraceForExport(const kinetics::System& model, int experiment, int observable);
const kinetics::Trace* getSimulationTraceForExport(ExportTraceCache& cache, const kinetics::SimulationState& simulation,
                                                   int experiment, int observable);
const kinetics::Trace* getResampledSimulationTraceForExport(ExportTraceCache& cache, const kinetics::System& model,
                                                            const kinetics::SimulationState& simulation,
                                                            int pointCount, bool logarithmic, int experiment,
                                                            int observable);
const kinetics::Trace* getComputedResidualForExport(ExportTraceCache& cache, const kinetics::System& model,
                                                    const kinetics::SimulationState& simulation, ResidualType type,
                                                    int experiment, int observable);
const kinetics::Trace* getSVDOverlayTraceForExport(ExportTraceCache& cache, const kinetics::System& model,
                                                   const kinetics::TraceRepository& repository, int experiment,
                                                   int observable);
const kinetics::Trace* getResidualTraceForExport(const kinetics::SimulationState& simulation, int experiment,
                                                 int observable);

// Row count of the experiment's SVD overlay, 0 when it has no time points.
int getSVDOverlayObservableCount(ExportTraceCache& cache, const kinetics::System& model,
                                 const kinetics::TraceRepository& repository, int experiment);

// Synthetic traces of every plotted observable at every boundary trial, labelled
// "S<observable><letter of the series position>" in their "exportName" property.
// `experimentGroups` holds one list of experiment indices per series.
std::vector<kinetics::Trace> generateVaridomeBoundaryTraces(const kinetics::System& model,
                                                            const fitting::BoundaryTraceResult& result,
                                                            const std::vector<std::vector<int>>& experimentGroups,
                                                            int pointCount, bool logarithmic);

}  // namespace mox::export_internal
