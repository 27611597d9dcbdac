#pragma once
// Read-only questions the Varidome displays, report, export and scatter plots
// ask of a VaridomeResults. Pure functions of their arguments.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fitting/varidome/varidome_results.h"

namespace fitting {

struct FitParameter;
struct VaridomeSettings;

// References into the results; valid while the results are unchanged.
using TrialList = std::vector<const TrialFitResult*>;

struct CurveBounds {
    double min = 0.0;
    double max = 0.0;
    const TrialFitResult* minTrial = nullptr;
    const TrialFitResult* maxTrial = nullptr;
};

struct ParamBounds {
    struct Group {
        double multiplier = 0.0;
        bool found = false;
        double min = 0.0;
        double max = 0.0;
    };
    std::string name;
    Group groups[3];
};

struct PlotBounds {
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
    bool valid = false;
};

struct MergedGridCell {
    double x = 0.0;
    double y = 0.0;
    double chi2 = 1e100;
    bool filled = false;
};

struct UserParamBounds {
    double min = 0.0;
    double max = 0.0;
};
using UserParamBoundsMap = std::map<std::string, UserParamBounds>;

// The values a boundary search of one parameter may reach.
struct SearchRange {
    double min = 0.0;
    double max = 0.0;
};

// What limited a run's boundary searches. Factors of 0 stand for a run whose
// limits are not known: no bound is then taken for a search limit.
struct SearchLimits {
    double minFactor = 0.0;
    double maxFactor = 0.0;
    UserParamBoundsMap userBounds;  // the ones the run searched between
};

// The ends of a curve bound that are only the ends of the searched range: the
// region within the threshold goes on beyond them.
struct BoundsAtSearchLimit {
    bool lower = false;
    bool upper = false;
};

// ---- Status and counts ----
bool isBoundariesComplete(const VaridomeResults& results);
bool isVaridomeComplete(const VaridomeResults& results);
bool shouldAnnounceVaridomeComplete(const VaridomeResults& results);
// 0 running or cancelled, 1 complete, 2 grids pending, 3 boundaries pending.
int varidomeStatusKind(const VaridomeResults& results, bool running);
int computedGridCount(const VaridomeResults& results);
int pairCount(const VaridomeResults& results);
std::string paramNameAtIndex(const VaridomeResults& results, int index);
bool paramNamesForPairIndex(const VaridomeResults& results, int index, std::string& name1, std::string& name2);
double bestFitValueForParam(const VaridomeResults& results, const std::string& name);
double normalizationScale(const VaridomeResults& results, const std::string& name);
std::string resolveRateNameFallback(const VaridomeResults& results, int code);

// ---- Thresholds ----
double varidomeExportMultiple(double minOverChi2);
double exportTableTolerance(double minChi2, double multiple);
bool trialWithinExportTableCutoff(double chi2, double cutoff);
// Whether b > chi2 / D; the ratio is returned through `ratio` when given.
bool isNormalizedPlotTrial(const VaridomeResults& results, const TrialFitResult& trial, double a, double b,
                           double* ratio = nullptr);

// ---- Trial lists and names ----
TrialList scatterPlotTrials(const VaridomeResults& results, double minOverChi2);
TrialList normalizedPlotTrials(const VaridomeResults& results, double a, double b);
TrialList getTrialsWithinThreshold(const VaridomeResults& results, double cutoff);
TrialList boundaryTrialsWithinThreshold(const VaridomeResults& results, double cutoff);
bool trialsContainParam(const TrialList& trials, const std::string& name);
double effectiveNormalizationScale(const VaridomeResults& results, const std::string& name, const TrialList& trials);
std::vector<std::string> collectNormalizedPlotParamNames(const VaridomeResults& results, const TrialList& trials,
                                                         const std::vector<std::string>& preferred);
std::vector<std::string> normalizedPlotParameterNames(const std::vector<std::string>& names,
                                                      const std::vector<FitParameter>& fitParameters);

// ---- Bounds ----
// The chi2 a fit of the run may reach and count inside the region: the multiple
// times the lowest chi2 of every fit of the run. Nothing without such a fit.
std::optional<double> varidomeBoundsCutoff(const VaridomeResults& results, double multiplier);
// The lowest and highest value of `name` over every fit of the run (every
// search's trials, every grid's cells and details) within the cutoff; nothing
// when `name` has no boundary search.
std::optional<CurveBounds> curveBounds(const VaridomeResults& results, const std::string& name, double multiplier);
// The user's bounds when given, else the factors times the best-fit value (1
// when that is not positive), as a run sets up each boundary search.
SearchRange boundarySearchRange(double bestFitValue, double minFactor, double maxFactor,
                                const UserParamBounds* userBounds);
// Which ends of `bounds` (of the parameter `name`) lie at the end of the range
// its search could reach.
BoundsAtSearchLimit curveBoundsAtSearchLimit(const VaridomeResults& results, const std::string& name,
                                             const CurveBounds& bounds, const SearchLimits& limits);
// A bound as the boundary table and the data file show it: at least 4
// significant digits, more (up to 6) while it would read as the fitted value.
std::string varidomeBoundText(double bound, double bestFit);
std::vector<ParamBounds> varidomeParamBounds(const VaridomeResults& results, const VaridomeSettings& settings);
PlotBounds compute1DPlotBounds(const VaridomeResults& results, int paramIndex);
PlotBounds compute2DPlotBounds(const VaridomeResults& results, int pairIndex, const UserParamBoundsMap* userBounds,
                               bool useUserBounds);
PlotBounds computeNormalizedPlotBounds(const VaridomeResults& results, const std::string& name, double a, double b,
                                       bool fromTrials);
std::vector<std::vector<MergedGridCell>> mergeGridWithBoundaries(const GridResults& grid,
                                                                 const BoundaryResults* boundary1,
                                                                 const BoundaryResults* boundary2);

}  // namespace fitting
