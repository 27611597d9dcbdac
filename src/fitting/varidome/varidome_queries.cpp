/*
 * Reads lists, names, cutoffs, bounds and plot ranges out of the results without changing them.
 * Trial lists and bounds hold pointers into the results' own boundaries and grids, so they last
 * only while those stay in place. For bounds, the lowest chi2 of the usable fits sets a cutoff,
 * the extreme values within it become the bounds, and these are then tabulated or compared with
 * the search range. Lookups give null for a missing name, which the queries turn into an empty
 * answer or a default. Comparisons with a cutoff are strict in some queries and inclusive in
 * others, so they are not interchangeable.
 */
#include "fitting/varidome/varidome_queries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "fitting/config/varidome_settings.h"
#include "fitting/parameters/fit_parameter.h"
#include "primitives/format_float.h"

namespace fitting {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Zero, negative values, NaN and infinity all fail.
bool positiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

const BoundaryResults* boundaryOf(const VaridomeResults& results, const std::string& name)
{
    const auto it = results.boundaries.find(name);
    return it == results.boundaries.end() ? nullptr : &it->second;
}

const double* valueOf(const TrialFitResult& trial, const std::string& name)
{
    const auto it = trial.params.find(name);
    return it == trial.params.end() ? nullptr : &it->second;
}

// Integer part towards zero; NaN or values outside 32 bits go to 0.
int gridIndex(double v, int n)
{
    // Tested before the cast, which is undefined for values an int cannot hold. With n = 11, 10.5
    // gives 10, 12.7 is clamped to 10 and -3.2 to 0, but 1e12 gives 0 rather than the last index.
    // n must be at least 1.
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return 0;
    const int i = static_cast<int>(v);
    return std::clamp(i, 0, n - 1);
}

}  // namespace

// ---- Status and counts ----

bool isBoundariesComplete(const VaridomeResults& results) { return results.status > 2; }
bool isVaridomeComplete(const VaridomeResults& results) { return results.status == 4; }
// Goes by the cancel flag and the presence of boundaries, not by the status number.
bool shouldAnnounceVaridomeComplete(const VaridomeResults& results)
{
    return !results.cancelled && !results.boundaries.empty();
}

int varidomeStatusKind(const VaridomeResults& results, bool running)
{
    // Running or cancelled comes first, so a cancelled run gives 0 even with status 4.
    if (running || results.cancelled) return 0;
    if (results.status == 4) return 1;
    if (results.status == 3) return 2;
    return 3;
}

int computedGridCount(const VaridomeResults& results) { return static_cast<int>(results.grids.size()); }

int pairCount(const VaridomeResults& results)
{
    // Computed grids decide the count; before there are any, it is the number of unordered pairs,
    // 6 for four names. The pair lookup by index must follow the same rule.
    if (!results.grids.empty()) return static_cast<int>(results.grids.size());
    const int n = static_cast<int>(results.paramNames.size());
    return n < 2 ? 0 : n * (n - 1) / 2;
}

std::string paramNameAtIndex(const VaridomeResults& results, int index)
{
    if (index < 0 || index >= static_cast<int>(results.paramNames.size())) return {};
    return results.paramNames[static_cast<std::size_t>(index)];
}

bool paramNamesForPairIndex(const VaridomeResults& results, int index, std::string& name1, std::string& name2)
{
    if (index < 0) return false;
    if (!results.grids.empty()) {
        if (index >= static_cast<int>(results.grids.size())) return false;
        name1 = results.grids[static_cast<std::size_t>(index)].param1;
        name2 = results.grids[static_cast<std::size_t>(index)].param2;
        return true;
    }
    // Walks the pairs in the order the index stands for: with names A, B, C, index 0 is A and B, 1
    // is A and C, 2 is B and C. The two output names are left untouched when the answer is false.
    const int n = static_cast<int>(results.paramNames.size());
    int k = 0;
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b, ++k) {
            if (k == index) {
                name1 = results.paramNames[static_cast<std::size_t>(a)];
                name2 = results.paramNames[static_cast<std::size_t>(b)];
                return true;
            }
        }
    }
    return false;
}

double bestFitValueForParam(const VaridomeResults& results, const std::string& name)
{
    const BoundaryResults* b = boundaryOf(results, name);
    // A missing boundary gives 0.0 too, which cannot be told from a best fit of 0.
    return b ? b->bestFitValue : 0.0;
}

double normalizationScale(const VaridomeResults& results, const std::string& name)
{
    const auto it = results.normalizationScales.find(name);
    // Here 0.0 stands for no scale, and effectiveNormalizationScale relies on that.
    return it == results.normalizationScales.end() ? 0.0 : it->second;
}

std::string resolveRateNameFallback(const VaridomeResults& results, int code)
{
    // A valid index wins over the coded form. Otherwise the thousands choose the pattern and the
    // remainder the number: 1012 gives "k+12" and 3012 gives "k+12_Vo".
    if (code >= 0 && code < static_cast<int>(results.paramNames.size()))
        return results.paramNames[static_cast<std::size_t>(code)];
    if (code / 1000 == 3) return fmt::format("k+{}_Vo", code % 1000);
    if (code / 1000 == 1) return fmt::format("k+{}", code % 1000);
    return {};
}

// ---- Thresholds ----

double varidomeExportMultiple(double minOverChi2) { return 1.0 / minOverChi2; }
// With a lowest chi2 of 2.0 and a multiple of 1 / 0.8 = 1.25, the cutoff is 2.5.
double exportTableTolerance(double minChi2, double multiple) { return minChi2 * multiple; }
// Strict: a trial exactly at the cutoff is left out, unlike in getTrialsWithinThreshold.
bool trialWithinExportTableCutoff(double chi2, double cutoff) { return chi2 < cutoff; }

bool isNormalizedPlotTrial(const VaridomeResults& results, const TrialFitResult& trial, double a, double b,
                           double* ratio)
{
    // The reference is a times the threshold when both are positive, else the lowest chi2. With a
    // = 0.5 and a threshold of 4, a chi2 of 1 gives the ratio 0.5.
    const double d = (a > 0.0 && results.chi2Threshold > 0.0) ? a * results.chi2Threshold : results.minChi2;
    const double r = trial.chi2 / d;
    // Written whether or not the trial passes.
    if (ratio != nullptr) *ratio = r;
    return b > r;
}

// ---- Trial lists and names ----

TrialList scatterPlotTrials(const VaridomeResults& results, double minOverChi2)
{
    // Boundary trials only, in the order of the parameter names; grid cells are not included.
    TrialList out;
    const double limit = 1.0 / minOverChi2;
    for (const auto& name : results.paramNames) {
        const BoundaryResults* b = boundaryOf(results, name);
        if (b == nullptr) continue;
        for (const auto& t : b->trials) {
            // With 0.8 the limit is 1.25: at a lowest chi2 of 2.0 a trial of 2.4 (ratio 1.2) is
            // taken and one of 2.5 is not.
            if (limit > t.chi2 / results.minChi2) out.push_back(&t);
        }
    }
    return out;
}

TrialList normalizedPlotTrials(const VaridomeResults& results, double a, double b)
{
    TrialList out;
    for (const auto& name : results.paramNames) {
        const BoundaryResults* boundary = boundaryOf(results, name);
        if (boundary == nullptr) continue;
        for (const auto& t : boundary->trials) {
            if (isNormalizedPlotTrial(results, t, a, b)) out.push_back(&t);
        }
    }
    return out;
}

TrialList getTrialsWithinThreshold(const VaridomeResults& results, double cutoff)
{
    TrialList out;
    // NaN compares false, so it never passes.
    for (const auto& [name, boundary] : results.boundaries) {
        for (const auto& t : boundary.trials) {
            if (t.chi2 <= cutoff) out.push_back(&t);
        }
    }
    // Cells only: a grid's lower-bound detail lists are not searched here, although the bounds
    // below do use them.
    for (const auto& g : results.grids) {
        for (const auto& c : g.cells) {
            if (c.chi2 <= cutoff) out.push_back(&c);
        }
    }
    return out;
}

TrialList boundaryTrialsWithinThreshold(const VaridomeResults& results, double cutoff)
{
    // A cutoff that is zero, negative or not finite means no limit instead of an empty list.
    if (!positiveFinite(cutoff)) cutoff = kInf;
    TrialList out = getTrialsWithinThreshold(results, cutoff);
    // When no trial passes, every trial with a comparable chi2 is returned, infinite ones
    // included, so the list is empty only if there are none.
    if (out.empty()) out = getTrialsWithinThreshold(results, kInf);
    return out;
}

bool trialsContainParam(const TrialList& trials, const std::string& name)
{
    return std::any_of(trials.begin(), trials.end(), [&](const TrialFitResult* t) { return t->params.count(name); });
}

double effectiveNormalizationScale(const VaridomeResults& results, const std::string& name, const TrialList& trials)
{
    bool any = false;
    double largest = 0.0;
    for (const TrialFitResult* t : trials) {
        if (const double* v = valueOf(*t, name)) {
            // Starting from the first value found, not from 0, keeps negative values right: -3 and
            // -1 give -1.
            largest = any ? std::max(largest, *v) : *v;
            any = true;
        }
    }
    // A largest value of 0 cannot serve as a divisor, so the stored scale is tried next and then
    // 1.0. The result is never 0.
    if (any && largest != 0.0) return largest;
    const double scale = normalizationScale(results, name);
    return scale != 0.0 ? scale : 1.0;
}

std::vector<std::string> collectNormalizedPlotParamNames(const VaridomeResults& results, const TrialList& trials,
                                                         const std::vector<std::string>& preferred)
{
    std::vector<std::string> out;
    const auto addIfHeld = [&](const std::string& name) {
        // A name in both lists appears once, at its place among the preferred ones.
        if (std::find(out.begin(), out.end(), name) != out.end()) return;
        if (trialsContainParam(trials, name)) out.push_back(name);
    };
    if (!trials.empty()) {
        for (const auto& n : preferred) addIfHeld(n);
        for (const auto& n : results.paramNames) addIfHeld(n);
    }
    // With none of the known names held, the names come from the first trial that has parameters,
    // in its map's order. With no trials the list stays empty.
    if (out.empty()) {
        for (const TrialFitResult* t : trials) {
            if (t->params.empty()) continue;
            for (const auto& [name, value] : t->params) out.push_back(name);
            break;
        }
    }
    return out;
}

std::vector<std::string> normalizedPlotParameterNames(const std::vector<std::string>& names,
                                                      const std::vector<FitParameter>& fitParameters)
{
    std::vector<std::string> out;
    for (const auto& name : names) {
        const auto it = std::find_if(fitParameters.begin(), fitParameters.end(),
                                     [&](const FitParameter& p) { return p.name == name; });
        // Names without a fit parameter are dropped, as are those whose constraint is neither
        // positive nor bounded.
        if (it == fitParameters.end()) continue;
        if (it->constraint != ConstraintType::Positive && it->constraint != ConstraintType::Bounded) continue;
        const bool rate = it->kind == kinetics::ParameterKind::RateConstant && name.rfind("k+", 0) == 0;
        // The name must agree with the kind: "k+1_Vo" passes as a voltage coefficient, and "k+1"
        // only as a rate constant. The length test guards the look at the second character.
        const bool voltage = it->kind == kinetics::ParameterKind::VoltageCoefficient && name.size() >= 2 &&
                             name[1] == '+' && name.ends_with("Vo");
        if (rate || voltage) out.push_back(name);
    }
    return out;
}

// ---- Bounds ----

namespace {

// A fit that ended without a usable chi2 (aborted, numerical error, unsupported),
// or a grid cell never computed, holds no point of the region.
bool usableFit(const TrialFitResult& t, bool gridCell)
{
    // Status 0 disqualifies grid cells alone; a boundary trial with status 0 is still judged by
    // its chi2.
    if (gridCell && t.status == 0) return false;
    return t.status != 6 && t.status != 7 && t.status != 9 && positiveFinite(t.chi2);
}

// Every fit of the run: the trials of the search of `first` (when given), those of
// every other search, then each grid's cells and lower-bound details.
template <class Visit>
void forEachRunFit(const VaridomeResults& results, Visit visit, const BoundaryResults* first = nullptr)
{
    // Visited first, so that a caller keeping the earliest of equal fits prefers this search.
    if (first != nullptr)
        for (const TrialFitResult& t : first->trials)
            if (usableFit(t, false)) visit(t);
    // Recognised by address, so the pointer must refer to an entry of these results; a copy would
    // be visited twice.
    for (const auto& [name, boundary] : results.boundaries)
        if (&boundary != first)
            for (const TrialFitResult& t : boundary.trials)
                if (usableFit(t, false)) visit(t);
    for (const GridResults& grid : results.grids)
        for (const std::vector<TrialFitResult>* list : {&grid.cells, &grid.param1Detail, &grid.param2Detail})
            for (const TrialFitResult& t : *list)
                if (usableFit(t, true)) visit(t);
}

}  // namespace

std::optional<double> varidomeBoundsCutoff(const VaridomeResults& results, double multiplier)
{
    if (!positiveFinite(multiplier)) return std::nullopt;
    double lowest = kInf;
    // Taken from the usable fits themselves, not from the stored minChi2, so a better fit found in
    // a grid lowers the cutoff. A lowest chi2 of 2.0 with a multiplier of 1.25 gives 2.5.
    forEachRunFit(results, [&](const TrialFitResult& t) { lowest = std::min(lowest, t.chi2); });
    // Still infinite when no fit was usable.
    if (!positiveFinite(lowest)) return std::nullopt;
    return multiplier * lowest;
}

std::optional<CurveBounds> curveBounds(const VaridomeResults& results, const std::string& name, double multiplier)
{
    const BoundaryResults* b = boundaryOf(results, name);
    // The parameter needs a search of its own with trials, even though fits of other searches can
    // widen its bounds.
    if (b == nullptr || b->trials.empty()) return std::nullopt;
    const std::optional<double> cutoff = varidomeBoundsCutoff(results, multiplier);
    if (!cutoff) return std::nullopt;
    // Any fit within the threshold, of whichever search, shows the value inside
    // the region: the bounds take in them all, never a narrower own search. Of
    // fits at the same value the own search's is taken.
    std::optional<CurveBounds> out;
    const auto take = [&](const TrialFitResult& t) {
        const double* v = valueOf(t, name);
        if (v == nullptr || !std::isfinite(*v) || !(t.chi2 <= *cutoff)) return;
        // The first fit accepted sets both ends, so a single one gives equal bounds.
        if (!out) {
            out = CurveBounds{*v, *v, &t, &t};
            return;
        }
        // Strict comparisons keep the earlier fit on a tie, and the visiting order makes that the
        // own search's. Value and trial must change together.
        if (*v < out->min) out->min = *v, out->minTrial = &t;
        if (*v > out->max) out->max = *v, out->maxTrial = &t;
    };
    forEachRunFit(results, take, b);
    return out;
}

SearchRange boundarySearchRange(double bestFitValue, double minFactor, double maxFactor,
                                const UserParamBounds* userBounds)
{
    // User bounds replace the factors entirely. Otherwise a best fit of 20 with factors 0.1 and 10
    // gives 2 to 200; a best fit of 0 or below counts as 1, giving 0.1 to 10.
    if (userBounds != nullptr) return {userBounds->min, userBounds->max};
    const double a = bestFitValue > 0.0 ? bestFitValue : 1.0;
    return {minFactor * a, maxFactor * a};
}

BoundsAtSearchLimit curveBoundsAtSearchLimit(const VaridomeResults& results, const std::string& name,
                                             const CurveBounds& bounds, const SearchLimits& limits)
{
    const auto user = limits.userBounds.find(name);
    // The range is known from user bounds or from two usable factors; without either there is
    // nothing to compare with.
    const bool known = user != limits.userBounds.end() || (positiveFinite(limits.minFactor) &&
                                                          positiveFinite(limits.maxFactor));
    if (!known) return {};
    const SearchRange range =
        boundarySearchRange(bestFitValueForParam(results, name), limits.minFactor, limits.maxFactor,
                            user != limits.userBounds.end() ? &user->second : nullptr);
    // A trial at an end of the range was clamped there; the range may have been
    // rebuilt from stored settings, so equal means equal to rounding.
    const auto atEnd = [](double value, double end) {
        // The tolerance is relative: an end of 200 accepts a difference of 2e-7, an end of 0 only
        // an exact match.
        return std::isfinite(end) && std::fabs(value - end) <= 1e-9 * std::fabs(end);
    };
    return {atEnd(bounds.min, range.min), atEnd(bounds.max, range.max)};
}

std::string varidomeBoundText(double bound, double bestFit)
{
    return xcore::formatFloatApart(bound, {bestFit}, 4, 6);
}

std::vector<ParamBounds> varidomeParamBounds(const VaridomeResults& results, const VaridomeSettings& settings)
{
    // The first two settings are fractions and are inverted, 0.8 becoming 1.25; the third is
    // already a multiple.
    const double multipliers[3] = {1.0 / settings.varidomeSSETolerance, 1.0 / settings.varidomeColorBoundary,
                                   settings.exportMultiple};
    std::vector<ParamBounds> out;
    for (const auto& name : results.paramNames) {
        ParamBounds pb;
        pb.name = name;
        for (int k = 0; k < 3; ++k) {
            // Filled in even when no bounds are found, so the group still shows which multiplier
            // was tried.
            pb.groups[k].multiplier = multipliers[k];
            if (const auto cb = curveBounds(results, name, multipliers[k])) {
                pb.groups[k].found = true;
                pb.groups[k].min = cb->min;
                pb.groups[k].max = cb->max;
            }
        }
        out.push_back(std::move(pb));
    }
    return out;
}

namespace {

// A plot end a fraction of the value's size past it, outward for either sign:
// 0.96 x and 1.02 x for a positive value.
double widenedBelow(double value, double fraction) { return value - fraction * std::fabs(value); }
double widenedAbove(double value, double fraction) { return value + fraction * std::fabs(value); }

}  // namespace

PlotBounds compute1DPlotBounds(const VaridomeResults& results, int paramIndex)
{
    PlotBounds out;
    const std::string name = paramNameAtIndex(results, paramIndex);
    if (paramIndex < 0 || paramIndex >= static_cast<int>(results.paramNames.size())) return out;
    const BoundaryResults* b = boundaryOf(results, name);
    if (b == nullptr || b->trials.empty()) return out;
    double vmin = kInf, vmax = -kInf, cmin = kInf, cmax = -kInf;
    for (const auto& t : b->trials) {
        if (const double* v = valueOf(t, name)) {
            vmin = std::min(vmin, *v);
            vmax = std::max(vmax, *v);
        }
        // Chi2 counts for every trial, even one that does not carry the parameter.
        cmin = std::min(cmin, t.chi2);
        cmax = std::max(cmax, t.chi2);
    }
    // A single distinct value has no width, so the plot is not valid.
    if (vmax > vmin) {
        out.xMin = widenedBelow(vmin, 0.05);
        out.xMax = widenedAbove(vmax, 0.05);
    }
    if (cmin > 0.0 && cmax > cmin) {
        // Lowest and highest chi2 of 2 and 4 give 0.45 to 1.05, which takes in the ratios of the
        // lowest chi2 to each trial's, 0.5 to 1. Validity does not depend on this range.
        out.yMin = 0.9 * cmin / cmax;
        out.yMax = 1.05;
    }
    out.valid = vmax > vmin;
    return out;
}

PlotBounds compute2DPlotBounds(const VaridomeResults& results, int pairIndex, const UserParamBoundsMap* userBounds,
                               bool useUserBounds)
{
    PlotBounds out;
    std::string n1, n2;
    if (!paramNamesForPairIndex(results, pairIndex, n1, n2)) return out;
    // User bounds end the work here: a parameter without an entry keeps the default range, and the
    // result is valid all the same.
    if (userBounds != nullptr && useUserBounds) {
        if (const auto it = userBounds->find(n1); it != userBounds->end()) {
            out.xMin = it->second.min;
            out.xMax = it->second.max;
        }
        if (const auto it = userBounds->find(n2); it != userBounds->end()) {
            out.yMin = it->second.min;
            out.yMax = it->second.max;
        }
        out.valid = true;
        return out;
    }
    const BoundaryResults* b1 = boundaryOf(results, n1);
    const BoundaryResults* b2 = boundaryOf(results, n2);
    double lo1 = kInf, hi1 = -kInf, lo2 = kInf, hi2 = -kInf;
    // Each search contributes values of both parameters, since the other one was refitted while
    // the first was held.
    for (const BoundaryResults* b : {b1, b2}) {
        if (b == nullptr) continue;
        for (const auto& t : b->trials) {
            if (const double* v = valueOf(t, n1)) lo1 = std::min(lo1, *v), hi1 = std::max(hi1, *v);
            if (const double* v = valueOf(t, n2)) lo2 = std::min(lo2, *v), hi2 = std::max(hi2, *v);
        }
    }
    // Values of either sign (a charge may be negative or held at 0) stay inside.
    if (lo1 <= hi1 && lo2 <= hi2) {
        // Gives a constant value some width: 5 alone becomes 5 to 5.01, and after widening 4.8 to
        // 5.1102.
        if (hi1 == lo1) hi1 = lo1 + 0.01;
        if (hi2 == lo2) hi2 = lo2 + 0.01;
        out.xMin = widenedBelow(lo1, 0.04);
        out.xMax = widenedAbove(hi1, 0.02);
        out.yMin = widenedBelow(lo2, 0.04);
        out.yMax = widenedAbove(hi2, 0.02);
    } else {
        // No trial values for at least one of the pair, so both ranges are built around the best
        // fit: 10 gives 1.92 to 51. A best fit of 0 is replaced, as it would give an empty range.
        double v = bestFitValueForParam(results, n1);
        double w = bestFitValueForParam(results, n2);
        if (v == 0.0) v = 0.1;
        if (w == 0.0) w = 0.01;
        out.xMin = 0.96 * v / 5.0;
        out.xMax = 1.02 * 5.0 * v;
        out.yMin = 0.96 * w / 5.0;
        out.yMax = 1.02 * 5.0 * w;
    }
    out.valid = true;
    return out;
}

PlotBounds computeNormalizedPlotBounds(const VaridomeResults& results, const std::string& name, double a, double b,
                                       bool fromTrials)
{
    PlotBounds out;
    out.yMin = -0.1;
    out.yMax = 1.1;
    // Normalised axes need no data: the range 0 to 1 with a margin of 0.1.
    if (!fromTrials) {
        out.xMin = -0.1;
        out.xMax = 1.1;
        out.valid = true;
        return out;
    }
    double lo = 1e100, hi = -1e100;
    for (const TrialFitResult* t : normalizedPlotTrials(results, a, b)) {
        if (const double* v = valueOf(*t, name)) lo = std::min(lo, *v), hi = std::max(hi, *v);
    }
    // The starting limits are still in place when no selected trial carries the parameter; the
    // result then stays invalid.
    if (!(lo < 1e50) || !(hi > -1e50)) return out;
    lo *= 0.98;
    hi *= 1.02;
    // Values from 1 to 5 give 0.98 to 5.1. When all are 0 the ends coincide, and the upper one
    // becomes 0.01.
    if (lo < hi)
        out.xMax = hi;
    else
        out.xMax = lo == 0.0 ? lo + 0.01 : lo + 0.02 * std::fabs(lo);
    // A lower end under 0.01 is drawn from 0.
    out.xMin = lo < 0.01 ? 0.0 : lo;
    out.valid = true;
    return out;
}

std::vector<std::vector<MergedGridCell>> mergeGridWithBoundaries(const GridResults& grid,
                                                                 const BoundaryResults* boundary1,
                                                                 const BoundaryResults* boundary2)
{
    const int n = std::max(grid.gridSteps, 0);
    std::vector<std::vector<MergedGridCell>> cells(static_cast<std::size_t>(n), std::vector<MergedGridCell>(n));
    if (n == 0) return cells;
    const auto place = [&](const TrialFitResult& t) {
        const double* x = valueOf(t, grid.param1);
        const double* y = valueOf(t, grid.param2);
        if (x == nullptr || y == nullptr) return;
        // Adding 0.5 before truncation picks the nearest node: over 0 to 10 with 11 steps, 3.4
        // goes to index 3 and 3.6 to 4. Values somewhat outside the range land in the edge cells,
        // and a range of no width leads to index 0.
        const int i = gridIndex((*x - grid.param1Min) / (grid.param1Max - grid.param1Min) * (n - 1) + 0.5, n);
        const int j = gridIndex((*y - grid.param2Min) / (grid.param2Max - grid.param2Min) * (n - 1) + 0.5, n);
        MergedGridCell& c = cells[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        // The lowest chi2 keeps the cell, and on a tie the trial placed first, so grid cells
        // prevail over boundary trials.
        if (!c.filled || c.chi2 > t.chi2) {
            // Stores the trial's own values, which may lie off the node.
            c = MergedGridCell{*x, *y, t.chi2, true};
        }
    };
    for (const auto& t : grid.cells) place(t);
    if (boundary1 != nullptr)
        for (const auto& t : boundary1->trials) place(t);
    if (boundary2 != nullptr)
        for (const auto& t : boundary2->trials) place(t);
    return cells;
}

}  // namespace fitting
