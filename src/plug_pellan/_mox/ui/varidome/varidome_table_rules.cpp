/*
 * Turns Varidome results, the last fit and the model into the strings, numbers and row lists that
 * the boundary table, the status lines and the ranges dialog show. The functions work from their
 * arguments; the state kept between calls is the two members of OncePerFrameGate, which its caller
 * owns. A chi2 limit appears in two forms, as a fraction minChi2/Chi2 and as its reciprocal, a
 * multiple of minChi2, and a caller must know which one a function takes. Fractions pass
 * positiveFinite before they are inverted.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_table_rules.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "fitting/results/fit_results.h"
#include "fitting/results/result_texts.h"
#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter_queries.h"
#include "oxulib/strings/tbutil.h"
#include "plug_pellan/_mox/core/mox_util.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace {

// NaN and infinity fail isfinite, so a value that passes can be used as a divisor without meeting
// zero.
bool positiveFinite(double value) { return std::isfinite(value) && value > 0.0; }

int refinedIn(const std::vector<fitting::TrialFitResult>& trials)
{
    int n = 0;
    for (const fitting::TrialFitResult& t : trials) n += t.fastRefined ? 1 : 0;
    return n;
}

// The linear search keeps first-seen order, which a set would lose; a name already present is
// dropped.
void addOnce(std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& known : names)
        if (known == name) return;
    names.push_back(name);
}

// The rate dependence a coefficient kind stands for; -1 for other kinds.
int coefficientDependence(kinetics::ParameterKind kind)
{
    switch (kind) {
    case kinetics::ParameterKind::VoltageCoefficient: return 0;
    case kinetics::ParameterKind::ActivationEnergy: return 1;
    case kinetics::ParameterKind::PressureCoefficient: return 2;
    case kinetics::ParameterKind::SolventCoefficient: return 3;
    default: return -1;
    }
}

// A rate constant gets a row when it has no dependence, whether or not it is fitted and whatever
// includeNonRate says. The other listed kinds need both flags, and a coefficient also needs its
// reaction to have the dependence it describes.
bool qualifiesForRangeRow(const kinetics::System& model, const kinetics::ParameterInfo& p, bool includeNonRate)
{
    using K = kinetics::ParameterKind;
    switch (p.kind) {
    case K::RateConstant: return mox::isRateDependent(model, p.reaction, -1) == 0;
    case K::Voltage:
    case K::Temperature:
    case K::Pressure: return false;
    case K::ObservableConstant:
    case K::InitialConcentration:
    case K::SolventConcentration: return p.fit && includeNonRate;
    default:
        return p.fit && includeNonRate && !kinetics::isAmplitudeCoefficient(model, p) &&
               mox::isRateDependent(model, p.reaction, coefficientDependence(p.kind)) != 0;
    }
}

}  // namespace

std::string varidomeStatusText(int kind, double elapsedSeconds)
{
    // A time of exactly 0 means none is known; kind 3 leaves the time out in any case.
    const std::string time = elapsedSeconds != 0.0 ? "  Time: " + mox::secondsToHMSString(elapsedSeconds) : "";
    switch (kind) {
    case 1: return "(Varidome is complete." + time + ")";
    case 2: return "(1D Varidome is complete." + time + ")";
    case 3: return "(2D Varidome is partially complete.)";
    default: return {};
    }
}

std::string varidomeProgressText(int boundariesDone, int boundaries, int gridsDone, int grids, double elapsedSeconds)
{
    std::string parts = fmt::format("boundaries {} of {}", boundariesDone, boundaries);
    if (grids > 0) parts += fmt::format(", grids {} of {}", gridsDone, grids);
    return fmt::format("Computing: {} of {} done ({}).  Time: {}", boundariesDone + gridsDone, boundaries + grids,
                       parts, mox::secondsToHMSString(elapsedSeconds));
}

int varidomeRefinedFitCount(const fitting::VaridomeResults& results)
{
    // Example: a refined baseline, one boundary with 2 refined trials and one grid with 3 refined
    // cells and 1 refined detail trial give 1 + 2 + 4 = 7.
    int n = results.baselineFastRefined ? 1 : 0;
    for (const auto& [name, boundary] : results.boundaries) n += refinedIn(boundary.trials);
    for (const fitting::GridResults& grid : results.grids)
        n += refinedIn(grid.cells) + refinedIn(grid.param1Detail) + refinedIn(grid.param2Detail);
    return n;
}

std::string varidomeRefinedText(int count)
{
    if (count <= 0) return {};
    return fmt::format("Fast: {} fits refined with Modern (accuracy check)", count);
}

std::string varidomeBoundCellText(double value, double bestFit, bool atSearchLimit, const std::string& unit)
{
    const std::string number = fitting::varidomeBoundText(value, bestFit);
    const std::string text = unit.empty() ? number : number + " " + unit;
    // The mark follows the unit, so number and unit stay together.
    return atSearchLimit ? fmt::format("{} ({})", text, fitting::kVaridomeSearchLimitMark) : text;
}

std::string boundaryBoundsTitle(double exportMultiple)
{
    return fmt::format("Bounds at {} ({})", fitting::varidomeThresholdText(exportMultiple),
                       fitting::kVaridomeBoundsMeasure);
}

std::string varidomeThresholdNote(double sseTolerance, double colourBoundary)
{
    const auto line = [](const char* what, double fraction, const char* measures) {
        // An unusable fraction is reported as not set, because the line below divides by it. A
        // fraction of 0.5 reads as 2 x minChi2.
        if (!positiveFinite(fraction)) return fmt::format("{} (minChi2/Chi2): not set.", what);
        return fmt::format("{} {} (minChi2/Chi2): {} Chi2 = minChi2 / {} = {} x minChi2.", what,
                           formatFloat(fraction, 4, 'g'), measures, formatFloat(fraction, 4, 'g'),
                           formatFloat(1.0 / fraction, 4, 'g'));
    };
    return line("SSE threshold", sseTolerance, "a run keeps the fits up to") + "\n" +
           line("Colour boundary", colourBoundary, "the table's bounds and the colour band at");
}

std::optional<double> exportMultipleForFraction(double fraction, double exportMultiple)
{
    // A zero or negative fraction (a message without "val") would give an
    // infinite or negative multiple that no trial can meet.
    if (!positiveFinite(fraction)) return std::nullopt;
    // The comparison is made between fractions, not multiples. With a multiple of 1.25 the current
    // fraction is 0.8, so 0.8005 changes nothing, while 0.5 returns 2.
    if (std::fabs(fraction - 1.0 / exportMultiple) < 0.001) return std::nullopt;
    return 1.0 / fraction;
}

double boundaryTitleThreshold(const fitting::VaridomeResults& results, double sseTolerance)
{
    // The results' own threshold acts as a gate here; the number returned is the tolerance passed
    // in.
    return positiveFinite(results.chi2Threshold) && positiveFinite(sseTolerance) ? sseTolerance : 0.0;
}

std::string boundaryTitleText(double threshold) { return fitting::varidomeResultsTitle(formatFloat(threshold, 4, 'g')); }

std::vector<std::string> boundaryTableParamNames(const fitting::FitResults* lastFit, const kinetics::System& model,
                                                 const fitting::VaridomeResults& results)
{
    std::vector<std::string> names;
    // Without a last fit the list stays empty and the model is asked next. The same happens when
    // the fit has no fitted parameter other than initial concentrations.
    if (lastFit) {
        for (const fitting::FitResults::ParameterResult& p : lastFit->parameters)
            if (p.wasFit && p.kind != kinetics::ParameterKind::InitialConcentration) addOnce(names, p.name);
    }
    if (!names.empty()) return names;
    for (const kinetics::ParameterInfo& p : model.parameters)
        if (p.fit && p.kind != kinetics::ParameterKind::InitialConcentration)
            addOnce(names, mox::parameterFriendlyName(model, p));
    if (!names.empty()) return names;
    // The last source is taken unfiltered, since the results hold bare names without a kind or a
    // fit flag to test here.
    for (const std::string& name : results.paramNames) addOnce(names, name);
    return names;
}

std::string varidomeBoundaryTableText(const fitting::VaridomeResults& results, const BoundaryTableTextInput& input)
{
    std::string text = fmt::format("{}\n", input.description);
    // A run of 90 seconds is written as "90.00 seconds (1.5 minutes)".
    text += fmt::format("Varidome Time  : {:.2f} seconds ({:.1f} minutes)\n", results.elapsedSeconds,
                        results.elapsedSeconds / 60.0);
    text += fmt::format("Chi2 Boundary  : {:.3f}\n", input.exportMultiple);
    text += fmt::format("bestFit.chi2   : {:.3f}\n", input.bestChi2);
    text += "\nPARAM-BOUNDARIES\n";
    for (int i = 0; i < input.paramCount; ++i) {
        // paramCount comes from the caller and may exceed the names in the results, so the loop
        // ends at whichever is shorter.
        if (i >= static_cast<int>(results.paramNames.size())) break;
        const std::string& name = results.paramNames[static_cast<std::size_t>(i)];
        const std::optional<fitting::CurveBounds> bounds = fitting::curveBounds(results, name, input.exportMultiple);
        // A parameter without bounds at this multiple gets neither a MIN nor a MAX row, so the
        // rows can number fewer than twice paramCount.
        if (!bounds) continue;
        const double best = fitting::bestFitValueForParam(results, name);
        text += fmt::format("{}-MIN\t{}\t0\n", name, fitting::varidomeBoundText(bounds->min, best));
        text += fmt::format("{}-MAX\t{}\t0\n", name, fitting::varidomeBoundText(bounds->max, best));
    }
    return text;
}

// Three requests in frame 7 return Build, Defer and Covered; the first one in frame 8 returns
// Build and clears the pending flag. On Defer the caller must queue the later rebuild itself. Once
// that is pending, further requests return Covered until the frame number changes.
OncePerFrameGate::Decision OncePerFrameGate::request(int frame)
{
    if (frame != lastBuiltFrame) {
        lastBuiltFrame = frame;
        deferredPending = false;
        return Build;
    }
    if (deferredPending) return Covered;
    deferredPending = true;
    return Defer;
}

std::vector<int> rangesDialogParameters(const kinetics::System& model, bool includeNonRate)
{
    // Group 1 holds parameters fixed, so it is treated as listed from the start.
    std::set<int> listedGroups{1};
    std::vector<int> rows;
    for (std::size_t i = 0; i < model.parameters.size(); ++i) {
        const kinetics::ParameterInfo& p = model.parameters[i];
        // Group 0 means ungrouped, so such parameters never exclude one another.
        if (p.group != 0 && listedGroups.contains(p.group)) continue;
        if (!qualifiesForRangeRow(model, p, includeNonRate)) continue;
        rows.push_back(static_cast<int>(i));
        // The group is marked after a member has qualified, so a first member that fails does not
        // keep a later one out. If all qualify, groups 0, 2, 2, 1, 0 give the indexes 0, 1, 4.
        if (p.group != 0) listedGroups.insert(p.group);
    }
    return rows;
}

// One row's height is added beyond the parameter rows, plus a fixed 125: 4 rows give 5 * 21 + 125
// = 230.
int rangesDialogHeight(int rows) { return (rows + 1) * 21 + 125; }

void applyRangeDefaults(fitting::UserParamBounds& entry, double defaultMin, double defaultMax)
{
    if (entry.min <= 0.0) entry.min = defaultMin;
    // A stored maximum of 1e12 or more counts as unset. The default that replaces it is capped, so
    // a default of 1e15 becomes 1e14. Calling this again with the same defaults changes nothing.
    if (entry.max <= 0.0 || entry.max >= 1e12) entry.max = std::min(kRangesDialogMaxCap, defaultMax);
}
