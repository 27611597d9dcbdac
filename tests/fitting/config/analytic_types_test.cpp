/*
 * Checks the mapping between integer fit codes and AnalyticType, and what each type says of its
 * parameters: names, count, burst slope and squared positions. The tests cast plain integers to
 * the enum and step past both ends of the valid range, so values that name no type are exercised
 * too. Term counts are worked out from the names returned by analyticParamNames, while the names
 * and squared positions themselves are compared with literals.
 */
#include "fitting/config/analytic_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fitting {
namespace {

TEST(AnalyticTypes, LegacyCodesRoundTrip) {
    // Indexed by code, with entry 0 as padding. Codes 2 to 8 give types 3 to 9 and code 9 gives
    // type 2; the other codes map to their own number. A plain cast between code and type would
    // therefore be wrong for 2 to 9.
    const std::vector<int> typeOfCode = {0, 1, 3, 4, 5, 6, 7, 8, 9, 2, 10, 11, 12, 13, 14, 15, 16, 17};
    for (int code = 1; code <= 17; ++code) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(isAnalyticFitType(code));
        EXPECT_EQ(static_cast<int>(toAnalyticType(code)), typeOfCode[static_cast<std::size_t>(code)]);
        EXPECT_EQ(toLegacyFuncType(toAnalyticType(code)), code);
    }
    for (int code : {0, 18, -1}) {
        EXPECT_FALSE(isAnalyticFitType(code));
        EXPECT_EQ(toAnalyticType(code), AnalyticType::None);
        EXPECT_EQ(toLegacyFuncType(static_cast<AnalyticType>(code)), 0);
    }
}

// The exponential terms read from the parameter names, so the count rule and
// the table cannot drift apart.
TEST(AnalyticTypes, ExponentialTermsAndBurstsFollowTheParameterNames) {
    for (int t = 0; t <= kAnalyticFunctionCount + 1; ++t) {
        const auto type = static_cast<AnalyticType>(t);
        SCOPED_TRACE(t);
        int rates = 0;
        bool slope = false;
        for (const std::string& name : analyticParamNames(type, 3)) {
            if (name.size() == 2 && name[0] == 'b') ++rates;
        }
        const bool exponential = t >= static_cast<int>(AnalyticType::Exp1) && t <= static_cast<int>(AnalyticType::Exp3Burst);
        if (exponential) {
            const auto names = analyticParamNames(type, 3);
            const int amplitudes = static_cast<int>(std::count_if(names.begin(), names.end(), [](const std::string& n) {
                return n.size() == 2 && n[0] == 'a' && n != "a0";
            }));
            // A burst type has one more b than numbered a: Exp3Burst has a1 to a3 against b1 to
            // b4, so 4 > 3 marks the slope. Counting a0 as an amplitude would give 4 against 4 and
            // hide it.
            slope = rates > amplitudes;
            EXPECT_EQ(exponentialTermCount(type), amplitudes);
        } else {
            EXPECT_EQ(exponentialTermCount(type), 0);
        }
        EXPECT_EQ(isBurstType(type), slope);
        EXPECT_EQ(isKnownAnalyticType(type), t >= 1 && t <= kAnalyticFunctionCount);
    }
    // The model function takes the number just after the last analytic type, so adding a type
    // moves it.
    EXPECT_EQ(kModelFitFunction, kAnalyticFunctionCount + 1);
}

TEST(AnalyticTypes, NamesCountsAndSquaredPositions) {
    EXPECT_EQ(analyticParamCount(AnalyticType::Polynomial, 3), 4);
    // The constant a0 comes last, after a1 up to the degree. A degree of 0 or below adds no other
    // term and leaves a0 alone.
    EXPECT_EQ(analyticParamNames(AnalyticType::Polynomial, 3), (std::vector<std::string>{"a1", "a2", "a3", "a0"}));
    EXPECT_EQ(analyticParamNames(AnalyticType::Polynomial, 0), (std::vector<std::string>{"a0"}));
    EXPECT_EQ(analyticParamNames(AnalyticType::Polynomial, -2), (std::vector<std::string>{"a0"}));
    EXPECT_EQ(analyticParamNames(AnalyticType::Exp3Burst, 0),
              (std::vector<std::string>{"a1", "b1", "a2", "b2", "a3", "b3", "b4", "a0"}));
    EXPECT_EQ(analyticParamNames(AnalyticType::QuadraticBinding, 0),
              (std::vector<std::string>{"a", "Kd", "E", "a0"}));
    for (int t = 1; t <= 17; ++t) {
        for (int degree : {0, 1, 5}) {
            const auto type = static_cast<AnalyticType>(t);
            EXPECT_EQ(analyticParamNames(type, degree).size(),
                      static_cast<std::size_t>(analyticParamCount(type, degree)))
                << t << " " << degree;
        }
    }
    for (int t : {0, 18, -3}) {
        EXPECT_EQ(analyticParamCount(static_cast<AnalyticType>(t), 3), 0);
        EXPECT_TRUE(analyticParamNames(static_cast<AnalyticType>(t), 3).empty());
        EXPECT_FALSE(analyticSquaresRateParam(static_cast<AnalyticType>(t), 1));
    }

    // Squared positions per type, as bit lists of the vector.
    const std::vector<std::vector<int>> squared = {
        {}, {}, {}, {1}, {1, 3}, {1, 3, 5}, {1, 3, 5, 7}, {1}, {1, 3}, {1, 3, 5},
        {1}, {0, 1}, {0, 1}, {1, 2}, {1}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4}};
    for (int t = 1; t <= 17; ++t) {
        const auto type = static_cast<AnalyticType>(t);
        std::vector<int> got;
        // Position -1 and positions past the last parameter must report false, or they would show
        // up in the collected list.
        for (int p = -1; p < 40; ++p)
            if (analyticSquaresRateParam(type, p)) got.push_back(p);
        EXPECT_EQ(got, squared[static_cast<std::size_t>(t)]) << t;
    }
    // The burst slope and the Hill exponent stay unsquared.
    EXPECT_TRUE(analyticSquaresRateParam(AnalyticType::Exp1Burst, 1));
    EXPECT_FALSE(analyticSquaresRateParam(AnalyticType::Exp1Burst, 2));
    EXPECT_TRUE(analyticSquaresRateParam(AnalyticType::Hill, 1));
    EXPECT_FALSE(analyticSquaresRateParam(AnalyticType::Hill, 2));
}

}  // namespace
}  // namespace fitting
