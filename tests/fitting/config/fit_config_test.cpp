/*
 * Covers FitConfig in memory: resetting it, validating it, turning it into JSON, and reading or
 * setting bounds through keys that end in a letter. Validation gathers a message for each failed
 * check instead of stopping at the first. The JSON omits the maps, the time range and the
 * experiments when the configuration does not use them. The tests compare complete lists of
 * messages and keys, so wording and order are fixed here as well as content.
 */
#include "fitting/config/fit_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace fitting {
namespace {

TEST(FitConfig, ClearRestoresEveryDefault) {
    FitConfig c;
    c.fitDomain = FitConfig::CurrentExperiment;
    c.solver = 2;
    c.fastAccuracy = {1, 2};
    c.fixedParameters["k+1"] = 3;
    c.parameterBounds["k-1"] = {1, 2};
    c.experiments.resize(3);
    c.normalization = kinetics::normalizeType::MaxData;
    c.fastDecreaseTolerance = 7e-9;
    c.spectraAllowNegativeAbsorbance = false;
    c.clear();
    EXPECT_EQ(c, FitConfig{});
    // Comparison with a fresh object would still pass if a default itself changed, so a few
    // defaults are also pinned to literal values.
    EXPECT_EQ(c.fitDomain, FitConfig::Global);
    EXPECT_EQ(c.fitTimeEnd, std::numeric_limits<double>::max());
    EXPECT_TRUE(c.fixedParameters.empty());
    EXPECT_EQ(c.fastDecreaseTolerance, 0.0);
}

TEST(FitConfig, ValidateReportsEveryCheckInOrder) {
    FitConfig c;
    EXPECT_TRUE(c.validate().valid);

    c.maxIterations = 0;
    c.experiments.resize(2);
    // Experiment 0 keeps its defaults and adds no message. The number in the message is the
    // zero-based index, hence "Experiment 1" for the second entry.
    c.experiments[1].weight = -1;
    c.experiments[1].timeBegin = 5;
    c.experiments[1].timeEnd = 2;
    auto r = c.validate();
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.errors, (std::vector<std::string>{"maxIterations must be positive", "Experiment 1 has negative weight",
                                                 "Experiment 1 has invalid time range"}));

    FitConfig d;
    // Zero is refused for the scale and the initial mu just as a negative value is: the limit is
    // strict.
    d.finiteDiffScale = 0;
    d.minParamDelta = -1;
    d.levmarInitialMu = 0;
    EXPECT_EQ(d.validate().errors,
              (std::vector<std::string>{"finiteDiffScale must be positive", "minParamDelta must be positive",
                                        "levmarInitialMu must be positive"}));

    // NaN passes every comparison.
    FitConfig n;
    n.finiteDiffScale = std::numeric_limits<double>::quiet_NaN();
    // Weight and end time are NaN. A check that rejects when a comparison such as weight < 0 is
    // true does not fire for them, so a valid result does not promise that the values are numbers.
    n.experiments.push_back({std::numeric_limits<double>::quiet_NaN(), false, 0, std::numeric_limits<double>::quiet_NaN()});
    EXPECT_TRUE(n.validate().valid);
}

TEST(FitConfig, JsonOfDefaultRecordHasKeysInOrder) {
    const auto j = FitConfig{}.toJson();
    std::vector<std::string> keys;
    // The keys come out in the order they were written. The plain nlohmann::json type would sort
    // them by name, so toJson has to return an order-preserving type.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // A default configuration has no fixed values, bounds, user range or experiments, so
    // fixedParameters, parameterBounds, fitTimeBegin, fitTimeEnd and experiments are absent.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "fitDomain", "selectedExperiment", "algorithm", "maxIterations", "verbose", "finiteDiffScale",
                        "minParamDelta", "jacobianFull", "jacobianThreads", "levmarInitialMu", "levmarTol1",
                        "levmarTol2", "levmarTol3", "useBoxConstraints", "fitLnRates", "smallRateScaling",
                        "useThermodynamicConstraints", "usePathConstraints", "scaleConstantLB", "scaleConstantUB",
                        "offsetConstantLB", "offsetConstantUB", "fitConcentrationBoundaryPercent", "useSLERP",
                        "sampleFudge", "userDefinedRange", "normalization", "forceHomogeneous", "function",
                        "polynomialDegree", "data", "fitNegativeErrors", "spectraComponentsPerExperiment",
                        "spectraAllowNegativeAbsorbance", "spectraTotal3D"}));
    EXPECT_EQ(j["fitDomain"], "Global");
    EXPECT_EQ(j["normalization"], "None");
    EXPECT_EQ(j["function"], "None");
    EXPECT_EQ(j["data"], "None");
    EXPECT_EQ(j["algorithm"], "Levmar");
}

TEST(FitConfig, JsonNamesAndOptionalParts) {
    struct Case {
        int value;
        const char* algorithm;
        const char* function;
        const char* data;
        const char* normalization;
    };
    // One number goes into all four members, and each has its own fallback: an unknown algorithm
    // reads as Levmar, an unknown function as Other, and unknown data or normalization as Unknown.
    // Other is also the name for some valid fit codes, such as 6. Functions follow the legacy
    // codes, so 2 is Exp1 and 9 is Poly.
    const std::vector<Case> cases = {
        {0, "GSL", "None", "None", "None"},       {1, "Levmar", "Linear", "Simulated", "Sigma"},
        {2, "Simplex", "Exp1", "Empirical", "SigmaAvg"}, {5, "Levmar", "Exp4", "Unknown", "SigmaAvgAFitFamily"},
        {6, "Levmar", "Other", "Unknown", "MaxData"}, {7, "Levmar", "Other", "Unknown", "Unknown"},
        {9, "Levmar", "Poly", "Unknown", "Unknown"}, {18, "Levmar", "Model", "Unknown", "Unknown"},
        {19, "Levmar", "Other", "Unknown", "Unknown"}, {-1, "Levmar", "Other", "Unknown", "Unknown"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        FitConfig c;
        c.algorithm = c.function = c.data = k.value;
        c.normalization = static_cast<kinetics::normalizeType>(k.value);
        const auto j = c.toJson();
        EXPECT_EQ(j["algorithm"], k.algorithm);
        EXPECT_EQ(j["function"], k.function);
        EXPECT_EQ(j["data"], k.data);
        EXPECT_EQ(j["normalization"], k.normalization);
    }

    FitConfig c;
    c.fitDomain = FitConfig::CurrentExperiment;
    // Given with b first, but the dump below expects a first: names are written in sorted order,
    // whatever the order in the map.
    c.fixedParameters = {{"b", 2.0}, {"a", 1.0}};
    c.parameterBounds = {{"k", {0.5, 4.0}}};
    c.userDefinedRange = true;
    c.fitTimeBegin = 1;
    c.experiments.resize(2);
    // One changed end is enough for both ends of this experiment's range to be written. Experiment
    // 0 keeps the default range and gets neither key.
    c.experiments[1].timeBegin = 1;
    const auto j = c.toJson();
    EXPECT_EQ(j["fitDomain"], "CurrentExperiment");
    EXPECT_EQ(j["fixedParameters"].dump(), R"({"a":1.0,"b":2.0})");
    EXPECT_EQ(j["parameterBounds"].dump(), R"({"k":[0.5,4.0]})");
    EXPECT_EQ(j["fitTimeBegin"], 1.0);
    // The end time was left at its default, yet it is written because userDefinedRange switches
    // both keys on together.
    EXPECT_TRUE(j.contains("fitTimeEnd"));
    // Key order: the bounds and fixed values sit between the constraint flags and the scale bounds.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // For a missing key this gives keys.size(), one past the last valid position.
    const auto at = [&](const std::string& k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
    EXPECT_EQ(at("fixedParameters"), at("usePathConstraints") + 1);
    EXPECT_EQ(at("parameterBounds"), at("fixedParameters") + 1);
    EXPECT_EQ(at("fitTimeEnd"), at("userDefinedRange") + 2);
    EXPECT_EQ(keys.back(), "experiments");
    EXPECT_EQ(j["experiments"][0].dump(), R"({"index":0,"weight":1.0,"excluded":false})");
    EXPECT_EQ(j["experiments"][1]["timeBegin"], 1.0);
    EXPECT_EQ(j["experiments"][1]["timeEnd"], std::numeric_limits<double>::max());
}

TEST(FitConfig, ParameterBoundKeys) {
    FitConfig c;
    // The last character chooses the bound and the rest is the name, so "k+1U" sets the upper
    // bound of "k+1" and leaves the lower one at its starting value of 0.
    c.setParamBound("k+1U", 5);
    ASSERT_EQ(c.parameterBounds.count("k+1"), 1u);
    EXPECT_EQ(c.parameterBounds.at("k+1"), (std::pair<double, double>(0.0, 5.0)));
    EXPECT_EQ(c.getParamBound("k+1L", 7), 0.0);
    EXPECT_EQ(c.getParamBound("k+1U", 7), 5.0);
    // No entry exists for "k-1", so the caller's fallback comes back. For "k+1L" above, the entry
    // exists and its 0 wins over the fallback 7.
    EXPECT_EQ(c.getParamBound("k-1L", 7), 7.0);

    // A new name starts from [0, 1e15]; any letter other than U is the lower bound.
    c.setParamBound("AX", 0.25);
    EXPECT_EQ(c.parameterBounds.at("A"), (std::pair<double, double>(0.25, 1e15)));
    EXPECT_EQ(c.getParamBound("AZ", 7), 0.25);

    // A key of one letter or none leaves no name. Setting it must not create an entry under the
    // empty name, and reading it returns the fallback.
    const auto before = c.parameterBounds;
    c.setParamBound("U", 3);
    c.setParamBound("", 3);
    EXPECT_EQ(c.parameterBounds, before);
    EXPECT_EQ(c.getParamBound("U", 9), 9.0);
    EXPECT_EQ(c.getParamBound("", 9), 9.0);
}

}  // namespace
}  // namespace fitting
