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

// The codes of FitConfig::function, as the user interface and saved settings
// number them (the numbers are fixed by saved files): none, 1 ..
// kAnalyticFunctionCount one of the analytic functions (a legacy code, see
// toAnalyticType), or the fit of the kinetic model just above them. The
// install tree reads kAnalyticFunctionCount from this line for the pictures
// afit0.png .. afit<count>.png (tovracore/program_tree.cmake).
enum FitFunctionCode : std::int32_t {
    kNoFitFunction = 0,
    kAnalyticFunctionCount = 17,
    kModelFitFunction = 18,
};
// The analytic codes run without a gap from 1 to the last type, and the model
// fit's code follows them: code ranges and tables index by that.
static_assert(static_cast<std::int32_t>(AnalyticType::Linear) == 1);
static_assert(kAnalyticFunctionCount == static_cast<std::int32_t>(AnalyticType::FourSiteBinding));
static_assert(kModelFitFunction == kAnalyticFunctionCount + 1);

// Whether the type is one of the 17 analytic functions (not None, not out of range).
bool isKnownAnalyticType(AnalyticType type);
// The exponential terms of Exp1 .. Exp4 and Exp1Burst .. Exp3Burst; 0 for other types.
int exponentialTermCount(AnalyticType type);
bool isBurstType(AnalyticType type);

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
