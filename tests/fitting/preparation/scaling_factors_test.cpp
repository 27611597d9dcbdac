/*
 * Checks how scaling parameters are recognised by name, grouped by concentration series and turned
 * into constraints for a fit. The series tests follow the order of use:
 * identifyConcentrationSeries finds the groups, computePerExperimentSSE fills in their sums of
 * squares, computeScalingFactorAnchors picks fixed and free names, and applyScalingConstraints
 * writes the choice into a FitConfig. Several tests share the five-experiment model of
 * seriesModel; the anchor test builds its series by hand to reach uneven and empty ones.
 */
#include <gtest/gtest.h>

#include "fitting/preparation/scaling_factors.h"

namespace fitting {
namespace {

TEST(ScalingFactors, NamePattern)
{
    // A name passes when the whole of it is the prefix, one or more digits and a single lower-case
    // letter; leading zeros are allowed, but a trailing blank is not.
    for (const char* yes : {"scale_1a", "scale_12b", "scale_007z"}) EXPECT_TRUE(isScalingFactorName(yes)) << yes;
    for (const char* no : {"scale_a", "scale_1", "scale_1A", "scale_1ab", "xscale_1a", "scale_1a ", "", "scale_"}) {
        EXPECT_FALSE(isScalingFactorName(no)) << no;
    }
}

// A null name or description leaves that metadata string at its default. masterId refers to
// another experiment's id, not to its position in the model.
kinetics::Experiment experiment(int id, int masterId, int seriesMixstep, const char* name, const char* description)
{
    kinetics::Experiment e;
    e.id = id;
    e.masterId = masterId;
    e.seriesMixstep = seriesMixstep;
    if (name != nullptr) e.metadata.name = name;
    if (description != nullptr) e.metadata.description = description;
    return e;
}

// Experiment 0 stands alone; 1 (id 11) masters 2 and 4; 3 masters nothing but itself.
kinetics::System seriesModel()
{
    kinetics::System s;
    s.experiments.push_back(experiment(10, -1, -1, "Experiment 1a", nullptr));
    s.experiments.push_back(experiment(11, -1, 0, "Experiment 3a", nullptr));
    s.experiments.push_back(experiment(12, 11, 0, "Experiment 3b", nullptr));
    // With no master and no followers this still forms a series of one, whereas experiment 0,
    // whose seriesMixstep is -1, joins none.
    s.experiments.push_back(experiment(13, -1, 1, "", "Experiment 5a"));
    s.experiments.push_back(experiment(14, 11, 0, nullptr, nullptr));
    for (const char* name : {"k+1", "scale_3a", "scale_3b", "scale_3c", "scale_x"}) {
        kinetics::ParameterInfo p;
        p.name = name;
        p.value = 0.5;
        s.parameters.push_back(p);
    }
    return s;
}

TEST(ScalingFactors, NamesOfTheModel)
{
    const kinetics::System s = seriesModel();
    EXPECT_TRUE(hasScalingFactors(s));
    EXPECT_EQ(getScalingFactorNames(s), (std::vector<std::string>{"scale_3a", "scale_3b", "scale_3c"}));
    EXPECT_FALSE(hasScalingFactors(kinetics::System{}));
    EXPECT_TRUE(getScalingFactorNames(kinetics::System{}).empty());
}

TEST(ScalingFactors, SeriesAndTheirFactorNames)
{
    const auto series = identifyConcentrationSeries(seriesModel());
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].master, 1);
    // Members are positions in the model's experiment list: ids 11, 12 and 14 appear as 1, 2 and
    // 4.
    EXPECT_EQ(series[0].experiments, (std::vector<std::int32_t>{1, 2, 4}));
    // A member without name and description gives the bare prefix.
    EXPECT_EQ(series[0].factorNames, (std::vector<std::string>{"scale_3a", "scale_3b", "scale_"}));
    EXPECT_EQ(series[0].sumsOfSquares, (std::vector<double>{0, 0, 0}));
    // An empty name falls back to the description.
    EXPECT_EQ(series[1].master, 3);
    EXPECT_EQ(series[1].factorNames, std::vector<std::string>{"scale_5a"});
}

TEST(ScalingFactors, SumsOfSquaresFromTheFirstPass)
{
    const kinetics::System s = seriesModel();
    auto series = identifyConcentrationSeries(s);
    FitResults pass1;
    pass1.chi2 = 10.0;
    pass1.experimentSSE = {{1, 3.0}, {4, 0.25}};
    computePerExperimentSSE(s, pass1, series);
    // Experiment 2 has no entry of its own and gets 2.0, which equals chi2 of 10.0 divided by the
    // model's five experiments.
    EXPECT_EQ(series[0].sumsOfSquares, (std::vector<double>{3.0, 2.0, 0.25}));
    EXPECT_EQ(series[1].sumsOfSquares, std::vector<double>{2.0});
}

TEST(ScalingFactors, AnchorsAndTheirConstraints)
{
    std::vector<SeriesScalingInfo> series(3);
    series[0].experiments = {1, 2, 4};
    series[0].factorNames = {"scale_3a", "scale_3b", "scale_3c"};
    series[0].sumsOfSquares = {9.0, 0.0, 1.0};  // does not influence the choice
    series[1].experiments = {5, 6};
    series[1].factorNames = {"scale_6a"};  // shorter than its experiments
    // The second series has two experiments but one name, and the third is empty; neither adds an
    // anchor or a free name.
    const ScalingFactorConstraints c = computeScalingFactorAnchors(series);
    EXPECT_EQ(c.anchors, std::set<std::string>{"scale_3a"});
    EXPECT_EQ(c.free, (std::set<std::string>{"scale_3b", "scale_3c"}));

    FitConfig config;
    config.fixedParameters = {{"scale_3a", 0.8}, {"scale_3b", 2.0}, {"k+1", 4.0}};
    // An anchor that is already fixed keeps its 0.8, a free factor is released, and k+1 is left
    // alone.
    applyScalingConstraints(config, c);
    EXPECT_EQ(config.fixedParameters, (std::unordered_map<std::string, double>{{"scale_3a", 0.8}, {"k+1", 4.0}}));
    // With no earlier value to keep, the anchor is fixed at 1.0.
    config.fixedParameters.erase("scale_3a");
    applyScalingConstraints(config, c);
    EXPECT_EQ(config.fixedParameters.at("scale_3a"), 1.0);
}

TEST(ScalingFactors, AllFixedAtTheirCurrentValues)
{
    FitConfig config;
    config.fixedParameters = {{"scale_3a", 0.8}, {"k+1", 4.0}};
    // The model's 0.5 replaces the 0.8 held in the config, and scale_x stays out because it does
    // not match the pattern. The result is a separate config, so the input keeps its two entries.
    const FitConfig fixed = withAllScalingFactorsFixed(config, seriesModel());
    EXPECT_EQ(fixed.fixedParameters, (std::unordered_map<std::string, double>{
                                         {"scale_3a", 0.5}, {"scale_3b", 0.5}, {"scale_3c", 0.5}, {"k+1", 4.0}}));
    EXPECT_EQ(config.fixedParameters.size(), 2u);
}

}  // namespace
}  // namespace fitting
