/*
 * Works out the axis ranges of plots and the grid cells they sit in. Trace and spectral
 * collections go through dimsFromCollection, which picks the matching range code and can borrow
 * the ranges of another collection; residual plots then replace only the y range. Experiment plots
 * take x from durations or titrations and y from observablesGetMinMax. Ranges are computed in
 * double and narrowed to float, so the collection code tests the floats once more and returns a
 * default PlotDims if one is not finite.
 */
#include "plug_pellan/_mox/model/plot_ranges.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

#include <fmt/format.h>

#include "kinetics/data/absorbance_records.h"
#include "kinetics/data/repository_operations.h"
#include "kinetics/model/experiment_queries.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox {

namespace {

// Equal ends of a data range: the top moves a tenth of the value up (1.1 v for v > 0,
// and still above v for v < 0), or by 0.1 when that changes nothing (v = 0).
void spreadEqualValueEnds(double lo, double& hi)
{
    if (lo != hi) return;
    hi = lo + 0.1 * std::abs(lo);
    if (hi == lo) hi = lo + 0.1;
}

// y range with a 5 % border on both sides, computed in single precision.
void setValueRange(PlotDims& d, double ymin, double ymax)
{
    // Equal ends are spread first, otherwise the border would be zero. Ends 2 and 12 give a border
    // of 0.5 and a range of 1.5 to 12.5.
    spreadEqualValueEnds(ymin, ymax);
    const float border = 0.05f * static_cast<float>(ymax - ymin);
    d.y0 = static_cast<float>(ymin) - border;
    d.y1 = static_cast<float>(ymax) + border;
    d.yBorder = border;
}

bool allFinite(const PlotDims& d)
{
    // Runs on the narrowed values, because a finite double such as 1e39 is infinite as a float.
    for (float v : {d.x0, d.x1, d.y0, d.y1, d.z0, d.z1, d.yBorder})
        if (!std::isfinite(v)) return false;
    return std::isfinite(d.minLogscaleExponent);
}

bool boundsFinite(const kinetics::repo::RepositoryBounds& b)
{
    for (double v : {b.timeMin, b.timeMax, b.valueMin, b.valueMax, b.rowCoordinateMin, b.rowCoordinateMax})
        if (!std::isfinite(v)) return false;
    return true;
}

// Traces that can be drawn without a non-finite sample: a failed integration leaves
// NaN or infinite values, which would carry into every extent.
std::vector<int> finiteTraces(const kinetics::TraceRepository& repo, const std::vector<int>& traceIds, bool svScale)
{
    std::vector<int> kept;
    for (int id : traceIds) {
        // Each trace is measured alone, so a failed one drops out without spoiling the bounds of
        // the others.
        const kinetics::repo::RepositoryBounds one = kinetics::repo::computeBoundsForTraces(repo, {id}, svScale);
        if (one.valid && boundsFinite(one)) kept.push_back(id);
    }
    return kept;
}

// is3D adds the z range and bases the log exponent on it, logX and vsWavelength each switch off
// the x padding, and svScale is only handed on to the bounds computation.
struct TraceRangeFlags {
    bool is3D = false;
    bool logX = false;
    bool vsWavelength = false;
    bool svScale = false;
};

// Ranges of a list of traces; numFrames is taken as given (its source differs by caller).
PlotDims dimsFromTraces(const kinetics::TraceRepository& repo, const std::vector<int>& traceIds,
                        const TraceRangeFlags& flags, int numFrames)
{
    const std::vector<int> ids = finiteTraces(repo, traceIds, flags.svScale);
    const kinetics::repo::RepositoryBounds b = kinetics::repo::computeBoundsForTraces(repo, ids, flags.svScale);
    if (!b.valid) return {};

    // The largest column count among the kept traces; it sets the point spacing for the padding on
    // the right.
    std::size_t m = 0;
    for (int id : ids)
        if (const kinetics::Trace* t = repo.get(id)) m = std::max(m, t->columnCount());

    double xmin = b.timeMin, xmax = b.timeMax;
    double ymin = b.valueMin, ymax = b.valueMax;
    // One time point, or several at one time, span no x range.
    if (xmax <= xmin) xmax = xmin + 1.0;
    PlotDims d;
    setValueRange(d, ymin, ymax);
    if (!flags.logX && !flags.vsWavelength && m >= 1) {
        const float fmin = static_cast<float>(xmin);
        const float fmax = static_cast<float>(xmax);
        // For x from 1 to 11 with 10 columns the span is 10: x1 becomes 11 + 10 / 20 = 11.5, and
        // the ratio 0.1 pulls x0 down to 0.
        const float span = fmax - fmin;
        // Half a point spacing of room on the right.
        d.x1 = fmax + span / (2.0f * static_cast<float>(m));
        // Data that nearly start at zero are shown from zero; data before zero are never cut off.
        const float ratio = fmin / span;
        d.x0 = (fmin >= 0.0f && ratio < 0.15f) ? 0.0f : fmin;
    } else {
        // Log and wavelength axes keep the exact ends of the data; a start moved to zero could not
        // be shown on a log scale.
        d.x0 = static_cast<float>(xmin);
        d.x1 = static_cast<float>(xmax);
    }

    // Start of the axis the log exponent is meant for: x, or the row coordinate in 3D.
    double base = xmin;
    if (flags.is3D) {
        d.z0 = static_cast<float>(b.rowCoordinateMin);
        d.z1 = b.rowCoordinateMin == b.rowCoordinateMax ? d.z0 + 1.0f : static_cast<float>(b.rowCoordinateMax);
        d.numFrames = numFrames;
        base = b.rowCoordinateMin;
    }
    // Rounded down to a tenth, so the exponent never lies above the data: base 0.05 has the
    // logarithm -1.301 and gives -1.4. A base of zero or less has no logarithm and gets -3.
    d.minLogscaleExponent = base > 0.0 ? std::floor(10.0 * std::log10(base)) / 10.0 : -3.0;
    d.valid = true;
    // Values beyond single precision would overflow to infinity: leave the plot alone.
    if (!allFinite(d)) return {};
    return d;
}

bool intFlag(const std::unordered_map<std::string, std::int64_t>& metadata, const char* key)
{
    const auto it = metadata.find(key);
    // A missing key reads as off, like a stored 0.
    return it != metadata.end() && it->second != 0;
}

int rowsOfFirstTrace(const kinetics::TraceRepository& repo, const std::vector<int>& traceIds)
{
    // Ids unknown to the repository are passed over; 0 when none is known.
    for (int id : traceIds)
        if (const kinetics::Trace* t = repo.get(id)) return static_cast<int>(t->rowCount());
    return 0;
}

// Starts inverted, so seen() stays false until a finite value arrives, and the first one sets both
// ends.
struct FiniteRange {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v)
    {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bool seen() const { return lo <= hi; }
};

PlotDims dimsFromSpectra(const kinetics::TraceRepository& repo, int collectionId)
{
    // A flat plot lies every spectrum over its own axis: the wavelength (z) range.
    const spectra::SpectralCollection* collection = repo.getSpectralCollection(collectionId);
    bool flat = true;
    if (collection) {
        const auto dims = collection->intMetadata.find("dimensions");
        // Only an explicit 3 makes the plot three-dimensional; a missing entry means flat.
        flat = dims == collection->intMetadata.end() || dims->second != 3;
    }
    FiniteRange x, y, z;
    for (const spectra::SpectralMatrix* mat : repo.getMatricesInCollection(collectionId)) {
        // Negative counts become 0 before the cast, which would otherwise wrap them to huge sizes.
        const std::size_t rows = static_cast<std::size_t>(std::max(mat->timeCount, 0));
        const std::size_t cols = static_cast<std::size_t>(std::max(mat->wavelengthCount, 0));
        // A matrix whose value count does not fit its shape adds nothing, not even its axes.
        if (rows == 0 || cols == 0 || mat->values.size() != rows * cols) continue;
        // Here times holds the spectral axis, so it feeds z, and x gets nothing from this matrix.
        if (flat && spectra::isSpectrumAlongTimes(*mat)) {
            for (std::size_t i = 0; i < rows; ++i) z.add(mat->times[i]);
            for (double v : mat->values) y.add(v);
            continue;
        }
        // The stored axis may differ in length from the count; only the part both cover is read.
        for (std::size_t i = 0; i < std::min(rows, mat->times.size()); ++i) x.add(mat->times[i]);
        for (std::size_t i = 0; i < std::min(cols, mat->wavelengths.size()); ++i) z.add(mat->wavelengths[i]);
        for (double v : mat->values) y.add(v);
    }
    // An axis that received no finite value falls back to 0 to 1. This is normal for x when all
    // matrices took the flat branch above.
    double xmin = x.seen() ? x.lo : 0.0, xmax = x.seen() ? x.hi : 1.0;
    double zmin = z.seen() ? z.lo : 0.0, zmax = z.seen() ? z.hi : 1.0;
    double ymin = y.seen() ? y.lo : 0.0, ymax = y.seen() ? y.hi : 1.0;
    // A single time or wavelength still needs an axis with some width.
    if (xmax <= xmin) xmax = xmin + 1.0;
    if (zmax <= zmin) zmax = zmin + 1.0;
    PlotDims d;
    setValueRange(d, ymin, ymax);
    d.x0 = static_cast<float>(xmin);
    d.x1 = static_cast<float>(xmax);
    d.z0 = static_cast<float>(zmin);
    d.z1 = static_cast<float>(zmax);
    d.valid = true;
    if (!allFinite(d)) return {};
    return d;
}

// The x extent an experiment contributes: (lo, hi) of a titration axis, or only hi
// (the duration) for a time axis.
struct XExtent {
    bool titration = false;
    double lo = 0.0;
    double hi = 0.0;
};

// Indexes the model unchecked, so the caller must pass a valid experiment.
XExtent experimentXExtent(const kinetics::System& model, const kinetics::SimulationState& state, int index)
{
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(index)];
    // The state may hold fewer experiments than the model, so the index is tested against it
    // before use.
    const bool simulated = index < static_cast<int>(state.experiments.size()) &&
                           state.experiments[static_cast<std::size_t>(index)].observables.rowCount() > 0;
    XExtent x;
    // The titration axis needs simulated rows and a mixing-step domain that reaches the step of
    // the series. Otherwise the experiment falls back to its duration.
    if (e.metadata.isEquilibrium && simulated && e.mixstepDomain >= e.seriesMixstep) {
        x.titration = true;
        const double start = e.metadata.eqStart.value_or(0.0);
        const double end = e.metadata.eqEnd.value_or(1.0);
        const bool pH = e.seriesReagent >= 0 && e.seriesReagent < static_cast<int>(model.species.size()) &&
                        model.species[static_cast<std::size_t>(e.seriesReagent)] == "pH";
        // A concentration of zero or less has no pH: such a titration keeps its plain axis.
        if (pH && start > 0.0 && end > 0.0) {
            // Concentrations are micromolar.
            x.hi = -std::log10(start / 1e6);
            // pH falls as concentration rises, so the start gives the high end: 0.01 to 100 uM is
            // 1e-8 to 1e-4 M, hence hi 8 and lo 4.
            const double endExponent = std::log10(end / 1e6);
            // An end at pH 0.2 or below starts the axis at 0, which also keeps lo from going
            // negative.
            x.lo = endExponent < -0.2 ? -endExponent : 0.0;
        } else {
            x.lo = start;
            x.hi = end;
        }
    } else {
        x.hi = kinetics::simulationDuration(e, e.mixstepDomain);
    }
    return x;
}

// Observable index range [first, last] the plot mode shows; false when it shows none.
bool plottedObservableRange(const kinetics::Experiment& e, int& first, int& last)
{
    // A first index below 0 afterwards means that no observable is transformed.
    int firstTransformed = -1, lastTransformed = -1;
    kinetics::observablesTransformedCount(e, &firstTransformed, &lastTransformed);
    // Unset counts as 0, the plain observables; 1 shows the transformed ones and other values show
    // all. With the first transformed one at index 3, mode 0 gives 0 to 2, which relies on the
    // transformed ones standing behind the plain ones.
    const int mode = e.metadata.plotTransformedObservablesState.value_or(0);
    if (mode == 1) {
        first = firstTransformed;
        last = lastTransformed;
    } else if (mode == 0) {
        first = 0;
        // -1 asks the helper for every observable.
        last = firstTransformed < 0 ? -1 : firstTransformed - 1;
        // With no plain observable in front, last is now -1, which the helper would read as every
        // observable.
        if (firstTransformed == 0) return false;
    } else {
        first = 0;
        last = -1;
    }
    return true;
}

}  // namespace

PlotGridShape plotGridShape(int count)
{
    PlotGridShape shape;
    const float n = static_cast<float>(std::max(count, 0));
    // The rounded square root keeps the grid near square: 7 plots give 3 columns and 3 rows, 5
    // give 2 columns and 3 rows. A count of zero or less still gives one cell.
    shape.cols = std::max(1, static_cast<int>(std::sqrt(n) + 0.5f));
    shape.rows = std::max(1, static_cast<int>(std::ceil(n / static_cast<float>(shape.cols))));
    assert(shape.rows * shape.cols >= count && "rows * cols >= count");
    return shape;
}

PlotGridSlot plotGridSlot(int count, int slot)
{
    const PlotGridShape g = plotGridShape(count);
    const int k = std::max(slot, 0);
    // Slots fill row by row: with 7 plots, slot 5 is column 5 % 3 = 2 and row 5 / 3 = 1, counted
    // from 0. The strings are postfix arithmetic, so the second reads H - H/3 - H/3 * 1 and gives
    // row 0 the largest offset.
    return {fmt::format("W {} / {} *", g.cols, k % g.cols),
            fmt::format("H H {} / - H {} / {} * -", g.rows, g.rows, k / g.cols), fmt::format("W {} /", g.cols),
            fmt::format("H {} /", g.rows)};
}

PlotDims computePlotDimsFromTraces(const kinetics::TraceRepository& repo, const std::vector<int>& traceIds, int dims)
{
    TraceRangeFlags flags;
    flags.is3D = dims == 3;
    // Frames are counted from the list as given, before traces with non-finite values are dropped.
    return dimsFromTraces(repo, traceIds, flags, rowsOfFirstTrace(repo, traceIds));
}

// Finds the span of shown minus observed values, where the collection's metadata names the
// observed data. Gives nullopt when those are not found or no finite difference turns up.
std::optional<ValueRange> residualValueRange(const kinetics::TraceRepository& repo, int collectionId)
{
    FiniteRange y;
    // Generic, so that it serves the metadata of both collection types; -1 stands for a missing
    // id.
    const auto observedId = [](const auto& ints) {
        const auto it = ints.find("observedSpectraId");
        return it == ints.end() ? -1 : static_cast<int>(it->second);
    };
    if (const kinetics::TraceCollectionInfo* c = repo.getCollection(collectionId)) {
        const kinetics::Trace* observed = repo.get(observedId(c->intMetadata));
        if (!observed) return std::nullopt;
        for (const kinetics::Trace* t : repo.getTracesInCollection(collectionId)) {
            if (!t) continue;
            const auto& ints = t->properties().intProperties;
            // Only a stored 0 hides a trace; without the entry it counts as shown.
            if (const auto shown = ints.find("plot"); shown != ints.end() && shown->second == 0) continue;
            const std::size_t rows = t->rowCount(), cols = t->columnCount();
            // Each sample needs an observed partner at the same row and column. A larger observed
            // trace will do, a smaller one rules the trace out as a whole.
            if (observed->rowCount() < rows || observed->columnCount() < cols) continue;
            for (std::size_t j = 0; j < cols; ++j)
                for (std::size_t k = 0; k < rows; ++k)
                    y.add(*kinetics::repo::trace3dIntensity(*t, j, k, observed, -1));
        }
    } else if (const spectra::SpectralCollection* s = repo.getSpectralCollection(collectionId)) {
        const spectra::SpectralMatrix* observed = repo.getSpectralMatrix(observedId(s->intMetadata));
        if (!observed) return std::nullopt;
        for (const spectra::SpectralMatrix* m : repo.getMatricesInCollection(collectionId)) {
            if (const auto shown = m->intMetadata.find("plot"); shown != m->intMetadata.end() && shown->second == 0)
                continue;
            // Stricter than for traces: the subtraction runs over the flat value index, which
            // pairs the right points only when both shapes are equal.
            if (m->timeCount != observed->timeCount || m->wavelengthCount != observed->wavelengthCount ||
                m->values.size() != observed->values.size())
                continue;
            for (std::size_t i = 0; i < m->values.size(); ++i) y.add(m->values[i] - observed->values[i]);
        }
    }
    if (!y.seen()) return std::nullopt;
    return ValueRange{y.lo, y.hi};
}

namespace {

// Looks for a trace collection first, then a spectral one. A bounds source that is negative,
// unknown or of the other type is ignored, and the collection supplies its own ranges.
PlotDims dimsFromCollection(const kinetics::TraceRepository& repo, int collectionId, int boundsSourceId,
                            bool singularValueScale)
{
    if (const kinetics::TraceCollectionInfo* c = repo.getCollection(collectionId)) {
        const kinetics::TraceCollectionInfo* source = boundsSourceId >= 0 ? repo.getCollection(boundsSourceId) : nullptr;
        // The flags come from the shown collection even when the source supplies the traces.
        TraceRangeFlags flags;
        const auto dimensions = c->intMetadata.find("dimensions");
        flags.is3D = dimensions != c->intMetadata.end() && dimensions->second == 3;
        flags.logX = intFlag(c->intMetadata, "logX");
        flags.vsWavelength = intFlag(c->intMetadata, "vsWavelength");
        flags.svScale = singularValueScale || intFlag(c->intMetadata, "plotSingularValueScale");
        // Frames are the collection's own, whatever supplies the ranges.
        const int frames = c->traceIds.empty() ? 0 : rowsOfFirstTrace(repo, {c->traceIds.front()});
        return dimsFromTraces(repo, source ? source->traceIds : c->traceIds, flags, frames);
    }
    if (repo.getSpectralCollection(collectionId)) {
        const bool sourceIsSpectral = boundsSourceId >= 0 && repo.getSpectralCollection(boundsSourceId);
        return dimsFromSpectra(repo, sourceIsSpectral ? boundsSourceId : collectionId);
    }
    return {};
}

}  // namespace

PlotDims computePlotDimsFromData(const kinetics::TraceRepository& repo, int collectionId, int boundsSourceId,
                                 bool singularValueScale, bool residualValues)
{
    PlotDims d = dimsFromCollection(repo, collectionId, boundsSourceId, singularValueScale);
    // An invalid result goes back as it is, since new y values could not supply its missing x
    // range.
    if (!residualValues || !d.valid) return d;
    // Without a residual range the y range of the plain values stays.
    if (const std::optional<ValueRange> r = residualValueRange(repo, collectionId)) {
        setValueRange(d, r->lo, r->hi);
        if (!allFinite(d)) return {};
    }
    return d;
}


ExperimentPlotRange computeExperimentPlotRange(const kinetics::System& model, const kinetics::SimulationState& state,
                                               int experiment, bool plotDerivatives)
{
    ExperimentPlotRange range;
    const int count = static_cast<int>(model.experiments.size());
    if (experiment < 0 || experiment >= count) return range;

    std::vector<int> listed{experiment};
    // A combined plot also covers the other experiments with masterId -1 and expPlot on. The
    // requested one is listed whatever its own values are.
    if (model.experiments[static_cast<std::size_t>(experiment)].metadata.plotCombined.value_or(false)) {
        for (int i = 0; i < count; ++i) {
            const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(i)];
            if (i != experiment && e.masterId == -1 && e.metadata.expPlot) listed.push_back(i);
        }
    }

    // x in single precision: the longest duration, the last titration's start.
    float xMax = 0.0f, xMin = 0.0f;
    for (int i : listed) {
        const XExtent x = experimentXExtent(model, state, i);
        const float hi = static_cast<float>(x.hi);
        if (std::isfinite(hi)) xMax = std::max(xMax, hi);
        if (x.titration && std::isfinite(static_cast<float>(x.lo))) xMin = static_cast<float>(x.lo);
    }
    // Also keeps the division for x0 below from dividing by zero.
    if (xMax == 0.0f) xMax = 1.0f;
    // An empty or inverted titration axis still needs a width.
    if (xMin >= xMax) xMax = xMin + 1.0f;
    // x0 and x1 are fractions of scaleX: a titration from 2 to 10 gives scaleX 10, x0 0.2 and x1
    // 1.
    range.scaleX = xMax;
    range.x0 = xMin / xMax;
    range.x1 = 1.0;

    // y in single precision; a side without any finite value takes the other side's value.
    float yMin = 10000.0f, yMax = -1e10f;
    // Tracked separately, because one end can be finite while the other overflows.
    bool sawMin = false, sawMax = false;
    for (int i : listed) {
        int first = 0, last = -1;
        double lo = 0.0, hi = 0.0;
        // When the mode shows nothing, lo and hi stay 0 and enter the range as such.
        if (plottedObservableRange(model.experiments[static_cast<std::size_t>(i)], first, last))
            observablesGetMinMax(model, state, i, lo, hi, true, true, plotDerivatives, first, last);
        const float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
        if (std::isfinite(flo)) {
            yMin = std::min(yMin, flo);
            sawMin = true;
        }
        if (std::isfinite(fhi)) {
            yMax = std::max(yMax, fhi);
            sawMax = true;
        }
    }
    if (!sawMin && !sawMax) yMin = yMax = 0.0f;
    else if (!sawMin) yMin = yMax;
    else if (!sawMax) yMax = yMin;

    // Just under 5 % on each side: 0 to 10 becomes about -0.5 to 10.5.
    const float margin = (yMax - yMin) * 0.04999995f;
    float y0 = yMin - margin;
    float y1 = yMax + margin;
    // Flat data have no margin, so the top moves up: 3 to 3 becomes 3 to 3.1, while yBorder stays
    // 0.
    if (y0 == y1) y1 = y0 + 0.1f;
    // Far from zero 0.1 may vanish in single precision.
    if (y0 == y1) y1 = y0 + 0.1f * std::abs(y0);
    range.y0 = y0;
    range.y1 = y1;
    range.yBorder = margin;
    return range;
}

}  // namespace mox
