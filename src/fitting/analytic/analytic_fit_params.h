#pragma once
// The user's table of an analytic fit: the chosen function, one row per
// parameter (name, value, fixed or free) and the selected row of the panel.

#include <string>
#include <string_view>
#include <vector>

#include "fitting/config/analytic_types.h"

namespace fitting {

struct FitResults;

struct AnalyticParam {
    std::string name;
    double value = 0.0;
    // 1 holds the parameter fixed in the fit; 0 leaves it free.
    int constraint = 0;
};

struct AnalyticFitParams {
    AnalyticType type = AnalyticType::None;
    std::vector<AnalyticParam> params;
    int selectedRow = -1;

    // One row per parameter name, value 0 and free; no rows for None.
    void initForType(AnalyticType newType, int polynomialDegree);
    void clear();
    // The first row of that name, or null.
    AnalyticParam* paramByName(std::string_view name);
    const AnalyticParam* paramByName(std::string_view name) const;
    AnalyticParam* paramByIndex(int index);
    const AnalyticParam* paramByIndex(int index) const;
    std::vector<double> buildParamVector() const;
    bool hasFixedParams() const;
    // Rows whose name matches a parameter result take its value.
    void updateFromResults(const FitResults& results);
    bool isConfigured() const;
    // Exponentials and bursts: their rates enter the curve squared.
    bool usesForcePositiveRates() const;
};

// Resizes `out` to x.size(): the table's curve, or zeros when the table is not configured.
void evaluateAnalyticParams(const AnalyticFitParams& table, const std::vector<double>& x, std::vector<double>& out);
// Unweighted sum of squares of the table's curve against y; 0 when the counts differ or x is empty.
double computeAnalyticChi2(const AnalyticFitParams& table, const std::vector<double>& x, const std::vector<double>& y);

}  // namespace fitting
