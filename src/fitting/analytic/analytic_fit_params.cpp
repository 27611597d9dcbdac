/*
 * Keeps the table of parameter values for one analytic function and draws its curve. initForType()
 * builds the rows, updateFromResults() brings fitted values back by name, and the free functions
 * evaluate the table over x and compare it with data.
 */
#include "fitting/analytic/analytic_fit_params.h"

#include <algorithm>
#include <cstddef>

#include "fitting/analytic/analytic_functions.h"
#include "fitting/results/fit_results.h"

namespace fitting {

void AnalyticFitParams::initForType(AnalyticType newType, int polynomialDegree)
{
    type = newType;
    params.clear();
    // An old selection could point past the new rows.
    selectedRow = -1;
    if (newType == AnalyticType::None) return;
    for (std::string& name : analyticParamNames(newType, polynomialDegree)) {
        params.push_back(AnalyticParam{std::move(name), 0.0, 0});
    }
}

void AnalyticFitParams::clear()
{
    type = AnalyticType::None;
    params.clear();
    selectedRow = -1;
}

AnalyticParam* AnalyticFitParams::paramByName(std::string_view name)
{
    for (AnalyticParam& p : params) {
        // Points into params, so it is valid only until the rows are rebuilt or cleared.
        if (p.name == name) return &p;
    }
    return nullptr;
}

const AnalyticParam* AnalyticFitParams::paramByName(std::string_view name) const
{
    // The cast shares one search; the called overload changes nothing, and the result is const
    // again.
    return const_cast<AnalyticFitParams*>(this)->paramByName(name);
}

AnalyticParam* AnalyticFitParams::paramByIndex(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= params.size()) return nullptr;
    return &params[static_cast<std::size_t>(index)];
}

const AnalyticParam* AnalyticFitParams::paramByIndex(int index) const
{
    return const_cast<AnalyticFitParams*>(this)->paramByIndex(index);
}

std::vector<double> AnalyticFitParams::buildParamVector() const
{
    std::vector<double> values;
    values.reserve(params.size());
    for (const AnalyticParam& p : params) values.push_back(p.value);
    return values;
}

bool AnalyticFitParams::hasFixedParams() const
{
    for (const AnalyticParam& p : params) {
        if (p.constraint == 1) return true;
    }
    return false;
}

void AnalyticFitParams::updateFromResults(const FitResults& results)
{
    for (const FitResults::ParameterResult& r : results.parameters) {
        // Names without a row are skipped, and rows without a result keep their value.
        if (AnalyticParam* row = paramByName(r.name)) row->value = r.value;
    }
}

bool AnalyticFitParams::isConfigured() const { return type != AnalyticType::None && !params.empty(); }

bool AnalyticFitParams::usesForcePositiveRates() const
{
    // Depends on the numeric order of AnalyticType: inserting or moving an enumerator shifts this
    // range.
    const auto t = static_cast<int>(type);
    return t >= 3 && t <= 9;
}

void evaluateAnalyticParams(const AnalyticFitParams& table, const std::vector<double>& x, std::vector<double>& out)
{
    // Done first so that every early return leaves one zero per x, which computeAnalyticChi2
    // relies on when it indexes the curve. It also means that out must not be the same vector as
    // x.
    out.assign(x.size(), 0.0);
    if (!table.isConfigured() || x.empty()) return;
    std::vector<double> values = table.buildParamVector();
    // Four polynomial rows mean degree 3.
    const int degree = static_cast<int>(values.size()) - 1;
    // A table with fewer rows than its type needs would be read past its end.
    if (static_cast<int>(values.size()) < analyticParamCount(table.type, degree)) return;
    // The table holds rates as the user reads them; the fit takes their root and squares it back,
    // so the curve uses them as they stand (a negative rate starts the fit at zero).
    if (table.usesForcePositiveRates()) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (analyticSquaresRateParam(table.type, static_cast<int>(i))) values[i] = std::max(values[i], 0.0);
        }
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = evaluateAnalytic(table.type, x[i], values.data(), false, degree);
    }
}

double computeAnalyticChi2(const AnalyticFitParams& table, const std::vector<double>& x, const std::vector<double>& y)
{
    // 0 therefore also stands for "nothing to compare", not only for a perfect match. An
    // unconfigured table gives a zero curve instead: y values 3 and 4 yield 25.
    if (x.empty() || x.size() != y.size()) return 0.0;
    std::vector<double> curve;
    evaluateAnalyticParams(table, x, curve);
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double d = curve[i] - y[i];
        sum += d * d;
    }
    return sum;
}

}  // namespace fitting
