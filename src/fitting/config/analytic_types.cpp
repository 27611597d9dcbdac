/*
 * Maps each analytic function type to its saved function code, its parameter names and the
 * parameters fitted through a square root. One static table holds all three, indexed by the type's
 * number, and the lookups check the range before they index it, so an unknown type gives 0, an
 * empty list or false. The polynomial's parameter count and names come from the degree argument
 * instead of its row.
 */
#include "fitting/config/analytic_types.h"

#include <array>
#include <initializer_list>
#include <string>

namespace fitting {

namespace {

// The bits of `squared` count positions in `names`, so inserting or moving a name means changing
// the mask too.
struct AnalyticTable {
    int legacyCode;
    std::vector<const char*> names;
    // Bit i set: position i is squared under force-positive.
    unsigned squared;
};

constexpr unsigned bits(std::initializer_list<int> positions)
{
    // For example, positions 1 and 3 give 2 | 8 = 10.
    unsigned mask = 0;
    for (int p : positions) mask |= 1u << p;
    return mask;
}

// Indexed by type; the polynomial's names are built from its degree.
const std::array<AnalyticTable, kAnalyticFunctionCount + 1>& table()
{
    // Row order must follow the AnalyticType numbers, with row 0 standing for None. A type added
    // without a row still compiles: the array's last row would then be empty with code 0.
    static const std::array<AnalyticTable, kAnalyticFunctionCount + 1> rows = {{
        {0, {}, 0},
        {1, {"b", "a0"}, 0},
        {9, {}, 0},
        {2, {"a1", "b1", "a0"}, bits({1})},
        {3, {"a1", "b1", "a2", "b2", "a0"}, bits({1, 3})},
        {4, {"a1", "b1", "a2", "b2", "a3", "b3", "a0"}, bits({1, 3, 5})},
        {5, {"a1", "b1", "a2", "b2", "a3", "b3", "a4", "b4", "a0"}, bits({1, 3, 5, 7})},
        {6, {"a1", "b1", "b2", "a0"}, bits({1})},
        {7, {"a1", "b1", "a2", "b2", "b3", "a0"}, bits({1, 3})},
        {8, {"a1", "b1", "a2", "b2", "a3", "b3", "b4", "a0"}, bits({1, 3, 5})},
        {10, {"a", "Kd", "a0"}, bits({1})},
        {11, {"kcat", "Km"}, bits({0, 1})},
        {12, {"kon", "kcat"}, bits({0, 1})},
        {13, {"a", "Kd", "E", "a0"}, bits({1, 2})},
        {14, {"a", "K", "n", "a0"}, bits({1})},
        {15, {"a", "K1", "K2", "a0"}, bits({1, 2})},
        {16, {"a", "K1", "K2", "K3", "a0"}, bits({1, 2, 3})},
        {17, {"a", "K1", "K2", "K3", "K4", "a0"}, bits({1, 2, 3, 4})},
    }};
    return rows;
}

}  // namespace

bool isKnownAnalyticType(AnalyticType type)
{
    const int t = static_cast<int>(type);
    return t >= 1 && t <= kAnalyticFunctionCount;
}

int exponentialTermCount(AnalyticType type)
{
    const int t = static_cast<int>(type);
    // Relies on consecutive enum numbers: Exp3 is 5, so 5 - 3 + 1 = 3 terms; Exp2Burst is 8, so 8
    // - 7 + 1 = 2.
    if (t >= static_cast<int>(AnalyticType::Exp1) && t <= static_cast<int>(AnalyticType::Exp4))
        return t - static_cast<int>(AnalyticType::Exp1) + 1;
    if (isBurstType(type)) return t - static_cast<int>(AnalyticType::Exp1Burst) + 1;
    return 0;
}

bool isBurstType(AnalyticType type)
{
    return type == AnalyticType::Exp1Burst || type == AnalyticType::Exp2Burst || type == AnalyticType::Exp3Burst;
}

AnalyticType toAnalyticType(int legacyCode)
{
    if (!isAnalyticFitType(legacyCode)) return AnalyticType::None;
    // Code and type number differ for the polynomial and the exponentials, hence the search: code
    // 2 is found in row 3, Exp1, and code 9 in row 2, Polynomial.
    for (int t = 1; t <= kAnalyticFunctionCount; ++t)
        if (table()[static_cast<std::size_t>(t)].legacyCode == legacyCode) return static_cast<AnalyticType>(t);
    return AnalyticType::None;
}

int toLegacyFuncType(AnalyticType type)
{
    return isKnownAnalyticType(type) ? table()[static_cast<std::size_t>(type)].legacyCode : 0;
}

bool isAnalyticFitType(int legacyCode) { return legacyCode >= 1 && legacyCode <= kAnalyticFunctionCount; }

int analyticParamCount(AnalyticType type, int degree)
{
    if (!isKnownAnalyticType(type)) return 0;
    if (type == AnalyticType::Polynomial) return degree + 1;
    return static_cast<int>(table()[static_cast<std::size_t>(type)].names.size());
}

std::vector<std::string> analyticParamNames(AnalyticType type, int degree)
{
    if (!isKnownAnalyticType(type)) return {};
    if (type == AnalyticType::Polynomial) {
        std::vector<std::string> names;
        for (int power = 1; power <= degree; ++power) names.push_back("a" + std::to_string(power));
        names.emplace_back("a0");
        return names;
    }
    const auto& row = table()[static_cast<std::size_t>(type)];
    return std::vector<std::string>(row.names.begin(), row.names.end());
}

bool analyticSquaresRateParam(AnalyticType type, int position)
{
    // The upper limit keeps the shift within the 32 bits of the mask. For Exp2 the mask is 10, so
    // position 3 gives true and position 2 false.
    if (!isKnownAnalyticType(type) || position < 0 || position >= 32) return false;
    return (table()[static_cast<std::size_t>(type)].squared >> position) & 1u;
}

}  // namespace fitting
