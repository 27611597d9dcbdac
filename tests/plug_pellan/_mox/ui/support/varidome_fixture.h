#pragma once
// A finished Varidome of A = B with its two rates fitted: k+1 = 2 and k-1 = 1
// at chi2 0.5, over the tilted bowl chi2 = 0.5 (1 + 4u² + 4w² + 2uw) with
// u = (k+1 - 2) / 2 and w = k-1 - 1. Each boundary follows the profile valley
// (the other rate at its best value, chi2 = 0.5 (1 + 3.75 s²)) and one grid of
// `gridSteps` cells per axis covers k+1 in [1, 3], k-1 in [0.4, 1.6].

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <string>
#include <vector>

#include "fitting/varidome/varidome_results.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "project/document/project_document.h"

namespace moxtest {

inline constexpr double kVdBestChi2 = 0.5;

inline double varidomeBowlChi2(double k1, double k2)
{
    const double u = (k1 - 2.0) / 2.0;
    const double w = k2 - 1.0;
    return kVdBestChi2 * (1.0 + 4.0 * u * u + 4.0 * w * w + 2.0 * u * w);
}

inline fitting::TrialFitResult varidomeTrial(double k1, double k2)
{
    fitting::TrialFitResult t;
    t.chi2 = varidomeBowlChi2(k1, k2);
    t.params = {{"k+1", k1}, {"k-1", k2}};
    t.valid = true;
    return t;
}

// A grid of `steps` cells per axis over k+1 in [1, 3] and k-1 in [0.4, 1.6],
// each cell's chi2 `chi2(k+1, k-1)`, with its chi2 range.
inline fitting::GridResults twoRateGrid(int steps, const std::function<double(double, double)>& chi2)
{
    fitting::GridResults g;
    g.param1 = "k+1";
    g.param2 = "k-1";
    g.gridSteps = steps;
    g.param1Min = 1.0;
    g.param1Max = 3.0;
    g.param2Min = 0.4;
    g.param2Max = 1.6;
    g.minChi2 = 1e300;
    for (int i = 0; i < steps; ++i)
        for (int j = 0; j < steps; ++j) {
            const double k1 = g.param1Min + (g.param1Max - g.param1Min) * i / (steps - 1);
            const double k2 = g.param2Min + (g.param2Max - g.param2Min) * j / (steps - 1);
            fitting::TrialFitResult t = varidomeTrial(k1, k2);
            t.chi2 = chi2(k1, k2);
            g.cells.push_back(t);
            g.minChi2 = std::min(g.minChi2, t.chi2);
            g.maxChi2 = std::max(g.maxChi2, t.chi2);
        }
    return g;
}

inline fitting::VaridomeResults twoRateVaridomeResults(int gridSteps = 10, bool withGrid = true)
{
    fitting::VaridomeResults r;
    r.paramNames = {"k+1", "k-1"};
    r.fittedParamNames = r.paramNames;
    r.minChi2 = kVdBestChi2;
    // As a run sets it: the best chi2 over the default SSE tolerance.
    r.chi2Threshold = kVdBestChi2 / static_cast<double>(0.67f);
    r.normalizationScales = {{"k+1", 2.0}, {"k-1", 1.0}};
    fitting::BoundaryResults b1;
    b1.name = "k+1";
    b1.bestFitValue = 2.0;
    fitting::BoundaryResults b2;
    b2.name = "k-1";
    b2.bestFitValue = 1.0;
    // s from -0.6 to 0.6: the valley of each rate, the other at its best value.
    for (int i = -6; i <= 6; ++i) {
        const double s = 0.1 * i;
        b1.trials.push_back(varidomeTrial(2.0 + 2.0 * s, 1.0 - s / 4.0));
        b2.trials.push_back(varidomeTrial(2.0 - 2.0 * s / 4.0, 1.0 + s));
    }
    b1.lowerBound = 0.8;
    b1.upperBound = 3.2;
    b2.lowerBound = 0.4;
    b2.upperBound = 1.6;
    r.boundaries = {{"k+1", b1}, {"k-1", b2}};
    double lo = 1e300;
    double hi = 0.0;
    for (const auto& [name, b] : r.boundaries)
        for (const auto& t : b.trials) {
            lo = std::min(lo, t.chi2);
            hi = std::max(hi, t.chi2);
        }
    if (withGrid) {
        fitting::GridResults g = twoRateGrid(gridSteps, varidomeBowlChi2);
        lo = std::min(lo, g.minChi2);
        hi = std::max(hi, g.maxChi2);
        r.grids.push_back(std::move(g));
        r.gridsComplete = true;
    }
    r.trialChi2Min = lo;
    r.trialChi2Max = hi;
    r.status = withGrid ? 4 : 3;
    return r;
}

// A last fit at the best chi2 with these rates fitted at these values.
inline void setFittedLastFit(xcore::document::ProjectDocument& doc,
                             const std::vector<std::pair<std::string, double>>& rates)
{
    doc.results.hasLastFit = true;
    doc.results.lastFit.chi2 = kVdBestChi2;
    for (const auto& [name, value] : rates) {
        fitting::FitResults::ParameterResult p;
        p.name = name;
        p.value = value;
        p.initialValue = value;
        p.wasFit = true;
        doc.results.lastFit.parameters.push_back(p);
    }
}

// A one-experiment A = B project whose last fit and Varidome are the bowl's.
inline void loadTwoRateVaridomeProject(xcore::document::ProjectDocument& doc, int gridSteps = 10,
                                       bool withGrid = true)
{
    doc.model = kinetics::simtest::makeModel("A = B", {{2.0}}, {"A"});
    doc.model.repository = &doc.repository;
    doc.hasModel = true;
    kinetics::simtest::setRate(doc.model, 0, 2.0);
    kinetics::simtest::setRate(doc.model, 1, 1.0);
    kinetics::simtest::setInitial(doc.model, 0, 0, {{"A", 1.0}});
    setFittedLastFit(doc, {{"k+1", 2.0}, {"k-1", 1.0}});
    doc.varidomeResults = twoRateVaridomeResults(gridSteps, withGrid);
}

// A finished Varidome of A = B = C with k-2 held and k+1 = 2, k-1 = 1 and
// k+2 = 0.5 fitted at chi2 0.5, over the bowl chi2 = 0.5 (1 + 4 (d1² + d2² +
// d3²) + 2 d1 d2 + 2 d2 d3) of the relative offsets d = k / best - 1. Each
// boundary varies its rate by up to 60 % with the others at their best
// values; each of the three pairs has a grid of `gridSteps` cells per axis
// over half to one and a half times the best values.
inline const std::vector<std::pair<std::string, double>>& threeRateBest()
{
    static const std::vector<std::pair<std::string, double>> best = {{"k+1", 2.0}, {"k-1", 1.0}, {"k+2", 0.5}};
    return best;
}

inline double threeRateChi2(const std::unordered_map<std::string, double>& k)
{
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = k.at(threeRateBest()[i].first) / threeRateBest()[i].second - 1.0;
    return kVdBestChi2 * (1.0 + 4.0 * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 2.0 * d[0] * d[1] +
                          2.0 * d[1] * d[2]);
}

inline fitting::TrialFitResult threeRateTrial(const std::unordered_map<std::string, double>& k)
{
    fitting::TrialFitResult t;
    t.params = k;
    t.chi2 = threeRateChi2(k);
    t.valid = true;
    return t;
}

inline fitting::VaridomeResults threeRateVaridomeResults(int gridSteps = 8)
{
    const auto& best = threeRateBest();
    std::unordered_map<std::string, double> at;
    for (const auto& [name, value] : best) at[name] = value;
    fitting::VaridomeResults r;
    for (const auto& [name, value] : best) {
        r.paramNames.push_back(name);
        r.normalizationScales[name] = value;
        fitting::BoundaryResults b;
        b.name = name;
        b.bestFitValue = value;
        for (int i = -6; i <= 6; ++i) {
            std::unordered_map<std::string, double> k = at;
            k[name] = value * (1.0 + 0.1 * i);
            b.trials.push_back(threeRateTrial(k));
        }
        b.lowerBound = 0.4 * value;
        b.upperBound = 1.6 * value;
        r.boundaries[name] = b;
    }
    r.fittedParamNames = r.paramNames;
    r.minChi2 = kVdBestChi2;
    r.chi2Threshold = kVdBestChi2 / static_cast<double>(0.67f);
    for (std::size_t a = 0; a < best.size(); ++a)
        for (std::size_t c = a + 1; c < best.size(); ++c) {
            fitting::GridResults g;
            g.param1 = best[a].first;
            g.param2 = best[c].first;
            g.gridSteps = gridSteps;
            g.param1Min = 0.5 * best[a].second;
            g.param1Max = 1.5 * best[a].second;
            g.param2Min = 0.5 * best[c].second;
            g.param2Max = 1.5 * best[c].second;
            g.minChi2 = 1e300;
            for (int i = 0; i < gridSteps; ++i)
                for (int j = 0; j < gridSteps; ++j) {
                    std::unordered_map<std::string, double> k = at;
                    k[g.param1] = g.param1Min + (g.param1Max - g.param1Min) * i / (gridSteps - 1);
                    k[g.param2] = g.param2Min + (g.param2Max - g.param2Min) * j / (gridSteps - 1);
                    g.cells.push_back(threeRateTrial(k));
                    g.minChi2 = std::min(g.minChi2, g.cells.back().chi2);
                    g.maxChi2 = std::max(g.maxChi2, g.cells.back().chi2);
                }
            r.grids.push_back(std::move(g));
        }
    r.gridsComplete = true;
    double lo = 1e300;
    double hi = 0.0;
    for (const auto& [name, b] : r.boundaries)
        for (const auto& t : b.trials) lo = std::min(lo, t.chi2), hi = std::max(hi, t.chi2);
    for (const auto& g : r.grids) lo = std::min(lo, g.minChi2), hi = std::max(hi, g.maxChi2);
    r.trialChi2Min = lo;
    r.trialChi2Max = hi;
    r.status = 4;
    return r;
}

// A one-experiment A = B = C project whose last fit and Varidome are the
// three-rate bowl's; k-2 = 0.1 is held.
inline void loadThreeRateVaridomeProject(xcore::document::ProjectDocument& doc, int gridSteps = 8)
{
    doc.model = kinetics::simtest::makeModel("A = B = C", {{2.0}}, {"A"});
    doc.model.repository = &doc.repository;
    doc.hasModel = true;
    const double rates[] = {2.0, 1.0, 0.5, 0.1};
    for (int i = 0; i < 4; ++i) kinetics::simtest::setRate(doc.model, i, rates[i]);
    for (kinetics::ParameterInfo& p : doc.model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == 3) {
            p.group = 1;
            p.fit = false;
        }
    kinetics::simtest::setInitial(doc.model, 0, 0, {{"A", 1.0}});
    setFittedLastFit(doc, threeRateBest());
    doc.varidomeResults = threeRateVaridomeResults(gridSteps);
}

}  // namespace moxtest
