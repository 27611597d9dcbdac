#pragma once
// The texts and numbers of the Varidome boundary table, its status lines, the
// plain-text boundary table and the parameter-ranges dialog, without widgets
// or session singletons so that they can be checked without a window.

#include <optional>
#include <string>
#include <vector>

#include "fitting/varidome/varidome_queries.h"
// varidomeGoesStale, which the simulation cycle shares.
#include "plug_pellan/_mox/panels/frame/varidome_staleness.h"

namespace fitting {
struct FitResults;
}
namespace kinetics {
class System;
}

// "(Varidome is complete.  Time: 1h2m5s)" and its variants for a
// `fitting::varidomeStatusKind`; a run time of 0 leaves the time out.
std::string varidomeStatusText(int kind, double elapsedSeconds);
// The line a running analysis shows, its parts (each boundary, each grid) in
// of all, then the time since it started: "Computing: 1 of 3 done
// (boundaries 1 of 2, grids 0 of 1).  Time: 12s". A run without grids names
// only its boundaries.
std::string varidomeProgressText(int boundariesDone, int boundaries, int gridsDone, int grids, double elapsedSeconds);
// Trial fits refined by the accuracy check: boundary trials, the three trial
// lists of every grid, and the baseline fit.
int varidomeRefinedFitCount(const fitting::VaridomeResults& results);
// "Fast: n fits refined with Modern (accuracy check)", empty for n <= 0.
std::string varidomeRefinedText(int count);
// A bound in the table (as `fitting::varidomeBoundText` writes it beside the
// fitted value), its unit after the number (none when empty), marked when it is
// only the end of the searched range.
std::string varidomeBoundCellText(double value, double bestFit, bool atSearchLimit, const std::string& unit = {});
// The line over the table: its threshold, named as the data file names it, and
// what its bounds measure.
std::string boundaryBoundsTitle(double exportMultiple);

// Under the search settings: what the SSE threshold and the colour boundary
// measure (minChi2/Chi2 fractions) and the multiple of minChi2 each stands for.
std::string varidomeThresholdNote(double sseTolerance, double colourBoundary);

// The export multiple the threshold editor's fraction asks for; none when the
// fraction is within 0.001 of the current one, or is not a usable fraction.
std::optional<double> exportMultipleForFraction(double fraction, double exportMultiple);
// The chi2 limit named in the results title: the SSE tolerance when both it
// and the results' threshold are positive and finite, else 0.
double boundaryTitleThreshold(const fitting::VaridomeResults& results, double sseTolerance);
// "Varidome Results: plots computed for 0.67 Chi2 Limit." for t.
std::string boundaryTitleText(double threshold);

// The table's parameter names, each once in first-seen order, from the first
// source that gives any: the fitted non-concentration parameters of the last
// fit, the model's fitted non-concentration parameters, the results' names.
std::vector<std::string> boundaryTableParamNames(const fitting::FitResults* lastFit, const kinetics::System& model,
                                                 const fitting::VaridomeResults& results);

struct BoundaryTableTextInput {
    std::string description;  // ends in its own line end
    double exportMultiple = 0.0;
    double bestChi2 = 0.0;
    int paramCount = 0;  // rows run over result names 0 .. paramCount - 1
};
// The plain-text boundary table ("Varidome Time  : ..." through the
// PARAM-BOUNDARIES rows).
std::string varidomeBoundaryTableText(const fitting::VaridomeResults& results, const BoundaryTableTextInput& input);

// Keeps a costly rebuild to one per frame: the first request of a frame
// builds, the next queues one deferred rebuild for a later frame, and any
// further ones of that frame are covered by it.
struct OncePerFrameGate {
    enum Decision { Build, Defer, Covered };
    int lastBuiltFrame = -1;
    bool deferredPending = false;

    Decision request(int frame);
};

// ---- Parameter-ranges dialog

// Indexes into model.parameters that get a row, in model order. Parameters of
// group 1 (held fixed) get none; any other non-zero group gives at most one.
std::vector<int> rangesDialogParameters(const kinetics::System& model, bool includeNonRate);
// The dialog's height for that many rows.
int rangesDialogHeight(int rows);
// The largest default maximum an entry takes.
inline constexpr double kRangesDialogMaxCap = 1e14;
// Fills a stored range's unset or implausible ends from the defaults.
void applyRangeDefaults(fitting::UserParamBounds& entry, double defaultMin, double defaultMax);
