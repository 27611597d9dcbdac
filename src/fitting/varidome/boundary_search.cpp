/*
 * Explores how far one parameter can move from its best fit before the fit gets worse than a
 * tolerance allows. A trial runs a fit at a chosen value through a supplied runner, started from
 * the snapshot of the nearest earlier trial that was kept. BoundarySearch takes the lower side,
 * then the upper, either by growing steps and bisection or by a plain scan to the limits; it then
 * fills gaps between the values reached and traces a summary. These stages share the list of
 * trials and the list of seeds, both of which begin with the best fit.
 */
#include "fitting/varidome/boundary_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "fitting/parameters/fit_parameter.h"
#include "fitting/varidome/varidome_diagnostics.h"

namespace fitting {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Starting point for a later trial: the target value it belongs to and the system's parameters
// there.
struct TrialSeed {
    double value = 0.0;
    kinetics::ParameterSnapshot snapshot;
    bool fromBestFit = false;
};

std::string num(double v) { return std::isnan(v) ? "nan" : formatParityDouble(v); }

std::string flag(bool b) { return b ? "1" : "0"; }

// Joins key, experiment and mixstep, so that entries sharing a key in different experiments stay
// apart in bestKeys_.
std::string seedKey(const kinetics::ParameterSnapshot::Entry& e)
{
    return fmt::format("{}#{}#{}", e.key, e.experiment, e.mixstep);
}

// Statuses that end a direction or the interior fill at once; 7 is handled apart, as the bounded
// search may go on after it.
bool stopsSide(int status) { return status == 6 || status == 9; }

// Looks through the system's own parameters first, then the initial concentrations of its
// experiments under their fit-data names. The first match wins, and 0 is returned when there is
// none.
double bestFitValueOf(const kinetics::System& system, const std::string& param)
{
    for (const auto& p : system.parameters) {
        if (p.name == param) return p.value;
    }
    for (const auto& experiment : system.experiments) {
        for (const auto& p : experiment.parameters) {
            if (p.kind == kinetics::ParameterKind::InitialConcentration && fitDataParamName(system, p) == param)
                return p.value;
        }
    }
    return 0.0;
}

class BoundarySearch {
public:
    // Keeps references to the system, spec, context and runner, so all four must outlive the
    // object. The best fit is entered as the first seed and the first trial, so later trial counts
    // start at 1.
    BoundarySearch(const kinetics::System& system, const BoundarySpec& search, double minChi2,
                   const FitRunContext& context, const TrialRunner& runTrial)
        : system_(system), search_(search), minChi2_(minChi2), context_(context), runTrial_(runTrial),
          perf_(varidomeCorePerfEnabled())
    {
        startTime_ = perf_ ? varidomeSecondsSinceOrigin() : 0.0;
        result_.name = search.param;
        result_.bestFitValue = bestFitValueOf(system, search.param);
        best_ = result_.bestFitValue;

        TrialSeed seed;
        seed.value = best_;
        seed.snapshot = kinetics::saveParameters(system);
        seed.fromBestFit = true;
        for (const auto& e : seed.snapshot.entries) bestKeys_[seedKey(e)] = e.value;
        seeds_.push_back(std::move(seed));

        TrialFitResult bestTrial;
        bestTrial.chi2 = minChi2;
        for (const auto& [name, value] : varidomeParameterValues(system)) bestTrial.params[name] = value;
        bestTrial.status = 1;
        bestTrial.valid = true;
        result_.trials.push_back(std::move(bestTrial));
    }

    // The order matters: searchDirection's stop tests count the trials so far, and the interior
    // fill needs the range both sides reached. A scan reports the search limits as bounds. The
    // result is moved out, so an object serves for one run.
    BoundaryResults run(bool scan)
    {
        trace("B0", "BOUNDARY_SETUP",
              {{"param", search_.param},
               {"bestFitValue", num(best_)},
               {"bestFitChi2", num(minChi2_)},
               {"minValue", num(search_.minValue)},
               {"maxValue", num(search_.maxValue)},
               {"tolerance", num(search_.tolerance)},
               {"paramsInRange", flag(search_.rules.paramsInRange)},
               {"searchMultiple", num(search_.rules.searchMultiple)},
               {"refinePasses", std::to_string(search_.rules.refinePasses)}});
        if (scan) {
            scanSide(true);
            scanSide(false);
            result_.lowerBound = search_.minValue;
            result_.upperBound = search_.maxValue;
        } else {
            result_.lowerBound = searchDirection(true);
            result_.upperBound = searchDirection(false);
        }
        interiorFill();
        close();
        return std::move(result_);
    }

private:
    struct Outcome {
        TrialRun run;
        bool seededFromBestFit = true;
    };

    bool cancelled() const { return context_.cancelled(); }

    void trace(const char* id, const char* event, FitRunContext::TraceFields fields) const
    {
        if (context_.traceCallback) context_.traceCallback(id, event, fields);
    }

    // Seeds are compared by distance in the target value, and a tie goes to the earlier one: with
    // seeds at 10 and 20, a trial at 30 starts from 20. The pointer into seeds_ stays good because
    // nothing is added until the runner has returned.
    Outcome runTrialAt(double v)
    {
        const TrialSeed* nearest = nullptr;
        double bestDistance = 0.0;
        for (const auto& seed : seeds_) {
            const double d = std::fabs(seed.value - v);
            if (std::isnan(d)) continue;
            if (nearest == nullptr || d < bestDistance) {
                nearest = &seed;
                bestDistance = d;
            }
        }
        Outcome out;
        const double t0 = perf_ ? varidomeSecondsSinceOrigin() : 0.0;
        out.run = runTrial_({{search_.param, v}}, nearest != nullptr ? &nearest->snapshot : nullptr);
        if (perf_) {
            ++solves_;
            solveSeconds_ += varidomeSecondsSinceOrigin() - t0;
        }
        out.seededFromBestFit = nearest == nullptr || nearest->fromBestFit;
        return out;
    }

    void addSeed(double v, const kinetics::ParameterSnapshot& snapshot)
    {
        seeds_.push_back(TrialSeed{v, snapshot, false});
    }

    // Checks the whole snapshot, not just the target. With paramsInRange a value must lie between
    // two multiples of its best-fit value, and entries without one are passed over; otherwise
    // there is only an upper cap.
    bool rangeOk(const kinetics::ParameterSnapshot& snapshot) const
    {
        const BoundarySearchRules& rules = search_.rules;
        for (const auto& e : snapshot.entries) {
            if (rules.paramsInRange) {
                const auto it = bestKeys_.find(seedKey(e));
                if (it == bestKeys_.end()) continue;
                // Negating the whole condition makes a NaN fail.
                if (!(rules.rangeMinFactor * it->second <= e.value && e.value <= rules.rangeMaxFactor * it->second))
                    return false;
            } else if (e.value > rules.maxParameterValue) {
                return false;
            }
        }
        return true;
    }

    // A ratio of 1 means as good as the best fit; 220 against 200 gives 1.1. Infinity, which
    // searchDirection never accepts, stands for a chi2 that is not finite or a minChi2 that is not
    // positive.
    double ratioOf(double chi2) const { return minChi2_ > 0.0 && std::isfinite(chi2) ? chi2 / minChi2_ : kInf; }

    void traceTrial(const char* direction, const char* mode, double v, const Outcome& o, double ratio,
                    const char* accepted, const char* decision) const
    {
        if (!context_.traceCallback) return;
        trace("B1", "BOUNDARY_TRIAL",
              {{"param", search_.param},
               {"direction", direction},
               {"trialValue", num(v)},
               {"chi2", num(o.run.result.chi2)},
               {"ratio", std::isfinite(ratio) ? num(ratio) : "inf"},
               {"mode", mode},
               {"seedSource", o.seededFromBestFit ? "bestFit" : "nearest"},
               {"stopReason", fmt::format("fitReturnValue:{}", o.run.fitReturnValue)},
               {"paramsInRange", flag(search_.rules.paramsInRange)},
               {"accepted", accepted},
               {"decision", decision}});
    }

    // Multiplies away from the best fit until a trial is rejected, then halves the gap between the
    // last accepted and last rejected values. For a best fit of 10, a multiple of 2 and acceptance
    // up to 38, the upper side tries 20, 40, 30, 35 and 37.5, stops as 2.5 / 37.5 < 0.1, and
    // returns 37.5. With nothing accepted it returns the best fit.
    double searchDirection(bool lower)
    {
        const double step = lower ? 1.0 / search_.rules.searchMultiple : search_.rules.searchMultiple;
        double factor = step;
        double lastAccepted = best_;
        double lastRejected = kNaN;
        bool bisection = false;
        int numericFailures = 0;
        for (int k = 0; !cancelled() && k < search_.rules.maxTrials; ++k) {
            // A best fit of 0 could not be multiplied away from, so 1e-9 takes its place.
            double v = bisection ? (lastRejected + lastAccepted) * 0.5 : (best_ == 0.0 ? 1e-9 : best_) * factor;
            if (lower) {
                if (v < search_.minValue || std::isnan(v)) v = search_.minValue;
            } else if (v > search_.maxValue || std::isnan(v)) {
                v = search_.maxValue;
            }

            Outcome o = runTrialAt(v);
            const int status = o.run.result.status;
            const bool inRange = rangeOk(o.run.snapshot);
            const double ratio = ratioOf(o.run.result.chi2);
            // A low chi2 alone is not enough: the fit is still rejected if its parameters left
            // their range or its status is 6, 7 or 9.
            const bool accepted = inRange && status != 6 && status != 7 && status != 9 && std::isfinite(ratio) &&
                                  ratio < search_.tolerance;
            const char* decision = accepted                            ? "accepted"
                                   : stopsSide(status)                 ? "abort"
                                   : status == 7                       ? "overflow_or_numeric"
                                   : !inRange                          ? "range"
                                                                       : "threshold";
            traceTrial(lower ? "lower" : "upper", bisection ? "binary" : "exponential", v, o, ratio,
                       accepted ? "1" : "0", decision);

            if (accepted) {
                // Only accepted trials enter the list and become seeds here, so a rejected fit
                // does not serve as a start.
                result_.trials.push_back(o.run.result);
                addSeed(v, o.run.snapshot);
                lastAccepted = v;
                if (!bisection) factor *= step;
                numericFailures = 0;
            } else {
                if (stopsSide(status)) break;
                if (status == 7) {
                    // Nine such failures since the last accepted trial are tolerated and the tenth
                    // ends the direction; other rejections do not reset the count.
                    if (numericFailures >= 9) break;
                    ++numericFailures;
                }
                bisection = true;
                lastRejected = v;
            }

            // The count includes the best fit, so n >= 2 on the lower side means at least one
            // accepted trial. On the upper side, accepted lower trials count as well.
            const std::size_t n = result_.trials.size();
            if (lower && n >= 2 && v <= search_.minValue) {
                result_.unboundedLower = true;
                break;
            }
            if (!lower && n >= 3 && v >= search_.maxValue) {
                result_.unboundedUpper = true;
                break;
            }
            if (bisection) {
                // The gap is measured only against an accepted value that has left the best fit by
                // more than rounding; the test against zero protects the division below.
                const double eps = 2.220446049250313e-16 *
                                   std::max({std::fabs(best_), std::fabs(lastAccepted), 1.0});
                const bool movedOff = std::fabs(lastAccepted - best_) > eps && lastAccepted != 0.0;
                const bool enough = lower ? n >= 2 : n >= 3;
                if (movedOff && enough && std::fabs(lastRejected - lastAccepted) / std::fabs(lastAccepted) < 0.1)
                    break;
            }
        }
        return lastAccepted;
    }

    // Steps by the multiple with no threshold test and ends with a trial at the limit: from 10
    // with multiple 2 and limit 50, the upper side runs 20, 40 and 50. Status 6, 7 or 9 ends the
    // side early.
    void scanSide(bool lower)
    {
        const double step = lower ? 1.0 / search_.rules.searchMultiple : search_.rules.searchMultiple;
        double value = best_;
        // A best-fit value of 0 or a multiple of 1 never reaches a bound: limit each side.
        for (int k = 0; !cancelled() && k < search_.rules.maxTrials; ++k) {
            value *= step;
            const bool out = lower ? value < search_.minValue : value > search_.maxValue;
            const double v = out ? (lower ? search_.minValue : search_.maxValue) : value;
            Outcome o = runTrialAt(v);
            const int status = o.run.result.status;
            if (status == 6 || status == 7 || status == 9) break;
            TrialFitResult sample = o.run.result;
            // Marks a sample that was not tested against the tolerance; it still widens the trial
            // range and serves as a seed.
            sample.valid = false;
            result_.trials.push_back(std::move(sample));
            addSeed(v, o.run.snapshot);
            if (out) break;
            value = v;
        }
    }

    // Divides the range covered by the trials into equal bins and runs one trial at the centre of
    // each bin that holds none. Without two distinct values there is no range and nothing to do.
    void interiorFill()
    {
        const int n = search_.interiorSamples;
        if (!search_.rules.sampleInterior || n <= 0) return;
        double lo = kInf, hi = -kInf;
        for (const auto& t : result_.trials) {
            const auto it = t.params.find(search_.param);
            if (it == t.params.end()) continue;
            lo = std::min(lo, it->second);
            hi = std::max(hi, it->second);
        }
        if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return;
        const double width = (hi - lo) / n;
        if (!(width > 0.0)) return;
        // The small excess keeps the largest value inside the last bin: for 0 to 10 and n = 5, 10
        // / 2.00002 = 4.99995 gives bin 4, not 5. Trial centres use the exact width, so bin 0 is
        // tried at 1.
        const double binWidth = (hi - lo + 1e-4) / n;
        std::vector<int> counts(static_cast<std::size_t>(n), 0);
        for (const auto& t : result_.trials) {
            const auto it = t.params.find(search_.param);
            if (it == t.params.end()) continue;
            const double q = (it->second - lo) / binWidth;
            int bin = q >= n ? n - 1 : static_cast<int>(q);
            if (bin < 0) bin = 0;
            ++counts[static_cast<std::size_t>(bin)];
        }
        for (int i = 0; i < n; ++i) {
            if (cancelled()) break;
            if (counts[static_cast<std::size_t>(i)] > 0) continue;
            const double v = (i + 0.5) * width + lo;
            Outcome o = runTrialAt(v);
            const int status = o.run.result.status;
            if (stopsSide(status)) break;
            const double chi2 = o.run.result.chi2;
            // The ratio is only traced. An interior trial that gets this far is kept whatever its
            // chi2, unless the status is 7.
            const double ratio = minChi2_ <= 0.0 || !std::isfinite(chi2) ? kInf : chi2 / minChi2_;
            const bool numeric = status == 7;
            if (context_.traceCallback) {
                trace("B1", "BOUNDARY_TRIAL",
                      {{"param", search_.param},
                       {"direction", "interior"},
                       {"trialValue", num(v)},
                       {"chi2", num(chi2)},
                       {"ratio", std::isfinite(ratio) ? num(ratio) : "inf"},
                       {"mode", "interior"},
                       {"seedSource", o.seededFromBestFit ? "bestFit" : "nearest"},
                       {"stopReason", fmt::format("fitReturnValue:{}", o.run.fitReturnValue)},
                       {"paramsInRange", "1"},
                       {"accepted", numeric ? "0" : "1"},
                       {"decision", numeric ? "overflow_or_numeric" : "accepted"}});
            }
            if (!numeric) {
                result_.trials.push_back(o.run.result);
                addSeed(v, o.run.snapshot);
            }
        }
    }

    // The timing line does not depend on tracing; the summaries after it do.
    void close()
    {
        if (perf_) {
            spdlog::warn("Varidome[PERF][modern-core] boundary[{}]: solves={} solve-time={:.6f}s total={:.6f}s",
                         search_.param, solves_, solveSeconds_, varidomeSecondsSinceOrigin() - startTime_);
        }
        if (!context_.traceCallback) return;
        double lo = kInf, hi = -kInf;
        bool any = false;
        for (const auto& t : result_.trials) {
            const auto it = t.params.find(search_.param);
            if (it == t.params.end()) continue;
            any = true;
            lo = std::min(lo, it->second);
            hi = std::max(hi, it->second);
        }
        trace("B2", "BOUNDARY_SUMMARY",
              {{"param", search_.param},
               {"acceptedTrialCount", std::to_string(result_.trials.size())},
               {"targetMin", any ? num(lo) : "nan"},
               {"targetMax", any ? num(hi) : "nan"},
               {"lowerBound", num(result_.lowerBound)},
               {"upperBound", num(result_.upperBound)},
               {"unboundedLower", flag(result_.unboundedLower)},
               {"unboundedUpper", flag(result_.unboundedUpper)}});
        // The front seed is always the best fit, since seeds are only appended. The set drops keys
        // repeated across experiments and gives the trace a sorted order.
        std::set<std::string> keys;
        for (const auto& e : seeds_.front().snapshot.entries) keys.insert(e.key);
        for (const auto& key : keys) {
            double kmin = kInf, kmax = -kInf;
            // Tells a key that no trial reports, which gets no trace line, from one with a range.
            bool held = false;
            for (const auto& t : result_.trials) {
                const auto it = t.params.find(key);
                if (it == t.params.end()) continue;
                held = true;
                kmin = std::min(kmin, it->second);
                kmax = std::max(kmax, it->second);
            }
            if (held)
                trace("B2", "BOUNDARY_XRANGE",
                      {{"param", search_.param}, {"otherParam", key}, {"min", num(kmin)}, {"max", num(kmax)}});
        }
    }

    const kinetics::System& system_;
    const BoundarySpec& search_;
    double minChi2_;
    const FitRunContext& context_;
    const TrialRunner& runTrial_;
    bool perf_;
    double startTime_ = 0.0;
    int solves_ = 0;
    double solveSeconds_ = 0.0;
    double best_ = 0.0;
    BoundaryResults result_;
    std::vector<TrialSeed> seeds_;
    // Best-fit values by seedKey, filled once in the constructor and read by rangeOk.
    std::unordered_map<std::string, double> bestKeys_;
};

}  // namespace

// Takes the runner from the caller, so the search itself does not depend on how a trial is fitted.
BoundaryResults computeBoundaryWith(const kinetics::System& system, const BoundarySpec& search, double minChi2,
                                    bool scan, const FitRunContext& context, const TrialRunner& runTrial)
{
    BoundarySearch boundarySearch(system, search, minChi2, context, runTrial);
    return boundarySearch.run(scan);
}

BoundaryResults computeBoundary(const kinetics::System& system, const FitConfig& config, const BoundarySpec& search,
                                double minChi2, int dataPoints, bool scan, FitRunContext context)
{
    // A negative count asks for it to be worked out from the system and configuration.
    if (dataPoints < 0) dataPoints = countFitDataPoints(system, config);
    // A trial is accepted below the threshold ratio times minChi2.
    const TrialRunner runner =
        makeTrialRunner(system, config, search.tolerance * minChi2, search.rules.refinePasses, dataPoints, context);
    // BoundarySearch holds only a reference to runner, which as a local here lives until the
    // search has returned.
    return computeBoundaryWith(system, search, minChi2, scan, context, runner);
}

}  // namespace fitting
