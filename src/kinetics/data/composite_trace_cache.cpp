/*
 * Joins the single-row traces of an experiment's mixsteps into one composite per observable, laid
 * along the experiment's time, and keeps the result for later calls. get hashes the inputs, looks
 * for a matching entry under the shared lock, builds with no lock held, then looks again under the
 * exclusive lock before storing. Building picks each step's trace, works out its time window and
 * appends the scaled columns. Composites are shared and constant, so a caller's copy outlives
 * replacement or clearing.
 */
#include "kinetics/data/composite_trace_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/system.h"
#include "kinetics/data/trace_repository.h"

namespace kinetics {

namespace {

constexpr double kTimeTolerance = 1e-15;
// A scale this close to 1 counts as 1, so values and sigma skip the multiplication.
constexpr double kScaleTolerance = 1e-15;
// Keeps the last column of an equilibrium trace inside its window.
constexpr double kEquilibriumEndPad = 1e-10;

std::uint64_t widen(std::int64_t value) { return static_cast<std::uint64_t>(value); }

class HashCombiner {
public:
    // Integers need an explicit std::int64_t at the call: a plain int would be ambiguous between
    // this overload and the double one.
    void add(std::int64_t value) { combine(widen(value)); }
    // 0 and -0 hash alike.
    void add(double value) { combine(value == 0.0 ? 0 : std::bit_cast<std::uint64_t>(value)); }
    std::uint64_t value() const { return hash_; }

private:
    // Each step mixes in the hash so far, so the same values in another order normally give
    // another result.
    void combine(std::uint64_t v) { hash_ ^= v + 0x9E3779B9ull + (hash_ << 6) + (hash_ >> 2); }
    std::uint64_t hash_ = 0;
};

bool scales(double scale) { return std::fabs(scale - 1.0) > kScaleTolerance; }

// Scales first, then offsets: 2 with scale 3 and offset 1 gives 7.
double transformValue(double v, double scale, double offset) {
    if (scales(scale)) return offset != 0.0 ? v * scale + offset : v * scale;
    return offset != 0.0 ? v + offset : v;
}

double elementOrZero(const std::vector<double>& values, std::size_t index) {
    return index < values.size() ? values[index] : 0.0;
}

// The repository trace that a step contributes for the observable, or null.
const Trace* contributingTrace(const Mixstep& step, const TraceRepository& repository, int observable) {
    // A negative observable wraps to a huge index here and is rejected by the same test.
    if (static_cast<std::size_t>(observable) >= step.dataRefs.size()) return nullptr;
    const MixstepDataRef& ref = step.dataRefs[static_cast<std::size_t>(observable)];
    if (ref.traceId < 0) return nullptr;
    const Trace* trace = repository.get(ref.traceId);
    // buildComposite reads the first and last time of the trace, which needs at least one column.
    if (!trace || trace->columnCount() == 0) return nullptr;
    if (trace->rowCount() != 1) {
        // The composite has one row; a matrix cannot be appended to it.
        spdlog::warn("Composite trace: trace {} has {} rows and is left out", ref.traceId, trace->rowCount());
        return nullptr;
    }
    return trace;
}

}  // namespace

// Observable 2 of experiment 5 gives 131072 ^ 5 = 131077. Observables from 0 up stay distinct
// while experiment ids lie between 0 and 65535.
std::size_t CompositeTraceCache::CacheKeyHash::operator()(const CacheKey& key) const noexcept {
    return static_cast<std::size_t>((widen(key.observable) << 16) ^ widen(key.experimentId));
}

// Covers what buildComposite reads from the experiment's own fields here, but of a trace only its
// id. Samples changed under the same id therefore still match the old entry until it is dropped,
// for example by clear().
std::uint64_t CompositeTraceCache::computeInputHash(const Experiment& experiment, int observable) {
    HashCombiner hash;
    hash.add(std::int64_t{experiment.id});
    hash.add(std::int64_t{observable});
    for (const Mixstep& step : experiment.mixsteps) {
        hash.add(std::int64_t{step.index});
        hash.add(step.duration);
        if (observable >= 0 && static_cast<std::size_t>(observable) < step.dataRefs.size()) {
            const MixstepDataRef& ref = step.dataRefs[static_cast<std::size_t>(observable)];
            // Widened before the 1 is added, so the largest int id cannot overflow; -1 hashes as
            // 0.
            hash.add(std::int64_t{ref.traceId} + 1);
            hash.add(ref.timeShift);
            hash.add(ref.scale);
            hash.add(ref.offset);
        }
    }
    hash.add(std::int64_t{experiment.metadata.isEquilibrium ? 1 : 0});
    return hash.value();
}

// Appends the source columns timed from `from` to `to`, moving `from` onto newStart. With from 2,
// to 5 and newStart 10, a column at 3 lands at 10 - 2 + 3 = 11. Every time is tested, so the
// source need not be sorted; columns keep their source order.
void CompositeTraceCache::insertRange(Trace& destination, const Trace& source, double from, double to,
                                      double newStart, double scale, double offset) {
    std::vector<std::size_t> selected;
    const std::vector<double>& times = source.time();
    for (std::size_t j = 0; j < times.size(); ++j) {
        const double t = times[j];
        // The end is inclusive within the tolerance. Written as t - tol < to the
        // tolerance vanishes once a ulp of `to` exceeds 2e-15 (to >= 16), dropping
        // the end column of later windows only.
        if (from <= t + kTimeTolerance && t <= to + kTimeTolerance) selected.push_back(j);
    }
    if (selected.empty()) return;

    // Only a destination with no shape yet takes the source's row count; any other must already
    // match it or nothing is appended.
    if (destination.rowCount() == 0 && destination.columnCount() == 0) {
        destination = Trace(source.rowCount(), selected.size());
        if (source.hasSigma()) destination.sigma().assign(source.rowCount() * selected.size(), 0.0);
    }
    const std::size_t rows = source.rowCount();
    if (destination.rowCount() != rows) return;

    std::vector<double> column(rows);
    for (std::size_t j : selected) {
        for (std::size_t r = 0; r < rows; ++r)
            column[r] = transformValue(elementOrZero(source.data(), j * rows + r), scale, offset);
        destination.addColumn(newStart - from + times[j], column);
        if (!source.hasSigma()) continue;
        std::vector<double>& sigma = destination.sigma();
        const std::size_t target = (destination.columnCount() - 1) * rows;
        // Earlier columns that came without sigma are filled with zeros, keeping this column's
        // values at its own position.
        if (sigma.size() < target + rows) sigma.resize(target + rows, 0.0);
        for (std::size_t r = 0; r < rows; ++r) {
            const double s = elementOrZero(source.sigma(), j * rows + r);
            // The offset is left out because adding a constant does not change an uncertainty.
            sigma[target + r] = scales(scale) ? s * scale : s;
        }
    }
}

// Gives nullopt when no step has a usable trace. A usable trace with no column inside its window
// still counts, so the composite can have zero columns.
std::optional<Trace> CompositeTraceCache::buildComposite(const Experiment& experiment,
                                                         const TraceRepository& repository, int observable) {
    if (experiment.mixsteps.empty() || observable < 0) return std::nullopt;
    const bool equilibrium = experiment.metadata.isEquilibrium;
    Trace composite(1);
    bool contributed = false;
    bool allHaveSigma = true;
    for (std::size_t m = 0; m < experiment.mixsteps.size(); ++m) {
        const Mixstep& step = experiment.mixsteps[m];
        const Trace* trace = contributingTrace(step, repository, observable);
        if (!trace) continue;
        const MixstepDataRef& ref = step.dataRefs[static_cast<std::size_t>(observable)];
        // The first contributing step supplies the properties of the whole composite.
        if (!contributed) composite.properties() = trace->properties();
        contributed = true;
        allHaveSigma = allHaveSigma && trace->hasSigma();

        double start = 0.0;
        double end = 0.0;
        double from = 0.0;
        double to = 0.0;
        double newStart = 0.0;
        if (equilibrium) {
            // Takes the whole trace; min and max let its times run downwards too. Since newStart
            // includes from, each time simply moves by start: times 1 to 4 with start 10 become 11
            // to 14.
            const double a = trace->time().front();
            const double b = trace->time().back();
            eqMixstepInfo(experiment, static_cast<int>(m), start, end);
            from = std::min(a, b);
            to = std::max(a, b) + kEquilibriumEndPad;
            newStart = start + from;
        } else {
            double dilution = 1.0;
            mixstepInfo(experiment, static_cast<int>(m), start, end, dilution);
            // The window opens at the shift and lasts the step's duration. With shift 0.5,
            // duration 2 and start 10, source times 0.5 to 2.5 land on 10 to 12.
            from = ref.timeShift;
            to = from + step.duration;
            newStart = start;
        }
        insertRange(composite, *trace, from, to, newStart, ref.scale, ref.offset);
    }
    if (!contributed) return std::nullopt;
    // Sigma is all or nothing: one contributor without it would leave columns with no real
    // uncertainty.
    if (!allHaveSigma) composite.sigma().clear();
    return composite;
}

// Returns null when nothing contributes. That outcome is not stored, so the next such call builds
// again.
std::shared_ptr<const Trace> CompositeTraceCache::get(const Experiment& experiment,
                                                      const TraceRepository& repository, int observable) {
    const CacheKey key{experiment.id, observable};
    const std::uint64_t inputHash = computeInputHash(experiment, observable);
    {
        std::shared_lock lock(mutex_);
        const auto it = entries_.find(key);
        if (it != entries_.end() && it->second.inputHash == inputHash) return it->second.composite;
    }

    // Built with no lock held; other threads may build the same key meanwhile.
    std::optional<Trace> built = buildComposite(experiment, repository, observable);
    std::shared_ptr<const Trace> composite;
    if (built) composite = std::make_shared<const Trace>(std::move(*built));

    // A replaced composite is released after the lock, when this held its last reference.
    std::shared_ptr<const Trace> replaced;
    // Must stay declared after `replaced`: locals are destroyed in reverse order, so the lock is
    // released before the old composite.
    std::unique_lock lock(mutex_);
    const auto it = entries_.find(key);
    // Another thread may have stored the same inputs during the build; its composite is returned
    // and this one discarded, so callers share one object.
    if (it != entries_.end() && it->second.inputHash == inputHash) return it->second.composite;
    if (composite) {
        if (it != entries_.end()) {
            replaced = std::exchange(it->second.composite, composite);
            it->second.inputHash = inputHash;
        } else {
            entries_.emplace(key, CacheEntry{inputHash, composite});
        }
        return composite;
    }
    // The current inputs yield no composite, so an entry left from earlier inputs is removed.
    if (it != entries_.end()) {
        replaced = std::move(it->second.composite);
        entries_.erase(it);
    }
    return nullptr;
}

// Checks the key alone, so an entry whose inputs have since changed still counts; get is what
// compares hashes.
bool CompositeTraceCache::has(int experimentId, int observable) const {
    std::shared_lock lock(mutex_);
    return entries_.contains(CacheKey{experimentId, observable});
}

std::size_t CompositeTraceCache::size() const {
    std::shared_lock lock(mutex_);
    return entries_.size();
}

void CompositeTraceCache::clear() {
    // Composites handed out stay alive with their holders; they are released
    // outside the lock when this was the last reference.
    std::unordered_map<CacheKey, CacheEntry, CacheKeyHash> dropped;
    {
        std::unique_lock lock(mutex_);
        // Swapping keeps the exclusive lock brief, however many entries there are.
        dropped.swap(entries_);
    }
}

}  // namespace kinetics
