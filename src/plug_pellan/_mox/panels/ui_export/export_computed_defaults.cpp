/*
 * Computes the values an export dialog starts from and packs them into option writes. For a
 * simulation, the statistics of one experiment feed the marker defaults, and these join the axis
 * labels and the plot bounds in one write. Missing simulated values travel as a reversed range,
 * 1e300 to -1e300, rather than as an error, and the line width turns the resulting negative span
 * into a fixed fallback. The functions that build a write only return it, so applying it is the
 * caller's part.
 */
#include "plug_pellan/_mox/panels/ui_export/export_computed_defaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kinetics/data/repository_operations.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/metadata.h"
#include "plug_pellan/_mox/panels/ui_export/export_dialog_options.h"
#include "plug_pellan/_mox/session/project_session.h"

namespace mox::panels {

namespace {

constexpr const char* kSimulationKind = "exportSim";
// 53.8 / 0.353: a sigma as large as the span gives a line that thick in points.
constexpr double kLinewidthPerRelativeSigma = 152.40793201133144;
// Below this many points a simulation line may be wide: the markers stay apart.
constexpr int kPointsForComputedLinewidth = 21;
// Shared by marker size and line brightness, so both change at the same count.
constexpr int kPointsForDenseData = 50;

// Null for an index outside the model, -1 included, which lets each caller fall back. The pointer
// goes into the experiments vector, so it must not be kept across a change of that vector.
const kinetics::Experiment* experimentAt(const kinetics::System& model, int experiment)
{
    if (experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return nullptr;
    return &model.experiments[static_cast<std::size_t>(experiment)];
}

session::DocumentOption option(std::string key, ExportOptionValue value)
{
    return {std::move(key), std::move(value)};
}

}  // namespace

double getMarkerSizeForDataCount(int points)
{
    if (points < kPointsForDenseData) return 3.0;
    if (points < 99) return 2.5;
    return 2.0;
}

// The untouched range of the statistics has a span of -2e300 and ends at 0.75 too. Asking for "not
// greater than zero" also catches a NaN span, which "less than or equal" would let through.
double getLinewidthForSimExport(double sigma, double ySpan)
{
    // No span (no simulated values) says nothing about the noise either.
    if (sigma == 0.0 || !(ySpan > 0.0)) return 0.75;
    // A sigma of 0.01 over a span of 2 gives 0.005 x 152.4, about 0.76. The upper limit of 2 is
    // reached when sigma is about 1.3 percent of the span.
    const double width = sigma / ySpan * kLinewidthPerRelativeSigma;
    // NaN has to be caught first, because std::clamp does not bring it into the range.
    return std::isnan(width) ? 0.75 : std::clamp(width, 0.25, 2.0);
}

std::pair<double, double> getObservableMinMaxForSimExport(const session::ProjectSession& session, int experiment)
{
    // Reversed on purpose: the first finite value replaces both, and without one the caller can
    // tell from minimum > maximum.
    double minimum = 1e300;
    double maximum = -1e300;
    const kinetics::Experiment* e = experimentAt(*session.model(), experiment);
    const auto& states = session.simulationState().experiments;
    // The simulation state is a separate list from the model's experiments, so the index is
    // checked against both.
    if (!e || static_cast<std::size_t>(experiment) >= states.size()) return {minimum, maximum};
    const kinetics::Trace& trace = states[static_cast<std::size_t>(experiment)].observables;
    const xcore::ConstMatrixView values = trace.dataView();

    std::size_t first = 0;
    std::size_t last = values.rows();
    // The count comes from the experiment and the rows from the simulated trace. Limiting it to
    // the rows keeps the unsigned subtraction below from wrapping around.
    const std::size_t transformed =
        std::min<std::size_t>(static_cast<std::size_t>(kinetics::observablesTransformedCount(*e, nullptr, nullptr)),
                              values.rows());
    const std::int32_t mode = e->metadata.plotTransformedObservablesState.value_or(0);
    // Transformed observables are taken as the last rows. With 5 rows of which 2 are transformed,
    // mode 0 scans rows 0 to 2, mode 1 scans rows 3 and 4, and another mode scans all five.
    if (transformed > 0 && mode == 0) last -= transformed;
    else if (transformed > 0 && mode == 1) first = last - transformed;

    for (std::size_t c = 0; c < values.cols(); ++c) {
        for (std::size_t r = first; r < last; ++r) {
            const double v = values(r, c);
            if (!std::isfinite(v)) continue;
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    }
    return {minimum, maximum};
}

SimulationExportStats getDataStatsForExportSimulation(session::ProjectSession& session, int experiment)
{
    SimulationExportStats stats;
    const kinetics::Experiment* e = experimentAt(*session.model(), experiment);
    if (!e) return stats;
    // The sigmas are obtained by applying a command, which is why the session is not const here.
    // The std::get expects exactly this result type and throws on another.
    const auto result = std::get<session::ComputeObservedSSEResult>(
        session.apply(session::ComputeObservedSSE{static_cast<std::int32_t>(experiment)}));
    for (double sigma : result.normalization)
        if (std::isfinite(sigma)) stats.sigma = std::min(stats.sigma, sigma);

    const int observables = kinetics::observablesCount(*e, 0);
    for (int o = 0; o < observables; ++o) {
        // Observables without a measured trace add nothing, and the longest trace decides: 30 and
        // 120 points give 120.
        if (const auto trace = session.model()->getMeasuredTrace(experiment, o))
            stats.points = std::max(stats.points, static_cast<int>(trace->columnCount()));
    }
    std::tie(stats.minimum, stats.maximum) = getObservableMinMaxForSimExport(session, experiment);
    return stats;
}

ExportMarkerDefaults exportMarkerDefaults(const SimulationExportStats& stats)
{
    ExportMarkerDefaults out;
    out.markerSize = getMarkerSizeForDataCount(stats.points);
    // Below 21 points sigma plays no part. So 20 points give marker 3, width 1.5 and brightness 1,
    // while 60 points give marker 2.5, brightness 0.7 and a width that follows the noise.
    out.linewidth =
        stats.points < kPointsForComputedLinewidth ? 1.5 : getLinewidthForSimExport(stats.sigma, stats.ySpan());
    out.lineBrightness = stats.points < kPointsForDenseData ? 1.0 : 0.7;
    return out;
}

ExportBounds simulationExportBounds(const std::optional<ExportPlotView>& plot, double simulatedMinimum)
{
    if (!plot) return {0.0, 1.0, 0.0, 1.0};
    ExportBounds b{plot->x0 * plot->scaleX, plot->x1 * plot->scaleX, plot->y0 * plot->scaleY,
                   plot->y1 * plot->scaleY};
    const double orgY0 = plot->orgY0.value_or(plot->y0);
    // Compared in the plot's own units, before scaling. Without orgY0 the value is compared with
    // itself, so the view counts as untouched.
    const bool untouched = std::fabs(plot->y0 - orgY0) < std::numeric_limits<double>::epsilon();
    // A margin of -0.05 below curves whose minimum is 0.2 becomes 0, but a lower edge the user
    // moved stays. A minimum of 1e300, meaning no simulated values, passes this test as well.
    if (b.y0 < 0.0 && untouched && simulatedMinimum >= 0.0) b.y0 = 0.0;
    return b;
}

ExportBounds dataPlotBounds(const ExportPlotView& plot)
{
    const auto scaled = [](double v, double scale) {
        // Both factors are narrowed before they are multiplied, so 0.1 at scale 1 comes back as
        // about 0.1000000015.
        return static_cast<double>(static_cast<float>(v) * static_cast<float>(scale));
    };
    return {scaled(plot.x0, plot.scaleX), scaled(plot.x1, plot.scaleX), scaled(plot.y0, plot.scaleY),
            scaled(plot.y1, plot.scaleY)};
}

ExportBounds collectionExportBounds(const kinetics::TraceRepository& repository, int collectionId)
{
    ExportBounds b;
    bool any = false;
    for (const kinetics::Trace* trace : kinetics::repo::getTracesInCollection(repository, collectionId)) {
        if (!trace || trace->columnCount() == 0) continue;
        // Front and back stand for the smallest and largest time, which relies on the times being
        // in ascending order.
        const double first = trace->time().front();
        const double last = trace->time().back();
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (double v : trace->data()) {
            if (!std::isfinite(v)) continue;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        // The first trace that counts sets the box. Merging it into the zeros of a fresh
        // ExportBounds would pull 0 into the range, turning times 5 to 10 into 0 to 10.
        if (!any) {
            b = {first, last, low, high};
            any = true;
        } else {
            b.x0 = std::min(b.x0, first);
            b.x1 = std::max(b.x1, last);
            // A trace without finite values brings +infinity and -infinity here, which leave the
            // range of the other traces as it is.
            b.y0 = std::min(b.y0, low);
            b.y1 = std::max(b.y1, high);
        }
    }
    // A collection of traces without one finite value gives no y range.
    if (!std::isfinite(b.y0) || !std::isfinite(b.y1)) b.y0 = b.y1 = 0.0;
    return b;
}

std::pair<std::string, std::string> simulationExportLabels(const session::ProjectSession& session, int experiment)
{
    const kinetics::Experiment* e = experimentAt(*session.model(), experiment);
    if (!e) return {"Time (s)", "Concentration (uM)"};
    return {kinetics::getS(e->metadata, "exportSimEPSAxis1Label", "Time (s)"),
            kinetics::getS(e->metadata, "exportSimEPSAxis2Label", "Concentration (uM)")};
}

session::WriteDocumentOptions simulationExportDefaults(const ExportMarkerDefaults& marker,
                                                       const std::pair<std::string, std::string>& labels,
                                                       const ExportBounds& bounds)
{
    // An empty context is enough because names with "_default" get a key without an experiment,
    // such as "exportSim_x0_default".
    const auto key = [](const char* name) { return exportOptionKey(name, kSimulationKind, {}); };
    session::WriteDocumentOptions write;
    write.options = {
        option(key("marker_size_default"), marker.markerSize),
        option(key("linewidth_default"), marker.linewidth),
        option(key("line_brightness_default"), marker.lineBrightness),
        option(key("x_label_default"), labels.first),
        option(key("x0_default"), bounds.x0),
        option(key("x1_default"), bounds.x1),
        option(key("y_label_default"), labels.second),
        option(key("y0_default"), bounds.y0),
        option(key("y1_default"), bounds.y1),
    };
    return write;
}

session::WriteDocumentOptions data2ExportBoundDefaults(const std::string& kind, const ExportBounds& bounds)
{
    const std::pair<const char*, double> values[] = {
        {"x0", bounds.x0}, {"x1", bounds.x1}, {"y0", bounds.y0}, {"y1", bounds.y1}};
    session::WriteDocumentOptions write;
    // "exportRFit" thus gets eight options, "exportRFit_x0" and "exportRFit_x0_default" among
    // them. "exportExpAfit" gets only the four defaults, since its plain keys carry an experiment
    // id that is not known here.
    if (kind != "exportExpAfit") {
        // The shared kinds' keys need no experiment.
        for (const auto& [name, value] : values) write.options.push_back(option(exportOptionKey(name, kind, {}), value));
    }
    for (const auto& [name, value] : values)
        write.options.push_back(option(exportOptionKey(std::string(name) + "_default", kind, {}), value));
    return write;
}

}  // namespace mox::panels
