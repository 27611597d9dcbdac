#pragma once
// Identities and parameter lists of the closed-form functions that analytic
// fits use, and their mapping to the older function codes of the user
// interface and saved settings.

#include <cstdint>
#include <string>
#include <vector>

namespace fitting {

enum class AnalyticType : std::int32_t {
    None = 0,
    Linear = 1,
    Polynomial = 2,
    Exp1 = 3,
    Exp2 = 4,
    Exp3 = 5,
    Exp4 = 6,
    Exp1Burst = 7,
    Exp2Burst = 8,
    Exp3Burst = 9,
    Hyperbola = 10,
    MichaelisMenten = 11,
    Hyperbola2 = 12,
    QuadraticBinding = 13,
    Hill = 14,
    TwoSiteBinding = 15,
    ThreeSiteBinding = 16,
    FourSiteBinding = 17,
};

// Legacy codes 1..17 map to their type; anything else to None.
AnalyticType toAnalyticType(int legacyCode);
// The inverse; 0 for None and values outside 1..17.
int toLegacyFuncType(AnalyticType type);
bool isAnalyticFitType(int legacyCode);
// The polynomial has degree + 1 parameters; the degree is ignored otherwise.
int analyticParamCount(AnalyticType type, int degree);
// In the order of the fitted vector; the offset "a0" last where there is one.
std::vector<std::string> analyticParamNames(AnalyticType type, int degree);
// Whether the parameter at `position` (a rate, dissociation or binding
// constant) is fitted through its square root when force-positive is on.
bool analyticSquaresRateParam(AnalyticType type, int position);

}  // namespace fitting
